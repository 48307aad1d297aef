/* int32_t CallTableHandlerGuarded(void *handler, const uint32_t *args, GuardedCallSeen *seen)
 *
 * As CallTableHandler (handler_calls.S), with a zone of GUARDED_CALL_ZONE
 * bytes of stack between this call's frame and the handler's arguments: a
 * handler that runs over its frame meets the zone, not the caller's frames
 * nor the structured-exception record that the caller keeps above them, so
 * that the caller sees the fault and goes on. The zone is larger than the
 * longest text that the tests hand the plug-in (1 MB), and the program's
 * stack is reserved for a few such calls nested (tests/CMakeLists.txt). The zone's lowest
 * GUARDED_CALL_CANARY bytes, right above the arguments, hold a canary,
 * counted afterwards:
 *
 *      seen+0   espBefore      the stack pointer before the arguments went on
 *      seen+4   espAfter       once the handler returned
 *      seen+8   ebx, esi, edi, ebp as the handler left them (+8 .. +20)
 *      seen+24  canaryChanged  how many of the canary's words differ
 *
 *      the caller's frames      (higher addresses)
 *      this call's frame        ebp-16 .. ebp+16
 *      the zone                 GUARDED_CALL_ZONE bytes, its foot the canary
 *      the arguments            44 bytes, the first lowest
 *      the return address       then the handler's frame
 */
#include "support/record_offsets.h"

#define PAGE            4096
#define CANARY_FIRST    0xCA11AB1E
#define CANARY_STEP     0x01000193

        .data
        .balign 4
/* The frames of the calls under way, innermost last: the host calls the
 * handler again from inside the handler's boxes. */
Frames:   .space  4 * 16
/* The lowest address of the stack that a zone has touched; 0 before the first. */
Touched:  .long   0
        .globl  _GuardedCallDepth
_GuardedCallDepth: .long 0

        .text
        .globl  _CallTableHandlerGuarded
_CallTableHandlerGuarded:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi                    /* ebp-12 */
        pushl   16(%ebp)                /* ebp-16: seen */
        /* The zone: its pages touched from the top down, as the stack grows,
         * the first time the stack reaches them. */
        movl    %esp, %ecx
        subl    $GUARDED_CALL_ZONE, %esp
        movl    Touched, %eax
        testl   %eax, %eax
        jz      1f
        cmpl    %ecx, %eax
        jae     1f
        movl    %eax, %ecx              /* what lies below the pages touched so far */
1:      subl    $PAGE, %ecx
        cmpl    %esp, %ecx
        jb      6f
        orl     $0, (%ecx)
        jmp     1b
6:      orl     $0, (%esp)
        movl    Touched, %eax
        testl   %eax, %eax
        jz      7f
        cmpl    %eax, %esp
        jae     8f
7:      movl    %esp, Touched
8:
        /* The canary at its foot, each word its own. */
        movl    %esp, %edi
        movl    $GUARDED_CALL_CANARY / 4, %ecx
        movl    $CANARY_FIRST, %eax
2:      movl    %eax, (%edi)
        addl    $4, %edi
        addl    $CANARY_STEP, %eax
        decl    %ecx
        jnz     2b
        movl    _GuardedCallDepth, %eax
        movl    %ebp, Frames(,%eax,4)
        incl    _GuardedCallDepth
        movl    16(%ebp), %eax
        movl    %esp, GUARDED_CALL_ESP_BEFORE(%eax)
        movl    12(%ebp), %ecx          /* args */
        movl    8(%ebp), %edx           /* handler */
        movl    $10, %eax
3:      pushl   (%ecx,%eax,4)
        decl    %eax
        jns     3b
        movl    $0xB0B0B0B1, %ebx
        movl    $0x51515152, %esi
        movl    $0xD1D1D1D3, %edi
        movl    $0xEBEBEBE4, %ebp
        call    *%edx
        movl    %esp, %ecx
        decl    _GuardedCallDepth
        movl    _GuardedCallDepth, %edx
        xchgl   %ebp, Frames(,%edx,4)   /* our frame back, from outside the stack; the handler's ebp into the table */
        movl    -16(%ebp), %edx         /* seen */
        movl    %ecx, GUARDED_CALL_ESP_AFTER(%edx)
        movl    %ebx, GUARDED_CALL_EBX(%edx)
        movl    %esi, GUARDED_CALL_ESI(%edx)
        movl    %edi, GUARDED_CALL_EDI(%edx)
        movl    _GuardedCallDepth, %ecx
        movl    Frames(,%ecx,4), %ecx
        movl    %ecx, GUARDED_CALL_EBP(%edx) /* ebp as the handler left it */
        /* The canary counted where it was put, whatever the handler removed;
         * the handler's result kept in ebx, which is recorded already. */
        movl    %eax, %ebx
        movl    GUARDED_CALL_ESP_BEFORE(%edx), %edi
        movl    $GUARDED_CALL_CANARY / 4, %ecx
        movl    $CANARY_FIRST, %eax
        xorl    %esi, %esi
4:      cmpl    %eax, (%edi)
        je      5f
        incl    %esi
5:      addl    $4, %edi
        addl    $CANARY_STEP, %eax
        decl    %ecx
        jnz     4b
        movl    %esi, GUARDED_CALL_CANARY_CHANGED(%edx)
        movl    %ebx, %eax
        leal    -12(%ebp), %esp         /* whatever the handler removed */
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
