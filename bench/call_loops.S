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

/* The hand-written trampoline, jmp *HandJumpSlot, in this program's own
 * code and once at each offset of a 64-byte line: the benchmark calls the
 * one at the offset that the table's trampoline has in its line, so that both
 * jumps lie in code alike, aligned alike. HandJumps holds their addresses by
 * offset; the bytes between them are int3. (Written at run time into a page
 * of code, the same jump cost a cycle more than the trampoline in some runs
 * and not in others.) */
        .data
        .balign 4
        .globl  _HandJumpSlot
_HandJumpSlot:
        .long   0

        .text
.macro  hand_jump offset
        .balign 64, 0xcc
        .if     \offset
        .skip   \offset, 0xcc
        .endif
HandJump\offset:
        jmp     *_HandJumpSlot
.endm
        .irp    offset, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63
        hand_jump \offset
        .endr
        .balign 64, 0xcc

        .section .rdata,"dr"
        .balign 4
        .globl  _HandJumps
_HandJumps:
        .irp    offset, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63
        .long   HandJump\offset
        .endr
