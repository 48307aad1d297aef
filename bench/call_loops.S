/* The loops of the call-path benchmarks. Each makes count calls of a host
 * function that removes its two arguments, pushing both before every call
 * as a caller of such a service does; they differ in the call alone, and
 * every loop's head sits on a 64-byte boundary, as call_cost.cpp's own
 * loop does (bench/CMakeLists.txt), so that no loop straddles a line of
 * code that another does not. The loop's own arguments lie above the
 * registers it saves and its return address. */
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
        .balign 64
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
 * after it, as the plug-in's call sites do. */
        .globl  _CallKeepingStack
        .balign 16
_CallKeepingStack:
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ebx
        .balign 64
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

/* void CallTarget(void (*target)(), uint32_t count): the same loop calling
 * a code address: a trampoline of the table, which jumps on through its slot. */
        .globl  _CallTarget
        .balign 16
_CallTarget:
        pushl   %ebx
        pushl   %esi
        movl    12(%esp), %esi
        movl    16(%esp), %ebx
        .balign 64
1:      pushl   $2
        pushl   $1
        call    *%esi
        decl    %ebx
        jnz     1b
        popl    %esi
        popl    %ebx
        ret
