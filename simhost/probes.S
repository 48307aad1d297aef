/* Two host functions that record exactly what they find on entry, for the
 * tests of the binding table's transparency. Ordinal 20001 removes its two
 * arguments; ordinal 20002 leaves them to its caller. Both answer 0x600DCA11.
 *
 *      esp+0   return address
 *      esp+4   first argument
 *      esp+8   second argument
 */
#include "simhost/probe_seen_layout.h"

        .data
        .balign 4
Seen:   .space  SIM_PROBE_SEEN_BYTES

        .text
        .globl  _SimProbe
_SimProbe:
        movl    $Seen, %eax
        ret

RecordEntry:                    /* called from a probe: its frame starts at esp+4 */
        movl    %eax, Seen+SIM_PROBE_SEEN_EAX
        movl    %ebx, Seen+SIM_PROBE_SEEN_EBX
        movl    %ecx, Seen+SIM_PROBE_SEEN_ECX
        movl    %edx, Seen+SIM_PROBE_SEEN_EDX
        movl    %esi, Seen+SIM_PROBE_SEEN_ESI
        movl    %edi, Seen+SIM_PROBE_SEEN_EDI
        movl    %ebp, Seen+SIM_PROBE_SEEN_EBP
        leal    4(%esp), %eax           /* the probe's esp on entry */
        movl    %eax, Seen+SIM_PROBE_SEEN_ESP
        movl    4(%esp), %eax
        movl    %eax, Seen+SIM_PROBE_SEEN_RETURN_ADDRESS
        movl    8(%esp), %eax
        movl    %eax, Seen+SIM_PROBE_SEEN_ARG1
        movl    12(%esp), %eax
        movl    %eax, Seen+SIM_PROBE_SEEN_ARG2
        movl    Seen+SIM_PROBE_SEEN_EAX, %eax
        ret

        .globl  _Service20001
_Service20001:
        call    RecordEntry
        movl    $0x600DCA11, %eax
        ret     $8

        .globl  _Service20002
_Service20002:
        call    RecordEntry
        movl    $0x600DCA11, %eax
        ret

        .section .drectve
        .ascii  " -export:SimProbe"
