/* uint32_t CallMeasuringRemoval(void *function, uint32_t *result)
 *
 * Calls function with sixteen four-byte arguments (0xA1A10000 + n for the
 * nth) on the stack and eax set to 0xEEEEEEEE, and answers how many bytes of
 * them the function removed as it returned; *result gets its eax.
 *
 *      ebp-12  saved ebx, esi, edi
 *      ebp-76  the sixteen arguments, the first lowest
 */
        .text
        .globl  _CallMeasuringRemoval
_CallMeasuringRemoval:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    $0xA1A1000F, %ecx
1:      pushl   %ecx
        decl    %ecx
        cmpl    $0xA1A0FFFF, %ecx
        jne     1b
        movl    %esp, %ebx              /* the arguments' stack pointer */
        movl    $0xEEEEEEEE, %eax
        call    *8(%ebp)
        movl    12(%ebp), %ecx
        movl    %eax, (%ecx)
        movl    %esp, %eax
        subl    %ebx, %eax              /* bytes removed */
        leal    -12(%ebp), %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret

/* uint32_t NoteArguments(): notes the eight four-byte values above its
 * return address in NotedArguments, the first lowest; answers 0 and removes
 * nothing. */
        .globl  _NoteArguments
_NoteArguments:
        pushl   %esi
        pushl   %edi
        leal    12(%esp), %esi          /* past the saved two and the return address */
        movl    $_NotedArguments, %edi
        movl    $8, %ecx
        cld
        rep movsl
        popl    %edi
        popl    %esi
        xorl    %eax, %eax
        ret

        .bss
        .globl  _NotedArguments
        .balign 4
_NotedArguments:
        .space  32
