#!/usr/bin/env python3
"""Makes the host binding table from its data file.

    gen_host_binding.py TABLE.txt OUT.S OUT.h STUBS.S

OUT.S holds, for every entry of the table, its slot (writable data holding
the entry's binder at load), its trampoline (one indirect jump through the
slot), its binder (call the shared binder, then enter the trampoline) and
its guard (the target of an entry left without a function: raise the
plug-in's exception with the ordinal), then the shared binder. OUT.h gives
C++ the table's size and, for each service the plug-in calls, its argument
bytes and the index of its entry. STUBS.S holds the NullStub family
and NullStubTable.
"""

import sys
from pathlib import Path

# Each binder is call rel32 + jmp rel32. The shared binder divides the offset
# of its return address by the binder's size as (x * INDEX_MULTIPLIER) >>
# INDEX_SHIFT, exact for every offset the table can have (checked below).
BINDER_BYTES = 10
INDEX_MULTIPLIER = 52429
INDEX_SHIFT = 19


class TableError(Exception):
    pass


def parse_table(path):
    entries = []
    twice = set()
    calls = []
    stubs = None
    for number, raw in enumerate(Path(path).read_text().splitlines(), 1):
        line = raw.split("#", 1)[0].split()
        if not line:
            continue
        word, args = line[0], line[1:]
        try:
            if word == "runs":
                for run in args:
                    first, _, last = run.partition("-")
                    first, last = int(first), int(last or first)
                    if last < first:
                        raise TableError(f"run {run} goes backwards")
                    entries.extend(range(first, last + 1))
            elif word == "twice":
                twice.update(int(a) for a in args)
            elif word == "nullstubs":
                (stubs,) = args
                stubs = int(stubs)
                if not 0 < stubs <= 64:
                    raise TableError(f"{stubs} null stubs is out of range")
            elif word == "call":
                ordinal, popper, size = args
                if popper not in ("callee", "caller"):
                    raise TableError(f"'{popper}' is neither callee nor caller")
                if size == "varargs":
                    if popper != "caller":
                        raise TableError("a variable list is removed by its caller")
                    size = None
                else:
                    size = int(size)
                    if size % 4:
                        raise TableError(f"{size} bytes is not a whole number of slots")
                calls.append((int(ordinal), popper, size))
            else:
                raise TableError(f"unknown word '{word}'")
        except (TableError, ValueError) as err:
            raise TableError(f"{path}:{number}: {err}") from None

    if entries != sorted(set(entries)):
        raise TableError(f"{path}: the runs must ascend without repeats")
    if any(not 0 < o < 0x10000 for o in entries):
        raise TableError(f"{path}: an ordinal is out of range")
    if not twice <= set(entries):
        raise TableError(f"{path}: a doubled ordinal is not in the runs")
    table = []
    for ordinal in entries:
        table.append(ordinal)
        if ordinal in twice:
            table.append(ordinal)
    first_entry = {}
    for index, ordinal in enumerate(table):
        first_entry.setdefault(ordinal, index)
    for ordinal, _, _ in calls:
        if ordinal not in first_entry:
            raise TableError(f"{path}: called service {ordinal} is not in the table")
    if stubs is None:
        raise TableError(f"{path}: no nullstubs line")
    if any((BINDER_BYTES * i * INDEX_MULTIPLIER) >> INDEX_SHIFT != i for i in range(len(table))):
        raise TableError(f"{path}: too many entries for the binders' index division")
    return table, first_entry, calls, stubs


def entry_names(table):
    """Names the trampolines: HostEntry_ORDINAL, the second of a pair _2."""
    names, seen = [], set()
    for ordinal in table:
        name = f"HostEntry_{ordinal}"
        if ordinal in seen:
            name += "_2"
        seen.add(ordinal)
        names.append(name)
    return names


def write_assembly(out, source, table):
    names = entry_names(table)
    w = out.append
    w(f"/* Generated from {source} by tools/gen_host_binding.py; do not edit. */")
    w("")
    w("/* The slots: one word per entry, the target of every call through it.")
    w(" * At load each holds its entry's binder; BindHostFunction writes the")
    w(" * host's function (or its replacement) there at the entry's first call. */")
    w("        .data")
    w("        .balign 4")
    w("        .globl  _HostBindingSlots")
    w("_HostBindingSlots:")
    for index in range(len(table)):
        w(f"        .long   HostBinder_{index}")
    w("")
    w("/* The ordinal of each entry, read by the shared binder. */")
    w("        .section .rdata,\"dr\"")
    w("        .balign 2")
    w("_HostBindingOrdinals:")
    for ordinal in table:
        w(f"        .short  {ordinal}")
    w("")
    w("/* The trampolines: 6 bytes each, jmp *slot (ff 25 <slot address>). */")
    w("        .text")
    w("        .globl  _HostBindingTrampolines")
    w("_HostBindingTrampolines:")
    for index, name in enumerate(names):
        w(f"        .globl  {name}")
        w(f"{name}:")
        w(f"        jmp     *_HostBindingSlots+{4 * index}")
    w("")
    w("""/* The binders, 10 bytes each, so that the shared binder finds the entry's
 * index from its return address: call HostSharedBinder, then jmp to the
 * entry's trampoline, which jumps through the slot as now written. Both are
 * written as bytes so that each keeps its 5-byte rel32 form. The call keeps
 * the processor's return prediction in step, so that the host function's
 * own return to the caller is predicted too. The caller's return address
 * is on top throughout: the frame is the one a call leaves. */""")
    w("        .balign 16")
    w("HostBinders:")
    w("        .cfi_startproc")
    for index, name in enumerate(names):
        w(f"HostBinder_{index}:")
        w("        .byte   0xe8                            /* call HostSharedBinder */")
        w("        .long   HostSharedBinder - . - 4        /*      rel32 */")
        w(f"        .byte   0xe9                            /* jmp  {name} */")
        w(f"        .long   {name} - . - 4".ljust(48) + "/*      rel32 */")
    w("        .cfi_endproc")
    w("")
    w("""/* The guards: the target of an entry that has no function (the host lacks
 * it and no replacement was chosen), 10 bytes each, so that a call through
 * the entry raises the plug-in's exception instead of jumping to address 0:
 * pushl $ordinal, then jmp HostGuardRaise, as bytes of a fixed size. */""")
    w("        .balign 16")
    w("        .globl  _HostBindingGuards")
    w("_HostBindingGuards:")
    for ordinal in table:
        w(f"        .byte   0x68                            /* pushl ${ordinal} */")
        w(f"        .long   {ordinal}".ljust(48) + "/*       imm32 */")
        w("        .byte   0xe9                            /* jmp   HostGuardRaise */")
        w("        .long   HostGuardRaise - . - 4          /*       rel32 */")
    w("""
/* RaiseEmptyHostEntry(ordinal, return address), which does not return.
 * On entry, from a guard:
 *
 *      esp+0   ordinal                 pushed by the guard
 *      esp+4   caller's return address
 */
HostGuardRaise:
        .cfi_startproc
        .cfi_adjust_cfa_offset 4        /* the guard's pushl $ordinal */
        pushl   4(%esp)                 /* the return address: second argument */
        .cfi_adjust_cfa_offset 4
/*      esp+0   caller's return address RaiseEmptyHostEntry's second argument
 *      esp+4   ordinal
 *      esp+8   caller's return address
 */
        pushl   4(%esp)                 /* the ordinal: first argument */
        .cfi_adjust_cfa_offset 4
        call    _RaiseEmptyHostEntry@8
        .cfi_endproc
""")
    w(f"""/* The shared binder, called from an entry's binder on the entry's first call.
 * It keeps every general register across BindHostFunction: eax, ecx and edx
 * here, the others by BindHostFunction's own convention. (No convention
 * carries anything in the flags across a call; the direction flag stays
 * clear.) When it returns, the binder enters the trampoline with the
 * caller's return address and arguments on top, as after a direct call.
 * On entry:
 *
 *      esp+0   return into the binder: HostBinders + {BINDER_BYTES} * index + 5
 *      esp+4   caller's return address
 *      esp+8   caller's arguments ...
 */
        .balign 16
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
/*      esp+0   saved edx
 *      esp+4   saved ecx
 *      esp+8   saved eax
 *      esp+12  return into the binder
 *      esp+16  caller's return address
 *      esp+20  caller's arguments ...
 */
        movl    12(%esp), %eax          /* return into the binder */
        subl    $HostBinders+5, %eax    /* {BINDER_BYTES} * index */
        imull   ${INDEX_MULTIPLIER}, %eax, %eax
        shrl    ${INDEX_SHIFT}, %eax             /* index */
        leal    _HostBindingSlots(,%eax,4), %ecx
        pushl   %ecx                    /* slot */
        .cfi_adjust_cfa_offset 4
        movzwl  _HostBindingOrdinals(,%eax,2), %ecx
        pushl   %ecx                    /* entry: the ordinal */
        .cfi_adjust_cfa_offset 4
/*      esp+0   ordinal                 BindHostFunction's first argument
 *      esp+4   slot                    its second
 *      esp+8   saved edx, ecx, eax, the return into the binder, as above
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
        ret                             /* into the binder */
        .cfi_endproc
""")
    w("")


def write_header(out, source, table, first_entry, calls, stubs):
    w = out.append
    w(f"// Generated from {source} by tools/gen_host_binding.py; do not edit.")
    w("#pragma once")
    w("#include <cstdint>")
    w("")
    w(f"inline constexpr int HostBindingEntryCount = {len(table)};")
    w(f"inline constexpr int NullStubCount = {stubs};")
    w("inline constexpr int HostBindingGuardBytes = 10;")
    w("")
    w("// A service the plug-in calls: its ordinal and the bytes of arguments")
    w("// that it removes itself (0 where its caller removes them).")
    w("struct HostCallSize { std::uint16_t ordinal; std::uint16_t calleeBytes; };")
    w("inline constexpr HostCallSize HostCallSizes[] = {")
    for ordinal, popper, size in calls:
        w(f"    {{{ordinal}, {size if popper == 'callee' else 0}}},")
    w("};")
    w("")
    w("// Each called service's argument bytes (~0u for a variable list) and the")
    w("// index of its entry, whose slot its calls go through.")
    w("template <unsigned Ordinal> inline constexpr unsigned HostCallArgBytes = 0;")
    w("template <unsigned Ordinal> inline constexpr int HostCallSlotIndex = -1;")
    for ordinal, _, size in calls:
        bytes_ = "~0u" if size is None else size
        w(f"template <> inline constexpr unsigned HostCallArgBytes<{ordinal}> = {bytes_};")
        w(f"template <> inline constexpr int HostCallSlotIndex<{ordinal}> = {first_entry[ordinal]};")
    w("")


def write_null_stubs(out, source, stubs):
    w = out.append
    w(f"/* Generated from {source} by tools/gen_host_binding.py; do not edit. */")
    w("")
    w("/* The do-nothing replacements of missing host functions: NullStub n")
    w(" * answers 0 and removes its n four-byte arguments as it returns. */")
    w("        .text")
    for n in range(stubs):
        w(f"        .globl  _NullStub{n}")
        w(f"_NullStub{n}:")
        w("        xorl    %eax, %eax")
        w(f"        ret     ${4 * n}" if n else "        ret")
    w("")
    w("/* NullStubTable: stub n at index n. */")
    w("        .section .rdata,\"dr\"")
    w("        .balign 4")
    w("        .globl  _NullStubTable")
    w("_NullStubTable:")
    for n in range(stubs):
        w(f"        .long   _NullStub{n}")
    w("")


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__)
    source, asm_path, header_path, stubs_path = argv[1:]
    try:
        table, first_entry, calls, stubs = parse_table(source)
    except TableError as err:
        sys.exit(f"gen_host_binding: {err}")
    name = Path(source).name
    asm, header, null_stubs = [], [], []
    write_assembly(asm, name, table)
    write_header(header, name, table, first_entry, calls, stubs)
    write_null_stubs(null_stubs, name, stubs)
    Path(asm_path).write_text("\n".join(asm) + "\n")
    Path(header_path).write_text("\n".join(header) + "\n")
    Path(stubs_path).write_text("\n".join(null_stubs) + "\n")


if __name__ == "__main__":
    main(sys.argv)
