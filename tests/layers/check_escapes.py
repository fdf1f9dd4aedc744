#!/usr/bin/env python3
"""Every terminal byte sequence the program sends is spelled in one file pair,
platform/screen/terminal_bytes.h/.cpp: no other file of the program's folders or of
tools/ holds an escape (\\x1b, \\033, \\e, or the 8-bit CSI \\x9b) in its code. Comments may
name them. Prints each escape found elsewhere (file, line) and exits 1 when there is one."""
import pathlib
import re
import sys

FOLDERS = ["base", "platform", "document", "container", "viewer", "startup", "tools"]
VOCABULARY = {"platform/screen/terminal_bytes.h", "platform/screen/terminal_bytes.cpp"}
ESCAPE = re.compile(r'\\(x1[bB]|033|e(?![a-zA-Z0-9_])|x9[bB])')
COMMENT = re.compile(r'//.*$|/\*.*?\*/')


def code_of(line):
    """The line without its comments (a comment inside a string is rare enough here)."""
    return COMMENT.sub("", line)


def main(root):
    faults = []
    for folder in FOLDERS:
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp", ".c"):
                continue
            relative = path.relative_to(root).as_posix()
            if relative in VOCABULARY:
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                if ESCAPE.search(code_of(line)):
                    faults.append(f"{relative}:{number}: an escape outside terminal_bytes: {line.strip()}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
