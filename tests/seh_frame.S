/* int CallEndingOnException(void (*function)(void *), void *argument, SehCatch *caught)
 *
 * Calls function(argument) under a structured-exception frame that ends the
 * call in order when an exception reaches it, as a host's handler does: it
 * unwinds every frame above its own (RtlUnwind) and goes on behind the call,
 * never back into the code that raised, so that a noncontinuable exception
 * is handled too. Answers 0 when the function returned, 1 when an exception
 * reached the frame; caught then holds the exception's code and address.
 *
 * The registration record on the stack:
 *      frame+0   previous record
 *      frame+4   EndingHandler
 *      frame+8   caught
 *      frame+12  ebp to recover with
 */
#include "support/record_offsets.h"

        .text
        .globl  _CallEndingOnException
_CallEndingOnException:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        pushl   16(%ebp)
        pushl   $EndingHandler
        pushl   %fs:0
        movl    %esp, %fs:0
        pushl   12(%ebp)
        call    *8(%ebp)
        addl    $4, %esp
        xorl    %eax, %eax
        jmp     Leave
Ended:
        movl    $1, %eax
Leave:
        movl    (%esp), %ecx
        movl    %ecx, %fs:0
        addl    $16, %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret

/* EXCEPTION_DISPOSITION EndingHandler(EXCEPTION_RECORD *, void *frame, CONTEXT *, void *) */
EndingHandler:
        movl    4(%esp), %eax           /* the exception record */
        testl   $6, EXCEPTION_RECORD_FLAGS(%eax) /* unwinding: nothing to do */
        jnz     1f
        movl    8(%esp), %edx           /* our registration record */
        movl    8(%edx), %ecx           /* caught */
        pushl   EXCEPTION_RECORD_CODE(%eax)
        popl    SEH_CATCH_CODE(%ecx)
        pushl   EXCEPTION_RECORD_ADDRESS(%eax)
        popl    SEH_CATCH_ADDRESS(%ecx)
        pushl   $0                      /* return value */
        pushl   %eax                    /* the exception record */
        pushl   $2f                     /* target */
        pushl   %edx                    /* unwind up to our frame */
        call    _RtlUnwind@16
2:      movl    %fs:0, %edx             /* our record is the innermost now */
        movl    %edx, %esp
        movl    12(%edx), %ebp
        jmp     Ended
1:      movl    $1, %eax                /* ExceptionContinueSearch */
        ret
