/* uint32_t CallWithKnownRegisters(void *target, ProbeCall *out)
 *
 * Calls target with two arguments (0x11111111, 0x22222222) and every general
 * register set to a known value, as a caller of a host service does, and
 * notes what the callee should find and what the caller found afterwards:
 *
 *      out+0   expectedEsp     the stack pointer the callee should see
 *      out+4   expectedReturn  the return address it should see
 *      out+8   argumentsEsp    the stack pointer with the arguments pushed
 *      out+12  espAfter        the stack pointer once the call returned
 *      out+16  result          eax once the call returned
 */
#include "support/record_offsets.h"

        .data
        .balign 4
Target:   .long 0
Out:      .long 0
SavedEbp: .long 0
EspAfter: .long 0

        .text
        .globl  _CallWithKnownRegisters
_CallWithKnownRegisters:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    8(%ebp), %eax
        movl    %eax, Target
        movl    12(%ebp), %eax
        movl    %eax, Out
        movl    %ebp, SavedEbp

        pushl   $0x22222222
        pushl   $0x11111111
        movl    Out, %eax
        leal    -4(%esp), %ecx
        movl    %ecx, PROBE_CALL_EXPECTED_ESP(%eax)
        movl    $1f, PROBE_CALL_EXPECTED_RETURN(%eax)
        movl    %esp, PROBE_CALL_ARGUMENTS_ESP(%eax)

        movl    $0xA0000001, %eax
        movl    $0xB0000002, %ebx
        movl    $0xC0000003, %ecx
        movl    $0xD0000004, %edx
        movl    $0x50000005, %esi
        movl    $0xD1000006, %edi
        movl    $0xEB000007, %ebp
        call    *Target
1:      movl    %esp, EspAfter
        movl    SavedEbp, %ebp
        movl    Out, %ecx
        movl    EspAfter, %edx
        movl    %edx, PROBE_CALL_ESP_AFTER(%ecx)
        movl    %eax, PROBE_CALL_RESULT(%ecx)
        leal    -12(%ebp), %esp         /* whatever the callee removed */
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
