#!/usr/bin/env python3
"""Makes the two damaged HDF5 files of this folder from a file that
`ondrel-cli merge` writes (two CSV tables converted to HDF5, merged in the
table layout), by changing one byte of the global heap collection that holds
its variable-length strings:

  global_heap_crash.h5  the collection's length 4096 -> 256 (byte 1 of the
                        length field): libhdf5 1.10.8 reads the strings past
                        the collection it loaded and dies of a segmentation
                        fault (H5HG_read <- H5T__conv_vlen <- H5Dread)
  global_heap_hang.h5   the free-space object's size 3248 -> 3072 (byte 0 of
                        its size field): libhdf5 1.10.8 loops for ever while
                        it loads the collection

usage: make_damaged.py ONDREL_CLI OUT_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile


def merged_file(cli, work):
    src = os.path.join(work, "src")
    os.makedirs(src)
    for name, rows in (("a", "1,2\n3,4\n"), ("b", "5,6\n")):
        csv = os.path.join(work, name + ".csv")
        with open(csv, "w") as f:
            f.write("x,y\n" + rows)
        subprocess.run([cli, "convert", csv, "--to", "hdf5", "--dest", src, "--quiet"], check=True,
                       stdout=subprocess.DEVNULL)
    out = os.path.join(work, "merged.h5")
    subprocess.run([cli, "merge", src, "--to", "hdf5", "--dest", out, "--quiet"], check=True,
                   stdout=subprocess.DEVNULL)
    with open(out, "rb") as f:
        return bytearray(f.read())


def main():
    cli, out_dir = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        data = merged_file(cli, work)
    at = data.find(b"GCOL")
    assert at >= 0, "no global heap collection"
    length = struct.unpack_from("<Q", data, at + 8)[0]
    # Walk the heap objects to the free-space object (index 0).
    obj = at + 16
    while True:
        index = struct.unpack_from("<H", data, obj)[0]
        size = struct.unpack_from("<Q", data, obj + 8)[0]
        if index == 0:
            break
        obj += 16 + (size + 7) // 8 * 8
    crash = bytearray(data)
    crash[at + 9] = (length >> 12) & 0xFF  # 0x1000 -> 0x0100
    hang = bytearray(data)
    hang[obj + 8] = 0x00
    for name, content in (("global_heap_crash.h5", crash), ("global_heap_hang.h5", hang)):
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(content)


if __name__ == "__main__":
    main()
