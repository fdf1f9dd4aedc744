#!/usr/bin/env python3
"""Every quoted include in the program's folders points at its own folder or a layer below
it: base < platform/system < document, container < viewer < startup, and inside platform/
the rooms base < system, screen < terminal < web (system and screen side by side); document/
and container/ see the system room alone. Folders of one
rank include neither each other nor anything above. tools/, tests/, fuzz/ and bench/ stand
beside the program, and no program folder includes them; nor does a program file include a
platform header that lies outside the three rooms. Prints each include that runs the wrong
way (file, line, include) and exits 1 when there is one."""
import pathlib
import re
import sys

RANK = {
    "base": 0,
    "platform/system": 1,
    "platform/screen": 1,
    "platform/terminal": 2,
    # The web page's backend: the console calls answered for a page, over the terminal
    # room's vocabulary and mouse driver.
    "platform/web": 3,
    "document": 2,
    "container": 2,
    "viewer": 3,
    "startup": 4,
}
BESIDE = {"tools", "tests", "fuzz", "bench"}
# The documents and the container reach the machine through files alone: of platform/ they
# see the system room and nothing of the screen or the terminal.
PLATFORM_ROOMS_SEEN = {"document": {"platform/system"}, "container": {"platform/system"}}
INCLUDE = re.compile(r'\s*#\s*include\s*"([^"]+)"')


def folder_of(included):
    """The layer an include names: a room of platform/, or a top folder."""
    parts = included.split("/")
    if parts[0] == "platform":
        return "/".join(parts[:2]) if len(parts) > 2 else "platform"
    return parts[0]


def wrong_way(folder, included):
    target = folder_of(included)
    if target in BESIDE:
        return True
    if target == "platform":
        return True  # platform/ itself holds only the rooms
    if target not in RANK or target == folder:
        return False
    if target.startswith("platform/") and folder in PLATFORM_ROOMS_SEEN:
        return target not in PLATFORM_ROOMS_SEEN[folder]
    return RANK[target] >= RANK[folder]


def program_files(root):
    for folder in RANK:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in (".h", ".cpp", ".c"):
                yield folder, path


def main(root):
    faults = []
    for folder, path in program_files(root):
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if match and wrong_way(folder, match.group(1)):
                faults.append(f"{path.relative_to(root)}:{number}: includes {match.group(1)}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
