/* The binding table's shared binder, and the raise for an entry without a
 * function. The table is generated from hostapi/host_table.txt
 * (host_binding_table.S in the build): its slots, the refused entries' bits,
 * the ordinals and the entries, each a binder (call HostSharedBinder) with
 * its trampoline (jmp *slot) right behind it. This file reads them by their
 * symbols, and an entry's size from the generated layout.
 *
 * An entry's first call comes here through its slot, which holds the
 * entry's binder until then. The binder finds the entry's index from its
 * return address, has BindHostFunction write the entry's function into the
 * slot, and returns into the trampoline, which jumps through the slot as
 * now written. Returning, rather than jumping, keeps the processor's return
 * prediction in step, so that the host function's own return to the caller
 * is predicted too. */

#include "hostapi/host_binding_layout.inc"

/* Unwind information for debuggers alone: nothing unwinds through the
 * binder at run time. */
        .cfi_sections .debug_frame

        .text
        .balign 16

/* The shared binder, called from an entry's binder. It keeps every general
 * register across BindHostFunction, eax, ecx and edx here, the others by
 * BindHostFunction's own convention, so that the host function gets them
 * as the caller left them. (No convention carries anything in the flags
 * across a call; the direction flag stays clear.) When it returns, the
 * trampoline runs with the caller's return address and arguments on top,
 * as after a direct call. On entry:
 *
 *      0(%esp)   return into the entry: its trampoline, _HostBindingEntries
 *                + an entry's bytes * index
 *                + HOST_BINDING_TRAMPOLINE_OFFSET
 *      4(%esp)   the caller's return address
 *      8(%esp)   the caller's arguments ...
 */
        .globl  HostSharedBinder
HostSharedBinder:
        .cfi_startproc
        pushl   %eax
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %eax, 0
        pushl   %ecx
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ecx, 0
        pushl   %edx
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %edx, 0
        /* HostRefused starts from this frame too. */
        .cfi_remember_state
/*      0(%esp)   saved edx
 *      4(%esp)   saved ecx
 *      8(%esp)   saved eax
 *      12(%esp)  return into the entry
 *      16(%esp)  the caller's return address
 *      20(%esp)  the caller's arguments ...
 */
        movl    12(%esp), %eax          /* return into the entry */
        subl    $_HostBindingEntries+HOST_BINDING_TRAMPOLINE_OFFSET, %eax
                                        /* an entry's bytes * index */
        imull   $HOST_BINDING_INDEX_MULTIPLIER, %eax, %eax
        shrl    $HOST_BINDING_INDEX_SHIFT, %eax /* index */
        movzwl  _HostBindingOrdinals(,%eax,2), %ecx /* ordinal */
        movl    %eax, %edx
        shrl    $5, %edx                /* the word of the entry's bit */
        movl    _HostRefusedEntries(,%edx,4), %edx
        btl     %eax, %edx              /* the entry's bit (index mod 32): no function */
        jc      HostRefused
        leal    _HostBindingSlots(,%eax,4), %eax
        pushl   %eax                    /* the slot */
        .cfi_adjust_cfa_offset 4
        pushl   %ecx                    /* the entry: its ordinal */
        .cfi_adjust_cfa_offset 4
/* At the call:
 *
 *      0(%esp)   the ordinal             BindHostFunction's first argument
 *      4(%esp)   the slot                its second
 *      8(%esp)   saved edx
 *      12(%esp)  saved ecx
 *      16(%esp)  saved eax
 *      20(%esp)  return into the entry
 *      24(%esp)  the caller's return address
 *      28(%esp)  the caller's arguments ...
 */
        call    _BindHostFunction@8     /* removes its two arguments */
        .cfi_adjust_cfa_offset -8
        popl    %edx
        .cfi_adjust_cfa_offset -4
        .cfi_restore %edx
        popl    %ecx
        .cfi_adjust_cfa_offset -4
        .cfi_restore %ecx
        popl    %eax
        .cfi_adjust_cfa_offset -4
        .cfi_restore %eax
        ret                             /* into the trampoline */

/* An entry without a function: RaiseEmptyHostEntry(ordinal, the caller's
 * return address) raises the plug-in's non-continuable exception for an
 * empty entry, 0xE04B5658, and does not return, so nothing is restored. On
 * entry, from the binder above:
 *
 *      %ecx      the ordinal
 *      0(%esp)   saved edx
 *      4(%esp)   saved ecx
 *      8(%esp)   saved eax
 *      12(%esp)  return into the entry
 *      16(%esp)  the caller's return address
 *      20(%esp)  the caller's arguments ...
 */
HostRefused:
        .cfi_restore_state
        pushl   16(%esp)                /* the caller's return address */
        .cfi_adjust_cfa_offset 4
        pushl   %ecx                    /* the ordinal */
        .cfi_adjust_cfa_offset 4
/* At the call:
 *
 *      0(%esp)   the ordinal             RaiseEmptyHostEntry's first argument
 *      4(%esp)   the caller's return     its second
 *                address
 *      8(%esp)   saved edx, ecx, eax, the return into the entry, the
 *                caller's return address and arguments, as above
 */
        call    _RaiseEmptyHostEntry@8
        .cfi_endproc
