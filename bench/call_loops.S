/* The loops of the call-path benchmarks. Each makes count calls of a host
 * function that removes its two arguments, pushing both before every call
 * as a caller of such a service does; they differ in the call instruction
 * alone, and every loop's head sits on a 16-byte boundary.
 *
 *      esp+0   saved ebx (and esi)
 *      ...     return address
 *      then    the loop's own arguments
 */
        .data
        .balign 4
        .globl  _BenchJumpSlot
_BenchJumpSlot:
        .long   0               /* the hand-written trampoline's slot */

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

/* void NAME(uint32_t count): a direct call of target. */
.macro  direct_call_loop name, target
        .globl  \name
        .balign 16
\name:
        pushl   %ebx
        movl    8(%esp), %ebx
        .balign 16
1:      pushl   $2
        pushl   $1
        call    \target
        decl    %ebx
        jnz     1b
        popl    %ebx
        ret
.endm

        direct_call_loop _CallSiteLoop, HostCall_52359
        direct_call_loop _TrampolineLoop, HostEntry_20003
        direct_call_loop _HandJumpLoop, BenchJump

/* The hand-written trampoline: jmp *slot, as the table's are. */
BenchJump:
        jmp     *_BenchJumpSlot
