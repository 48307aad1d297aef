/* Two host functions that record exactly what they find on entry, for the
 * tests of the binding table's transparency. Ordinal 20001 removes its two
 * arguments; ordinal 20002 leaves them to its caller. Both answer 0x600DCA11.
 *
 *      esp+0   return address
 *      esp+4   first argument
 *      esp+8   second argument
 */
        .data
        .balign 4
Seen:   .space  44              /* a SimProbeSeen */

        .text
        .globl  _SimProbe
_SimProbe:
        movl    $Seen, %eax
        ret

RecordEntry:                    /* called from a probe: its frame starts at esp+4 */
        movl    %eax, Seen+0
        movl    %ebx, Seen+4
        movl    %ecx, Seen+8
        movl    %edx, Seen+12
        movl    %esi, Seen+16
        movl    %edi, Seen+20
        movl    %ebp, Seen+24
        leal    4(%esp), %eax
        movl    %eax, Seen+28
        movl    4(%esp), %eax
        movl    %eax, Seen+32
        movl    8(%esp), %eax
        movl    %eax, Seen+36
        movl    12(%esp), %eax
        movl    %eax, Seen+40
        movl    Seen+0, %eax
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
