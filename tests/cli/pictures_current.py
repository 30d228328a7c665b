#!/usr/bin/env python3
"""The manual's committed pictures match those the build paints.

Every picture the build paints must be committed under the same name and with
the same size, and no committed picture may be left over. Pixels are not
compared: text in the pictures is rendered with the machine's fonts, which
differ from machine to machine.

usage: pictures_current.py PAINTED_DIR COMMITTED_DIR
"""
import os
import struct
import sys


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise ValueError(f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])


def main():
    painted, committed = sys.argv[1], sys.argv[2]
    names = sorted(n for n in os.listdir(painted) if n.endswith(".png"))
    kept = sorted(n for n in os.listdir(committed) if n.endswith(".png"))
    problems = []
    for n in sorted(set(names) - set(kept)):
        problems.append(f"not committed: {n}")
    for n in sorted(set(kept) - set(names)):
        problems.append(f"no longer painted: {n}")
    for n in sorted(set(names) & set(kept)):
        a, b = png_size(os.path.join(painted, n)), png_size(os.path.join(committed, n))
        if a != b:
            problems.append(f"{n}: painted {a[0]}x{a[1]}, committed {b[0]}x{b[1]}")
    for p in problems:
        print(p)
    if problems:
        print("refresh the committed copies with the help_pictures target")
        return 1
    print(f"{len(names)} pictures current")
    return 0


if __name__ == "__main__":
    sys.exit(main())
