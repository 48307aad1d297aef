#!/usr/bin/env python3
"""Makes the host binding table and the host services' code from their data.

    gen_host_binding.py TABLE.txt SERVICES.txt OUTDIR

TABLE.txt (hostapi/host_table.txt) gives the table's ordinals and the null
stubs; SERVICES.txt (hostapi/host_services.txt) the services the plug-in
calls. Writes, under OUTDIR, each file only when its text changes:

  host_binding_table.S           for every entry its slot (zeroed data that
                                 holds the entry's binder from load on), its
                                 ordinal, its binder (a call of the shared
                                 binder) and its trampoline (one indirect
                                 jump through the slot, the binder's return
                                 address); the bits of the entries without
                                 a function
  hostapi/host_binding_layout.inc
                                 an entry's size and the division of an
                                 offset by it, for the shared binder
                                 (hostapi/host_binder.S, written by hand)
  null_stubs.S                   the NullStub family and NullStubTable
  hostapi/host_binding_table.h   the table's sizes and symbols, and each
                                 called service's argument bytes and entry
  hostapi/host_service_types.h   each called service's type, HostService<N>
  hostapi/host_calls.h           the plug-in's calls, Host<N>
  simhost/service_declarations.h the simulated host's Service<N>, declared
                                 with the service's type
  simhost/service_exports.txt    the ordinals the simulated host exports
  simulator/service_names.h      the services' names for the trace
"""

import sys
from pathlib import Path

sys.dont_write_bytecode = True
from generated_file import banner, header_opening, write_if_changed  # noqa: E402
from script_options import answer_help_and_version  # noqa: E402

GENERATOR = "tools/gen_host_binding.py"

# An entry is its binder, call rel32 (e8 <rel32>), and its trampoline right
# behind it, jmp *slot (ff 25 <slot address>).
BINDER_BYTES = 5
TRAMPOLINE_BYTES = 6
TRAMPOLINE_SLOT_OFFSET = 2
ENTRY_BYTES = BINDER_BYTES + TRAMPOLINE_BYTES
# The shared binder divides the offset of its return address, the entry's
# trampoline, by the entry's size as (x * INDEX_MULTIPLIER) >> INDEX_SHIFT,
# exact for every offset the table can have (checked below).
INDEX_MULTIPLIER = 23832
INDEX_SHIFT = 18


class TableError(Exception):
    pass


def parse_table(path):
    entries = []
    twice = set()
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
    if stubs is None:
        raise TableError(f"{path}: no nullstubs line")
    if any((ENTRY_BYTES * i * INDEX_MULTIPLIER) >> INDEX_SHIFT != i for i in range(len(table))):
        raise TableError(f"{path}: too many entries for the binders' index division")
    return table, first_entry, stubs


class Service:
    """One service the plug-in calls, as its line in SERVICES.txt gives it."""

    def __init__(self, ordinal, removes, result, parameters, name, note):
        self.ordinal = ordinal
        self.removes = removes          # "callee" or "caller"
        self.result = result            # the C++ result type
        self.parameters = parameters    # the C++ parameters, "..." last for a variable list
        self.name = name
        self.note = note                # on the service's own line, or empty
        self.more = []                  # the note's indented lines after it

    @property
    def convention(self):
        return "HOST_CALLEE_POPS" if self.removes == "callee" else "HOST_CALLER_POPS"

    @property
    def argument_bytes(self):
        """Four for each parameter (one slot each); None for a variable list."""
        if self.parameters and self.parameters[-1] == "...":
            return None
        return 4 * len(self.parameters)


def parse_services(path, first_entry):
    services = []
    for number, raw in enumerate(Path(path).read_text().splitlines(), 1):
        text = raw.split("#", 1)[0].rstrip()
        if not text:
            continue
        try:
            if text[0].isspace():
                more = text.strip()
                if not services or not more.startswith("|"):
                    raise TableError("an indented line must go on with a note, after '|'")
                services[-1].more.append(more[1:].strip())
                continue
            fields = [f.strip() for f in text.split("|")]
            if len(fields) not in (4, 5):
                raise TableError("a service is ORDINAL | REMOVES | SIGNATURE | NAME [| NOTE]")
            ordinal, removes, signature, name = int(fields[0]), fields[1], fields[2], fields[3]
            if removes not in ("callee", "caller"):
                raise TableError(f"'{removes}' is neither callee nor caller")
            result, open_, rest = signature.partition("(")
            if not open_ or not rest.endswith(")") or not result.strip():
                raise TableError(f"'{signature}' is not RESULT (PARAMETERS)")
            parameters = [p.strip() for p in rest[:-1].split(",")] if rest[:-1].strip() else []
            if "..." in parameters[:-1] or any(not p for p in parameters):
                raise TableError(f"'{signature}' has an empty parameter or '...' before the last")
            if parameters and parameters[-1] == "..." and removes != "caller":
                raise TableError("a variable list is removed by its caller")
            if ordinal not in first_entry:
                raise TableError(f"service {ordinal} is not in the table")
            if any(s.ordinal == ordinal for s in services):
                raise TableError(f"service {ordinal} is given twice")
            note = fields[4] if len(fields) == 5 else ""
            services.append(Service(ordinal, removes, result.strip(), parameters, name, note))
        except (TableError, ValueError) as err:
            raise TableError(f"{path}:{number}: {err}") from None
    return services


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


def write_layout(out, source):
    out.append(banner(GENERATOR, [source], "/*"))
    out.append(f"""
/* The binding table's layout, for the hand-written shared binder
 * (hostapi/host_binder.S): an entry is its binder, call rel32, then its
 * trampoline, the binder's return address. The binder divides that
 * address's offset in the table by the entry's size as
 * (offset * MULTIPLIER) >> SHIFT, exact for every entry of the table. */
#define HOST_BINDING_TRAMPOLINE_OFFSET {BINDER_BYTES}
#define HOST_BINDING_INDEX_MULTIPLIER {INDEX_MULTIPLIER}
#define HOST_BINDING_INDEX_SHIFT {INDEX_SHIFT}""")


def write_table(out, source, table):
    names = entry_names(table)
    w = out.append
    w(banner(GENERATOR, [source], "/*"))
    w("")
    w("/* Unwind information for debuggers alone: nothing unwinds through the")
    w(" * table at run time. */")
    w("        .cfi_sections .debug_frame")
    w("")
    w(f"""/* The slots: one word per entry, the target of every call through it.
 * PrepareHostBindingSlots puts each entry's binder there at load;
 * BindHostFunction writes the host's function (or its replacement) there at
 * the entry's first call. Beside them one bit per entry, set while the
 * entry has no function: its binder then raises instead of binding. */
        .bss
        .balign 4
        .globl  _HostBindingSlots
_HostBindingSlots:
        .space  {4 * len(table)}
        .globl  _HostRefusedEntries
_HostRefusedEntries:
        .space  {4 * ((len(table) + 31) // 32)}
""")
    w("/* The ordinal of each entry, read by the shared binder. */")
    w("        .section .rdata,\"dr\"")
    w("        .balign 2")
    w("        .globl  _HostBindingOrdinals")
    w("_HostBindingOrdinals:")
    for ordinal in table:
        w(f"        .short  {ordinal}")
    w("")
    w(f"""/* The entries, {ENTRY_BYTES} bytes each: the binder, call rel32 to the shared
 * binder (hostapi/host_binder.S), and right behind it the trampoline, jmp
 * *slot (ff 25 <slot address>), which is the binder's return address. A slot
 * holds its binder until the entry's first call. The binder is written as
 * bytes so that it keeps its 5-byte form. The entries start a 64-byte line,
 * so that where each trampoline lies in its line is the same in every
 * program. The caller's return address is on top throughout: the frame is
 * the one a call leaves. */
        .text
        .balign 64
        .globl  _HostBindingEntries
_HostBindingEntries:
        .cfi_startproc""")
    for index, name in enumerate(names):
        w(f"HostBinder_{index}:")
        w("        .byte   0xe8                            /* call HostSharedBinder */")
        w("        .long   HostSharedBinder - . - 4        /*      rel32 */")
        w(f"        .globl  {name}")
        w(f"{name}:")
        w(f"        jmp     *_HostBindingSlots+{4 * index}")
    w("        .cfi_endproc")


def write_header(out, sources, table, first_entry, services, stubs):
    w = out.append
    out.extend(header_opening(GENERATOR, sources, [], ["<cstdint>"]))
    w(f"inline constexpr int HostBindingEntryCount = {len(table)};")
    w(f"inline constexpr int NullStubCount = {stubs};")
    w("// An entry: its binder (call rel32), then its trampoline (jmp *slot: ff 25")
    w("// <slot address>), the binder's return address; where the slot's address")
    w("// lies in a trampoline.")
    w(f"inline constexpr int HostBindingEntryBytes = {ENTRY_BYTES};")
    w(f"inline constexpr int HostBindingTrampolineOffset = {BINDER_BYTES};")
    w(f"inline constexpr int HostBindingTrampolineSlotOffset = {TRAMPOLINE_SLOT_OFFSET};")
    w("")
    w("// The table's symbols (the .S file beside this header): the slots, one per")
    w("// entry, that every call goes through; the entries in order; one bit per")
    w("// entry, set while the entry has no function (its binder then raises")
    w("// EmptyHostEntryException instead of binding).")
    w('extern "C" void *HostBindingSlots[HostBindingEntryCount];')
    w('extern "C" const unsigned char HostBindingEntries[];')
    w('extern "C" std::uint32_t HostRefusedEntries[(HostBindingEntryCount + 31) / 32];')
    w("")
    w("// The NullStub family: stub n answers 0 and removes n four-byte arguments.")
    w('extern "C" void *const NullStubTable[NullStubCount];')
    w("")
    w("// A service the plug-in calls: its ordinal and the bytes of arguments")
    w("// that it removes itself (0 where its caller removes them).")
    w("struct HostCallSize { std::uint16_t ordinal; std::uint16_t calleeBytes; };")
    w("inline constexpr HostCallSize HostCallSizes[] = {")
    for s in services:
        w(f"    {{{s.ordinal}, {s.argument_bytes if s.removes == 'callee' else 0}}},")
    w("};")
    w("")
    w("// Each called service's argument bytes (~0u for a variable list) and the")
    w("// index of its entry, whose slot its calls go through.")
    w("template <unsigned Ordinal> inline constexpr unsigned HostCallArgBytes = 0;")
    w("template <unsigned Ordinal> inline constexpr int HostCallSlotIndex = -1;")
    for s in services:
        bytes_ = "~0u" if s.argument_bytes is None else s.argument_bytes
        w(f"template <> inline constexpr unsigned HostCallArgBytes<{s.ordinal}> = {bytes_};")
        w(f"template <> inline constexpr int HostCallSlotIndex<{s.ordinal}> = {first_entry[s.ordinal]};")
    w("")


def write_service_types(out, sources, services):
    w = out.append
    out.extend(header_opening(GENERATOR, sources, ["The services of the host's module that the plug-in calls, by ordinal."],
                              ["<cstdarg>", "<cstdint>", "", '"hostapi/host_conventions.h"']))
    for s in services:
        w(f"// {s.name}; {s.note}" if s.note else f"// {s.name}")
        for line in s.more:
            w(f"// {line}")
        result = s.result if s.result.endswith("*") else s.result + " "
        w(f"using HostService{s.ordinal} = {result}{s.convention}({', '.join(s.parameters)});")
    w("")


def write_service_lines(out, sources, about, includes, services, line):
    """A header that gives one line for each service the plug-in calls."""
    out.extend(header_opening(GENERATOR, sources, about, includes))
    out.extend(line(s) for s in services)
    out.append("")


def write_calls(out, sources, services):
    write_service_lines(
        out, sources,
        ["The plug-in's calls into the host, one for each service the plug-in",
         "calls: Host52028(title, text, style) and so on, each through the",
         "service's slot in the binding table (hostapi/slot_call.h)."],
        ['"hostapi/host_services.h"', '"hostapi/slot_call.h"'], services,
        lambda s: f"inline constexpr host_calls_detail::HostCall<{s.ordinal}, HostService{s.ordinal}> "
                  f"Host{s.ordinal}{{}};")


def write_simhost_declarations(out, sources, services):
    write_service_lines(
        out, sources,
        ["The simulated host's definition of each service that the plug-in calls,",
         "declared with the service's type under the symbol that its export names:",
         "a definition of another form does not compile."],
        ['"hostapi/host_services.h"'], services,
        lambda s: f'extern "C" HostService{s.ordinal} Service{s.ordinal} __asm__("_Service{s.ordinal}");')


def write_simhost_exports(out, sources, services):
    w = out.append
    w(banner(GENERATOR, sources, "#"))
    w("# The services the simulated TARVIK.dll exports for the plug-in, by ordinal.")
    for s in services:
        w(str(s.ordinal))


def write_trace_names(out, sources, services):
    w = out.append
    out.extend(header_opening(GENERATOR, sources, ["The services that the plug-in calls, each in a few words, for the trace."],
                              ["<cstdint>"]))
    w("struct HostServiceName { std::int32_t ordinal; const char *name; };")
    w("inline constexpr HostServiceName HostServiceNames[] = {")
    for s in services:
        w(f'    {{{s.ordinal}, "{s.name}"}},')
    w("};")
    w("")


def write_null_stubs(out, source, stubs):
    w = out.append
    w(banner(GENERATOR, [source], "/*"))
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
    answer_help_and_version(argv, __doc__)
    if len(argv) != 4:
        sys.exit(__doc__)
    table_path, services_path, outdir = argv[1:]
    try:
        table, first_entry, stubs = parse_table(table_path)
        services = parse_services(services_path, first_entry)
    except TableError as err:
        sys.exit(f"gen_host_binding: {err}")
    table_name, services_name = table_path, services_path
    both = [table_name, services_name]
    outputs = {
        "host_binding_table.S": lambda out: write_table(out, table_name, table),
        "hostapi/host_binding_layout.inc": lambda out: write_layout(out, table_name),
        "null_stubs.S": lambda out: write_null_stubs(out, table_name, stubs),
        "hostapi/host_binding_table.h": lambda out: write_header(out, both, table, first_entry, services, stubs),
        "hostapi/host_service_types.h": lambda out: write_service_types(out, [services_name], services),
        "hostapi/host_calls.h": lambda out: write_calls(out, both, services),
        "simhost/service_declarations.h": lambda out: write_simhost_declarations(out, [services_name], services),
        "simhost/service_exports.txt": lambda out: write_simhost_exports(out, [services_name], services),
        "simulator/service_names.h": lambda out: write_trace_names(out, [services_name], services),
    }
    for name, write in outputs.items():
        lines = []
        write(lines)
        write_if_changed(Path(outdir, name), lines)


if __name__ == "__main__":
    main(sys.argv)
