#!/usr/bin/env python3
"""Copies what kvx_manager.dll's own build needs into a folder of its own, with
the settings read's two texts planted back into rooms on the transfer's frame,
2 KB over their members, as they once were: the build the hostile-host test
must catch (tests/hostile_host_test.cpp).

    plant_frame_rooms.py SOURCE DESTINATION

Writes only the files whose bytes change, so that the copy's build redoes
only what changed. Fails, naming it, when the read it plants into no longer
reads as it did: the plant is then to be written again, not skipped.
"""

import sys
from pathlib import Path

# What the DLL's build (CMakeLists.txt with the win32 thread model, cmake/plugin.cmake) reads.
PARTS = ["CMakeLists.txt", "CHANGELOG.md", "cmake", "tools", "hostapi", "plugin", "device", "docs/INSTALL.txt.in"]

PLANTED = "device/register_link.cpp"
# Each piece of the read as it stands, and what it becomes: the rooms are
# locals of the read, the guards and the rooms in the image are left unused.
PLANT = [
    ("    if (SetStoredTextGuards()) {\n",
     "    {\n"
     "        // Planted: the rooms of old, 2 KB over their members, on this frame.\n"
     "        struct {\n"
     "            struct { char text[sizeof p.field7 + 2048]; } field7;\n"
     "            struct { char text[sizeof p.field13 + 2048]; } field13;\n"
     "        } StoredTexts;\n"),
    ("        EmptyStoredTexts();\n        AccessSetting(",
     "        StoredTexts.field7.text[0] = StoredTexts.field13.text[0] = '\\0';\n        AccessSetting("),
    ("        CopyText(p.field13, sizeof p.field13, StoredTexts.field13.text);\n        EmptyStoredTexts();\n",
     "        CopyText(p.field13, sizeof p.field13, StoredTexts.field13.text);\n"),
    ("bool SetStoredTextGuards() {", "[[maybe_unused]] bool SetStoredTextGuards() {"),
    ("void EmptyStoredTexts() {", "[[maybe_unused]] void EmptyStoredTexts() {"),
]


def planted(text):
    for old, new in PLANT:
        if text.count(old) != 1:
            sys.exit(f"plant_frame_rooms.py: {PLANTED} no longer holds, once:\n{old}")
        text = text.replace(old, new)
    return text


def write_if_changed(path, data):
    if path.exists() and path.read_bytes() == data:
        return
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def main():
    source, destination = Path(sys.argv[1]), Path(sys.argv[2])
    for part in PARTS:
        files = [source / part] if (source / part).is_file() else sorted((source / part).rglob("*"))
        for file in files:
            if not file.is_file():
                continue
            name = file.relative_to(source).as_posix()
            data = file.read_bytes()
            if name == PLANTED:
                data = planted(data.decode("utf-8")).encode("utf-8")
            write_if_changed(destination / name, data)


if __name__ == "__main__":
    main()
