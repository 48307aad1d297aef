/* A host function that does nothing, the common target of the benchmarks of
 * the call paths: ordinal 20003 removes its two arguments and answers 0. */
        .text
        .globl  _Service20003
_Service20003:
        xorl    %eax, %eax
        ret     $8
