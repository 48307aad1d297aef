/* The loops of the call-path benchmarks. Each makes count calls of a host
 * function that removes its two arguments, pushing both before every call
 * as a caller of such a service does; they differ in the call alone, and
 * every loop's head sits on a 64-byte boundary, as call_cost.cpp's own
 * loop does (bench/CMakeLists.txt), so that no loop straddles a line of
 * code that another does not. The loop's own arguments lie above the
 * registers it saves and its return address. */
        .text
/* void CallThroughPointer(void **pointer, uint32_t count): call *(pointer),
 * the pointer's address in a register: the table's slot or the floor's. */
        .globl  _CallThroughPointer
        .balign 16
_CallThroughPointer:
        pushl   %ebx
        pushl   %esi
        movl    12(%esp), %esi
        movl    16(%esp), %ebx
        .balign 64
1:      pushl   $2
        pushl   $1
        call    *(%esi)
        decl    %ebx
        jnz     1b
        popl    %esi
        popl    %ebx
        ret

/* void *ImportPointer: the floor's pointer, held as an import's address is
 * held. void CallImport(uint32_t count): call *ImportPointer, an absolute
 * memory operand, as every call of an import is made and as the plug-in's
 * call sites call their slot. */
        .data
        .balign 4
        .globl  _ImportPointer
_ImportPointer:
        .long   0

        .text
        .globl  _CallImport
        .balign 16
_CallImport:
        pushl   %ebx
        movl    8(%esp), %ebx
        .balign 64
1:      pushl   $2
        pushl   $1
        call    *_ImportPointer
        decl    %ebx
        jnz     1b
        popl    %ebx
        ret

/* void CallImportKeepingStack(uint32_t count): the same with the stack
 * pointer kept in a register across the call and put back after it, as the
 * plug-in's call sites do. */
        .globl  _CallImportKeepingStack
        .balign 16
_CallImportKeepingStack:
        pushl   %ebx
        pushl   %edi
        movl    12(%esp), %ebx
        .balign 64
1:      movl    %esp, %edi
        pushl   $2
        pushl   $1
        call    *_ImportPointer
        movl    %edi, %esp
        decl    %ebx
        jnz     1b
        popl    %edi
        popl    %ebx
        ret

/* void CallTarget(void (*target)(), uint32_t count): the same loop calling
 * a code address: a trampoline of the table, which jumps on through its slot. */
        .globl  _CallTarget
        .balign 16
_CallTarget:
        pushl   %ebx
        pushl   %esi
        movl    12(%esp), %esi
        movl    16(%esp), %ebx
        .balign 64
1:      pushl   $2
        pushl   $1
        call    *%esi
        decl    %ebx
        jnz     1b
        popl    %esi
        popl    %ebx
        ret
