#!/usr/bin/env python3
"""Makes a delay-import table from its data file.

    gen_delay_imports.py IMPORTS.txt OUT.S

OUT.S, written only when its text changes, holds for every module of the
list a delay-load descriptor (in .rdata, between
__delay_import_directory_start__ and _end__, which
tools/finish_image.py points the PE's delay-import directory at),
the module's handle, its import address table, its name table and names,
and one thunk per function. Each IAT entry, __imp__NAME@BYTES, starts at
its function's thunk: the first call runs ___delayLoadHelper2@8, which
finds the function (asking DelayLoadHook) and writes its address into the
entry, so that every later call goes straight to it.
"""

import re
import sys
from pathlib import Path

sys.dont_write_bytecode = True
from generated_file import banner, write_if_changed  # noqa: E402
from script_options import answer_help_and_version  # noqa: E402

GENERATOR = "tools/gen_delay_imports.py"

FUNCTION = re.compile(r"(?:#(?P<ordinal>\d+)\s+)?(?P<name>[A-Za-z_][A-Za-z0-9_]*)@(?P<bytes>\d+)$")


class ListError(Exception):
    pass


def parse_list(path):
    """Answers [(module, [(name, bytes, ordinal or None), ...]), ...]."""
    modules = []
    for number, raw in enumerate(Path(path).read_text().splitlines(), 1):
        # A '#' before a digit is an ordinal; any other starts a comment.
        words = re.sub(r"(^|\s)#(?!\d)[^\n]*", "", raw).split()
        try:
            at = 0
            while at < len(words):
                word = words[at]
                if word == "module":
                    if at + 1 >= len(words):
                        raise ListError("a module needs its name")
                    modules.append((words[at + 1], []))
                    at += 2
                    continue
                text = word
                if word.startswith("#"):
                    if at + 1 >= len(words):
                        raise ListError(f"ordinal {word} needs a name")
                    text = f"{word} {words[at + 1]}"
                    at += 1
                match = FUNCTION.match(text)
                if not match:
                    raise ListError(f"'{text}' is not NAME@BYTES or #ORDINAL NAME@BYTES")
                if not modules:
                    raise ListError(f"{text} stands before any module")
                size = int(match["bytes"])
                if size % 4:
                    raise ListError(f"{text}: {size} bytes is not a whole number of slots")
                ordinal = int(match["ordinal"]) if match["ordinal"] else None
                if ordinal is not None and not 0 < ordinal < 0x10000:
                    raise ListError(f"{text}: ordinal out of range")
                modules[-1][1].append((match["name"], size, ordinal))
                at += 1
        except ListError as err:
            raise ListError(f"{path}:{number}: {err}") from None
    for module, functions in modules:
        if not functions:
            raise ListError(f"{path}: module {module} lists no function")
    symbols = [f"{n}@{b}" for _, functions in modules for n, b, _ in functions]
    if len(symbols) != len(set(symbols)):
        raise ListError(f"{path}: a function is listed twice")
    return modules


def descriptor_symbol(module):
    stem = module.rsplit(".", 1)[0]
    return "__DELAY_IMPORT_DESCRIPTOR_" + re.sub(r"[^A-Za-z0-9_]", "_", stem)


def write_assembly(out, source, modules):
    w = out.append
    w(banner(GENERATOR, [source], "/*"))
    w("")
    w("/* Unwind information for debuggers alone: nothing unwinds through the")
    w(" * thunks at run time. */")
    w("        .cfi_sections .debug_frame")
    w("")
    w("/* The descriptors, one per module, then an empty one that ends the list;")
    w(" * each also named __DELAY_IMPORT_DESCRIPTOR_<module>. They lie in .rdata,")
    w(" * as the loader only reads them: a section of their own would be one more")
    w(" * for the loader to map at each load. */")
    w("        .section .rdata,\"dr\"")
    w("        .balign 4")
    w("        .globl  __delay_import_directory_start__")
    w("__delay_import_directory_start__:")
    for m, (module, _) in enumerate(modules):
        w(f"        .globl  {descriptor_symbol(module)}")
        w(f"{descriptor_symbol(module)}:")
        w(f".LDescriptor{m}:")
        w("        .long   1                       /* attributes: the fields below are RVAs */")
        w(f"        .rva    .LModuleName{m}")
        w(f"        .rva    .LHandle{m}")
        w(f"        .rva    .LIat{m}")
        w(f"        .rva    .LNames{m}")
        w("        .long   0, 0, 0                 /* no bound IAT, no unload IAT, no time stamp */")
    w("        .long   0, 0, 0, 0, 0, 0, 0, 0")
    w("        .globl  __delay_import_directory_end__")
    w("__delay_import_directory_end__:")
    w("")
    w("/* The module handles and IATs, written by the helper: writable. */")
    w("        .data")
    w("        .balign 4")
    for m, (module, functions) in enumerate(modules):
        w(f".LHandle{m}:")
        w("        .long   0")
        w(f".LIat{m}:")
        for f, (name, size, _) in enumerate(functions):
            w(f"        .globl  __imp__{name}@{size}")
            w(f"__imp__{name}@{size}:")
            w(f"        .long   .LThunk{m}_{f}")
        w("        .long   0")
    w("")
    w("/* The name tables (hint/name RVAs, or ordinals with the top bit) and names. */")
    w("        .section .rdata,\"dr\"")
    w("        .balign 4")
    for m, (module, functions) in enumerate(modules):
        w(f".LNames{m}:")
        for f, (name, _, ordinal) in enumerate(functions):
            if ordinal is None:
                w(f"        .rva    .LHintName{m}_{f}")
            else:
                w(f"        .long   0x80000000 + {ordinal}   /* {name} */")
        w("        .long   0")
    for m, (module, functions) in enumerate(modules):
        for f, (name, _, ordinal) in enumerate(functions):
            if ordinal is None:
                w("        .balign 2")
                w(f".LHintName{m}_{f}:")
                w("        .short  0")
                w(f"        .asciz  \"{name}\"")
        w(f".LModuleName{m}:")
        w(f"        .asciz  \"{module}\"")
    w("")
    w("""/* The thunks, each also named __imp_load__NAME@BYTES: each puts its IAT
 * entry's address in eax and goes to its module's loader, which calls the
 * helper with the descriptor and the entry. A thunk and its loader run with
 * the caller's frame as the call left it:
 *
 *      esp+0   caller's return address
 *      esp+4   caller's arguments ...
 *
 * The helper removes its two arguments; ecx and edx, which the caller may
 * have loaded for the function, come back unchanged, and the jump enters the
 * function with the caller's own stack. */
        .text""")
    for m, (module, functions) in enumerate(modules):
        w("        .cfi_startproc")
        for f, (name, size, _) in enumerate(functions):
            w(f"        .globl  __imp_load__{name}@{size}")
            w(f"__imp_load__{name}@{size}:")
            w(f".LThunk{m}_{f}:")
            w(f"        movl    $__imp__{name}@{size}, %eax")
            w(f"        jmp     .LLoad{m}")
        w(f".LLoad{m}:")
        w("        pushl   %ecx")
        w("        .cfi_adjust_cfa_offset 4")
        w("        .cfi_rel_offset %ecx, 0")
        w("        pushl   %edx")
        w("        .cfi_adjust_cfa_offset 4")
        w("        .cfi_rel_offset %edx, 0")
        w("        pushl   %eax                    /* the IAT entry */")
        w("        .cfi_adjust_cfa_offset 4")
        w(f"        pushl   $.LDescriptor{m}")
        w("        .cfi_adjust_cfa_offset 4")
        w("""/*      esp+0   descriptor              helper's first argument
 *      esp+4   IAT entry               helper's second argument
 *      esp+8   saved edx
 *      esp+12  saved ecx
 *      esp+16  caller's return address
 *      esp+20  caller's arguments ...
 */""")
        w("        call    ___delayLoadHelper2@8   /* removes its two arguments; eax: the function */")
        w("        .cfi_adjust_cfa_offset -8")
        w("        popl    %edx")
        w("        .cfi_adjust_cfa_offset -4")
        w("        .cfi_restore %edx")
        w("        popl    %ecx")
        w("        .cfi_adjust_cfa_offset -4")
        w("        .cfi_restore %ecx")
        w("        jmp     *%eax")
        w("        .cfi_endproc")
    w("")


def main(argv):
    answer_help_and_version(argv, __doc__)
    if len(argv) != 3:
        sys.exit(__doc__)
    source, asm_path = argv[1:]
    try:
        modules = parse_list(source)
    except ListError as err:
        sys.exit(f"gen_delay_imports: {err}")
    out = []
    write_assembly(out, source, modules)
    write_if_changed(asm_path, out)


if __name__ == "__main__":
    main(sys.argv)
