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
 * index from its return address: call HostSharedBinder (e8 <rel32>), then
 * jmp to the entry's trampoline (e9 <rel32>), which jumps through the slot
 * as now written. The call keeps the processor's return prediction in step,
 * so that the host function's own return to the caller is predicted too. */""")
    w("        .balign 16")
    w("HostBinders:")
    for index, name in enumerate(names):
        w(f"HostBinder_{index}:")
        w("        .byte   0xe8")
        w("        .long   HostSharedBinder - . - 4")
        w("        .byte   0xe9")
        w(f"        .long   {name} - . - 4")
    w("")
    w("""/* The guards: the target of an entry that has no function (the host lacks
 * it and no replacement was chosen), 10 bytes each, so that a call through
 * the entry raises the plug-in's exception instead of jumping to address 0:
 * pushl $ordinal (68 <imm32>), jmp HostGuardRaise (e9 <rel32>). */""")
    w("        .balign 16")
    w("        .globl  _HostBindingGuards")
    w("_HostBindingGuards:")
    for ordinal in table:
        w(f"        .byte   0x68")
        w(f"        .long   {ordinal}")
        w(f"        .byte   0xe9")
        w(f"        .long   HostGuardRaise - . - 4")
    w("""
/*      esp+0   ordinal                 pushed by the guard
 *      esp+4   caller's return address
 * RaiseEmptyHostEntry(ordinal, return address) does not return. */
HostGuardRaise:
        pushl   4(%esp)
        pushl   4(%esp)
        call    _RaiseEmptyHostEntry@8
""")
    w(f"""/* The shared binder, called from an entry's binder on the entry's first call:
 *
 *      esp+0   return into the binder: HostBinders + {BINDER_BYTES} * index + 5
 *      esp+4   caller's return address
 *      esp+8   caller's arguments ...
 *
 * It keeps every general register across BindHostFunction: eax, ecx and edx
 * here, the others by BindHostFunction's own convention. (No convention
 * carries anything in the flags across a call; the direction flag stays
 * clear.) When it returns, the binder enters the trampoline with the
 * caller's return address and arguments on top, as after a direct call. */
        .balign 16
HostSharedBinder:
        pushl   %eax
        pushl   %ecx
        pushl   %edx
        movl    12(%esp), %eax
        subl    $HostBinders+5, %eax    /* {BINDER_BYTES} * index */
        imull   ${INDEX_MULTIPLIER}, %eax, %eax
        shrl    ${INDEX_SHIFT}, %eax             /* index */
        leal    _HostBindingSlots(,%eax,4), %ecx
        pushl   %ecx                    /* slot */
        movzwl  _HostBindingOrdinals(,%eax,2), %ecx
        pushl   %ecx                    /* entry: the ordinal */
        call    _BindHostFunction@8     /* removes its two arguments */
        popl    %edx
        popl    %ecx
        popl    %eax
        ret                             /* into the binder */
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
    w("// The table's symbols (the .S file beside this header): the slots, one per")
    w("// entry, that every call goes through; the trampolines and the guards in")
    w("// entry order.")
    w('extern "C" void *HostBindingSlots[HostBindingEntryCount];')
    w('extern "C" const unsigned char HostBindingTrampolines[];')
    w('extern "C" const unsigned char HostBindingGuards[];')
    w("")
    w("// The NullStub family: stub n answers 0 and removes n four-byte arguments.")
    w('extern "C" void *const NullStubTable[NullStubCount];')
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
