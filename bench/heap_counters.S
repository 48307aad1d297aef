/* Counting stand-ins for the heap functions a module imports. The module's
 * import of a function is pointed at one: it counts the call, notes the
 * caller's return address and jumps on to the real function with the stack
 * as the caller left it, so that it fits every calling convention. It uses
 * eax alone, which no convention of these functions passes anything in. */
        .set    COUNTERS, 16

        .data
        .balign 4
        .globl  _HeapCounterTarget, _HeapCounterCalls, _HeapCounterCaller
_HeapCounterTarget:             /* the real function of each stand-in */
        .space  4*COUNTERS
_HeapCounterCalls:              /* calls counted */
        .space  4*COUNTERS
_HeapCounterCaller:             /* the return address of the latest call */
        .space  4*COUNTERS

        .text
.macro  counter i
HeapCounter\i:
        incl    _HeapCounterCalls+4*\i
        movl    (%esp), %eax
        movl    %eax, _HeapCounterCaller+4*\i
        jmp     *_HeapCounterTarget+4*\i
.endm
        .irp    i, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
        counter \i
        .endr

        .section .rdata,"dr"
        .balign 4
        .globl  _HeapCounters
_HeapCounters:
        .irp    i, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
        .long   HeapCounter\i
        .endr
