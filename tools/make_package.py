#!/usr/bin/env python3
"""Makes the release package: ZIP, holding one folder named as ZIP without
.zip, and beside it that folder as the package holds it.

    make_package.py ZIP COMMIT_FACTS VERSION ENTRY...

Each ENTRY is KIND:NAME=SOURCE, NAME the path in the folder:
  file:NAME=SOURCE     the bytes of SOURCE as they are (the DLL, its debug files);
  text:NAME=SOURCE     SOURCE's UTF-8 text for Windows: a byte-order mark and
                       CR LF line ends (the last line's too), so that
                       Notepad shows it right;
  folder:NAME=SOURCE   every file of the folder SOURCE, as they are;
  notes:NAME=DLL       the release notes, in text as above: the version, the
                       file version and build number that the DLL's version
                       resource carries (read from the file), the commit and
                       its time from COMMIT_FACTS (cmake/commit_facts.cmake),
                       the DLL's size and SHA-256; DLL the NAME of a file entry.
SHA256SUMS, in the form `sha256sum -c` checks, lists every other file.

The ZIP's bytes depend on the files alone: entries in the order of their
paths, every one dated by the commit's time (UTC), files of mode 644 and
folders of mode 755 whatever the umask, no owner, no other times, the same
compression. Exits 1 naming what is wrong: a missing source, a text that is
no UTF-8, a DLL whose file version is not VERSION's.
"""

import hashlib
import os
import shutil
import struct
import sys
import time
import zipfile
from pathlib import Path

sys.dont_write_bytecode = True
from script_options import answer_help_and_version  # noqa: E402

SUMS = "SHA256SUMS"
BOM = b"\xef\xbb\xbf"
# VS_FIXEDFILEINFO's signature, and its file version's two 32-bit halves after the structure version.
FIXED_FILE_INFO = struct.pack("<I", 0xFEEF04BD)


class PackageError(Exception):
    pass


def windows_text(data, source):
    """UTF-8 text with a byte-order mark and CR LF line ends."""
    if data.startswith(BOM):
        data = data[len(BOM):]
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise PackageError(f"{source}: not UTF-8 text ({error.reason} at byte {error.start})")
    lines = text.replace("\r\n", "\n").replace("\r", "\n")
    if lines and not lines.endswith("\n"):
        lines += "\n"
    return BOM + lines.replace("\n", "\r\n").encode("utf-8")


def file_version(dll, name):
    """The four numbers of the DLL's fixed file version."""
    where = dll.find(FIXED_FILE_INFO)
    if where < 0 or len(dll) < where + 16:
        raise PackageError(f"{name}: no version resource")
    most, least = struct.unpack_from("<II", dll, where + 8)
    return (most >> 16, most & 0xFFFF, least >> 16, least & 0xFFFF)


def commit_facts(path):
    try:
        commit, seconds, state = Path(path).read_text(encoding="ascii").split()
        return commit, int(seconds), state
    except (OSError, ValueError) as error:
        raise PackageError(f"{path}: no commit facts ({error})")


def release_notes(version, dll_name, dll, facts):
    commit, seconds, state = facts
    numbers = file_version(dll, dll_name)
    if ".".join(map(str, numbers[:3])) != version:
        raise PackageError(f"{dll_name}: its file version {'.'.join(map(str, numbers))} is not {version}'s")
    when = time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime(seconds))
    lines = [
        f"kvx_manager.dll {version}",
        "",
        f"Wersja / Version:                {version}",
        f"Wersja pliku / File version:     {'.'.join(map(str, numbers))} (numer kompilacji / build number {numbers[3]})",
        f"Commit:                          {commit}",
        f"Czas commitu / Commit time:      {when}",
        f"Rozmiar / Size of {dll_name}: {len(dll)} B",
        f"SHA-256 of {dll_name}:",
        f"  {hashlib.sha256(dll).hexdigest()}",
    ]
    if state != "clean":
        lines += ["",
                  "UWAGA: zbudowano z drzewa ze zmianami spoza commitu; to nie jest wydanie.",
                  "NOTE: built from a tree with changes that are not in the commit; not a release."]
    return windows_text(("\n".join(lines) + "\n").encode("utf-8"), "the release notes")


def read(source):
    try:
        return Path(source).read_bytes()
    except OSError as error:
        raise PackageError(f"{source}: {error.strerror}")


def contents(entries, version, facts):
    """Every file of the folder, path to bytes."""
    files = {}
    notes = []
    for entry in entries:
        kind, _, rest = entry.partition(":")
        name, equals, source = rest.partition("=")
        if not equals or not name or not source:
            raise PackageError(f"the entry {entry!r} is not KIND:NAME=SOURCE")
        if kind == "file":
            files[name] = read(source)
        elif kind == "text":
            files[name] = windows_text(read(source), source)
        elif kind == "folder":
            folder = Path(source)
            if not folder.is_dir():
                raise PackageError(f"{source}: no such folder")
            for path in sorted(folder.rglob("*")):
                if path.is_file():
                    files[f"{name}/{path.relative_to(folder).as_posix()}"] = path.read_bytes()
        elif kind == "notes":
            notes.append((name, source))
        else:
            raise PackageError(f"the entry {entry!r} has no kind file, text, folder or notes")
    for name, dll in notes:
        if dll not in files:
            raise PackageError(f"the release notes name {dll}, which is no file of the package")
        files[name] = release_notes(version, dll, files[dll], facts)
    files[SUMS] = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n"
                          for name, data in sorted(files.items())).encode("ascii")
    return files


def folders_of(names):
    folders = set()
    for name in names:
        parts = name.split("/")[:-1]
        folders.update("/".join(parts[:i]) for i in range(1, len(parts) + 1))
    return folders


def entry(name, seconds, mode):
    info = zipfile.ZipInfo(name, time.gmtime(seconds)[:6])
    info.create_system = 3  # Unix: the mode below is read
    info.external_attr = mode << 16
    if name.endswith("/"):
        info.external_attr |= 0x10  # the MS-DOS folder flag
    return info


def write_zip(path, top, files, seconds):
    paths = {f"{top}/{name}": data for name, data in files.items()}
    paths.update({f"{top}/{folder}/": None for folder in folders_of(files)})
    paths[f"{top}/"] = None
    aside = path.with_name(path.name + ".part")
    with zipfile.ZipFile(aside, "w") as archive:
        for name in sorted(paths):
            data = paths[name]
            if data is None:
                archive.writestr(entry(name, seconds, 0o040755), b"", compress_type=zipfile.ZIP_STORED)
            else:
                archive.writestr(entry(name, seconds, 0o100644), data, compress_type=zipfile.ZIP_DEFLATED,
                                 compresslevel=9)
    os.replace(aside, path)


def write_folder(folder, files):
    if folder.exists():
        shutil.rmtree(folder)
    for name, data in files.items():
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)


def main(argv):
    answer_help_and_version(argv, __doc__)
    if len(argv) < 5:
        print("usage: make_package.py ZIP COMMIT_FACTS VERSION ENTRY...", file=sys.stderr)
        return 2
    zip_path, facts_path, version, entries = Path(argv[1]), argv[2], argv[3], argv[4:]
    if zip_path.suffix != ".zip":
        print(f"make_package.py: {zip_path} does not end in .zip", file=sys.stderr)
        return 2
    try:
        facts = commit_facts(facts_path)
        files = contents(entries, version, facts)
        if time.gmtime(facts[1]).tm_year < 1980:
            raise PackageError(f"{facts_path}: a commit time before 1980, which a ZIP cannot date")
    except PackageError as error:
        print(f"make_package.py: {error}", file=sys.stderr)
        return 1
    write_folder(zip_path.with_suffix(""), files)
    write_zip(zip_path, zip_path.stem, files, facts[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
