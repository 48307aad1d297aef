/* The loops of the call-path benchmarks. Each makes count calls of a host
 * function that removes its two arguments, pushing both before every call
 * as a caller of such a service does; they differ in the call alone, and
 * every loop's head sits on a 16-byte boundary. The loop's own arguments
 * lie above the registers it saves and its return address. */
        .text
/* void CallThroughPointer(void **pointer, uint32_t count): call *(pointer),
 * as every call of an import does. */
        .globl  _CallThroughPointer
        .balign 16
_CallThroughPointer:
        pushl   %ebx
        pushl   %esi
        movl    12(%esp), %esi
        movl    16(%esp), %ebx
        .balign 16
1:      pushl   $2
        pushl   $1
        call    *(%esi)
        decl    %ebx
        jnz     1b
        popl    %esi
        popl    %ebx
        ret

/* void CallKeepingStack(void **pointer, uint32_t count): call *(pointer)
 * with the stack pointer kept in a register across the call and put back
 * after it, as a call site written inline at the caller would do. */
        .globl  _CallKeepingStack
        .balign 16
_CallKeepingStack:
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ebx
        .balign 16
1:      movl    %esp, %edi
        pushl   $2
        pushl   $1
        call    *(%esi)
        movl    %edi, %esp
        decl    %ebx
        jnz     1b
        popl    %edi
        popl    %esi
        popl    %ebx
        ret

/* void CallTarget(void (*target)(), uint32_t count): the same loop for a
 * trampoline and its hand-written copy, so that they differ in nothing but
 * the jump's own address. */
        .globl  _CallTarget
        .balign 16
_CallTarget:
        pushl   %ebx
        pushl   %esi
        movl    12(%esp), %esi
        movl    16(%esp), %ebx
        .balign 16
1:      pushl   $2
        pushl   $1
        call    *%esi
        decl    %ebx
        jnz     1b
        popl    %esi
        popl    %ebx
        ret

/* Room in this program's own code for the hand-written trampoline: the
 * benchmark writes jmp *slot (ff 25 <slot address>) into it at the offset
 * that the table's trampoline has in its 64-byte line, so that both jumps
 * lie in code sections alike, aligned alike. The rest stays int3. */
        .globl  _HandJumpRoom
        .balign 64
_HandJumpRoom:
        .fill   128, 1, 0xcc
