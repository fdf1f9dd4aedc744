#!/usr/bin/env python3
"""Every quoted include in the program's folders points at its own folder or a layer below
it: base < platform < document, container < viewer < startup. document/ and container/ sit
side by side and include neither each other nor anything above. tools/, tests/, fuzz/ and
bench/ stand beside the program, and no program folder includes them. Prints each include
that runs the wrong way (file, line, include) and exits 1 when there is one."""
import pathlib
import re
import sys

RANK = {"base": 0, "platform": 1, "document": 2, "container": 2, "viewer": 3, "startup": 4}
BESIDE = {"tools", "tests", "fuzz", "bench"}
INCLUDE = re.compile(r'\s*#\s*include\s*"([^"]+)"')


def wrong_way(folder, included):
    top = included.split("/")[0]
    if top in BESIDE:
        return True
    if top not in RANK or top == folder:
        return False
    return RANK[top] >= RANK[folder]


def main(root):
    faults = []
    for folder in RANK:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp", ".c"):
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if match and wrong_way(folder, match.group(1)):
                    faults.append(f"{path.relative_to(root)}:{number}: includes {match.group(1)}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
