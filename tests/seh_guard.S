/* int CallUnderSehFrame(void (*function)(void *), void *argument, SehCatch *caught)
 *
 * Calls function(argument) under a structured-exception frame of its own, as
 * a host's handler stands around its calls into the plug-in. Answers 0 when
 * the function returned, 1 when an exception reached the frame; caught then
 * holds the exception's code and address as the system gave them.
 *
 * The registration record on the stack:
 *      frame+0   previous record
 *      frame+4   SehHandler
 *      frame+8   caught
 *      frame+12  ebp to recover with
 */
        .text
        .globl  _CallUnderSehFrame
_CallUnderSehFrame:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushl   %ebp
        pushl   16(%ebp)
        pushl   $SehHandler
        pushl   %fs:0
        movl    %esp, %fs:0
        pushl   12(%ebp)
        call    *8(%ebp)
        addl    $4, %esp
        xorl    %eax, %eax
        jmp     Leave
Recovered:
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

/* EXCEPTION_DISPOSITION SehHandler(EXCEPTION_RECORD *, void *frame, CONTEXT *, void *) */
SehHandler:
        movl    4(%esp), %eax           /* the exception record */
        testl   $6, 4(%eax)             /* unwinding: nothing to do */
        jnz     1f
        movl    8(%esp), %edx           /* our registration record */
        movl    8(%edx), %ecx           /* caught */
        pushl   0(%eax)                 /* ExceptionCode */
        popl    0(%ecx)
        pushl   12(%eax)                /* ExceptionAddress */
        popl    4(%ecx)
        movl    12(%esp), %ecx          /* the context to resume with */
        movl    %edx, 0xC4(%ecx)        /* Esp: the registration record */
        pushl   12(%edx)
        popl    0xB4(%ecx)              /* Ebp */
        movl    $Recovered, 0xB8(%ecx)  /* Eip */
        xorl    %eax, %eax              /* ExceptionContinueExecution */
        ret
1:      movl    $1, %eax                /* ExceptionContinueSearch */
        ret
