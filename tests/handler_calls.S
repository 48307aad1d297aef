/* int32_t CallTableHandler(void *handler, const uint32_t *args, HandlerCallSeen *seen)
 *
 * Calls handler as the host calls a table's handler: the eleven 32-bit
 * arguments args[0..10] pushed last first, callee-saved registers set to
 * known values. Notes what the caller found afterwards:
 *
 *      seen+0   espBefore   the stack pointer before the arguments went on
 *      seen+4   espAfter    the stack pointer once the handler returned
 *      seen+8   ebx, esi, edi, ebp as the handler left them (+8 .. +20)
 *
 * The handler must remove its 44 bytes and keep ebx, esi, edi and ebp.
 */
#include "support/record_offsets.h"

        .data
        .balign 4
/* The frames of the calls under way, innermost last: the host calls the
 * handler again from inside the handler's boxes. */
Frames:   .space  4 * 16
        .globl  _HandlerCallDepth
_HandlerCallDepth: .long 0

        .text
        .globl  _CallTableHandler
_CallTableHandler:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi                    /* ebp-12 */
        pushl   16(%ebp)                /* ebp-16: seen */
        movl    _HandlerCallDepth, %eax
        movl    %ebp, Frames(,%eax,4)
        incl    _HandlerCallDepth
        movl    16(%ebp), %eax
        movl    %esp, HANDLER_CALL_ESP_BEFORE(%eax)
        movl    12(%ebp), %ecx          /* args */
        movl    8(%ebp), %edx           /* handler */
        movl    $10, %eax
1:      pushl   (%ecx,%eax,4)
        decl    %eax
        jns     1b
        movl    $0xB0B0B0B1, %ebx
        movl    $0x51515152, %esi
        movl    $0xD1D1D1D3, %edi
        movl    $0xEBEBEBE4, %ebp
        call    *%edx
        movl    %esp, %ecx
        decl    _HandlerCallDepth
        movl    _HandlerCallDepth, %edx
        xchgl   %ebp, Frames(,%edx,4)   /* our frame back; the handler's ebp into the table */
        movl    -16(%ebp), %edx         /* seen */
        movl    %ecx, HANDLER_CALL_ESP_AFTER(%edx)
        movl    %ebx, HANDLER_CALL_EBX(%edx)
        movl    %esi, HANDLER_CALL_ESI(%edx)
        movl    %edi, HANDLER_CALL_EDI(%edx)
        movl    _HandlerCallDepth, %ecx
        movl    Frames(,%ecx,4), %ecx
        movl    %ecx, HANDLER_CALL_EBP(%edx) /* ebp as the handler left it */
        leal    -12(%ebp), %esp         /* whatever the handler removed */
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
