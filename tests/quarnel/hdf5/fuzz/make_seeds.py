#!/usr/bin/env python3
"""Makes the seeds of the hdf5_reader fuzz target (hdf5_reader/seeds): small
files of every kind the HDF5 readers meet, each under 64 KiB (the run's
-max_len):

  signal_*.h5     signal files `ondrel-cli generate` writes (float and int16)
  table_*.h5      tables `ondrel-cli convert` writes from CSV (numbers, texts
                  with missing values) and `ondrel-cli merge` writes (table
                  and nested layouts)
  any_layout.h5   an h5py file of groups, links, attributes and datasets of
                  many element types and shapes (compound, enumeration,
                  variable-length, fixed texts, null and scalar dataspaces,
                  chunked and filtered data, unwritten chunks)
  v73_*.mat       MATLAB version 7.3 files as h5py writes them (the 512-byte
                  MAT header in the user block, MATLAB_class attributes,
                  cells as references into #refs#, structures, empties,
                  sparse matrices)

usage: make_seeds.py ONDREL_CLI OUT_DIR   (the system python3, which has h5py)
"""
import os
import subprocess
import sys
import tempfile

import h5py
import numpy as np


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def ondrel_files(cli, work, out):
    run(cli, "generate", "sine", "--n", "48", "--fs", "8k", "--seed", "1", "--dest", os.path.join(out, "signal_float.h5"))
    run(cli, "generate", "square", "--n", "32", "--type", "fixed_point", "--seed", "1",
        "--dest", os.path.join(out, "signal_int16.h5"))
    src = os.path.join(work, "src")
    os.makedirs(src)
    tables = {
        "a": "x,y,label,when\n1,2.5,alpha,2024-01-01T00:00:00\n3,,,2024-01-02T12:00:00\n-7,1e300,\u00e9t\u00e9,\n",
        "b": "x,y,label,when\n5,6,beta,2024-03-01T00:00:00\n",
    }
    for name, text in tables.items():
        csv = os.path.join(work, name + ".csv")
        with open(csv, "w", encoding="utf-8") as f:
            f.write(text)
        run(cli, "convert", csv, "--to", "hdf5", "--dest", src, "--quiet")
    os.replace(os.path.join(src, "a.h5"), os.path.join(out, "table_csv.h5"))
    run(cli, "convert", os.path.join(work, "a.csv"), "--to", "hdf5", "--dest", src, "--quiet")
    run(cli, "merge", src, "--to", "hdf5", "--dest", os.path.join(out, "table_merged.h5"), "--quiet")
    run(cli, "merge", src, "--to", "hdf5", "--layout", "nested", "--dest", os.path.join(out, "table_nested.h5"),
        "--quiet")


def any_layout(path):
    with h5py.File(path, "w", libver="earliest") as f:
        f.attrs["description"] = b"any layout"
        f.attrs["n_samples"] = np.int64(4)
        f.attrs["names"] = np.array([b"a", b"bc"])
        f.attrs.create("vlen", ["x", "yz"], dtype=h5py.string_dtype())
        g = f.create_group("grp")
        g.attrs["scale"] = np.float32(0.5)
        g.create_dataset("x", data=np.arange(6, dtype=np.int32).reshape(2, 3))
        g.create_dataset("scalar", data=np.float64(2.5))
        g2 = f.create_group("grp2/deeper")
        g2.create_dataset("x", data=np.array([1, 2], dtype=">u2"))
        f.create_dataset("fixed", data=np.array([b"ab", b"c"], dtype="S3"))
        f.create_dataset("vtext", data=["one", "", "tr\u00e9s"], dtype=h5py.string_dtype())
        f.create_dataset("kind_string", data=np.array([b"p", b"q"])).attrs["kind"] = "string"
        d = f.create_dataset("times", data=np.array([0, 10**18], dtype=np.int64))
        d.attrs["units"] = "ns since 1970-01-01"
        f.create_dataset("when", data=np.int64(5)).attrs["kind"] = "datetime64[ns]"
        f.create_dataset("flags", data=np.array([True, False, True]))
        f.create_dataset("z", data=np.array([1 + 2j, -1j], dtype=np.complex64))
        rec = np.array([(1, 2.0), (3, 4.0)], dtype=[("i", "<i2"), ("f", "<f8")])
        f.create_dataset("records", data=rec)
        f.create_dataset("ragged", data=np.array([np.arange(2), np.arange(3)], dtype=object),
                         dtype=h5py.vlen_dtype(np.int16))
        f.create_dataset("nothing", data=h5py.Empty("f8"))
        f.create_dataset("chunked", data=np.linspace(0, 1, 64), chunks=(16,), compression="gzip", shuffle=True,
                         fletcher32=True)
        f.create_dataset("unwritten", shape=(40,), chunks=(8,), dtype=np.float32, fillvalue=np.float32(-1))
        f.create_dataset("empty", shape=(0, 3), dtype=np.int8)
        f.create_dataset("bits", data=np.array([1, 2], dtype=np.uint8).view(h5py.opaque_dtype("V1")))
        f["grp/again"] = f["grp"]  # a second hard link (a cycle)
        f["soft"] = h5py.SoftLink("/grp/x")
        f["dangling"] = h5py.SoftLink("/nowhere")
        f["elsewhere"] = h5py.ExternalLink("other.h5", "/x")
        r = f.create_dataset("refs", (2,), dtype=h5py.ref_dtype)
        r[0] = f["grp/x"].ref
        r[1] = f.ref


def mat_header(path):
    header = b"MATLAB 7.3 MAT-file, Platform: GLNXA64, Created on: Fri Jan  1 00:00:00 2027 HDF5 schema 1.00 ."
    block = header.ljust(116, b" ") + b"\x00" * 8 + b"\x00\x02" + b"IM"
    with open(path, "r+b") as f:
        f.write(block.ljust(128, b"\x00"))


def cls(obj, name, **extra):
    obj.attrs.create("MATLAB_class", np.bytes_(name))
    for k, v in extra.items():
        obj.attrs[k] = v
    return obj


def v73_files(out):
    p = os.path.join(out, "v73_values.mat")
    with h5py.File(p, "w", userblock_size=512, libver="earliest") as f:
        cls(f.create_dataset("m", data=np.arange(6, dtype=np.float64).reshape(2, 3)), "double")
        cls(f.create_dataset("fs", data=np.array([[48000.0]])), "double")
        cls(f.create_dataset("name", data=np.array([[ord(c)] for c in "sine"], dtype=np.uint16)), "char")
        cls(f.create_dataset("ok", data=np.array([[1, 0, 1]], dtype=np.uint8)), "logical")
        cls(f.create_dataset("n", data=np.array([[7]], dtype=np.int16)), "int16")
        cz = np.array([[(1.0, 2.0), (3.0, -1.0)]], dtype=[("real", "<f8"), ("imag", "<f8")])
        cls(f.create_dataset("z", data=cz), "double")
        cls(f.create_dataset("none", data=np.array([0, 0], dtype=np.uint64)), "double", MATLAB_empty=np.uint8(1))
        s = cls(f.create_group("s"), "struct")
        cls(s.create_dataset("a", data=np.array([[1.5]])), "double")
        t = cls(s.create_group("inner"), "struct")
        cls(t.create_dataset("b", data=np.array([[ord("x")]], dtype=np.uint16)), "char")
    mat_header(p)

    p = os.path.join(out, "v73_cells.mat")
    with h5py.File(p, "w", userblock_size=512, libver="earliest") as f:
        refs = f.create_group("#refs#")
        a = cls(refs.create_dataset("a", data=np.array([[1.0, 2.0]])), "double")
        b = cls(refs.create_dataset("b", data=np.array([[ord(c)] for c in "hi"], dtype=np.uint16)), "char")
        e = cls(refs.create_dataset("e", data=np.array([0, 0], dtype=np.uint64)), "double", MATLAB_empty=np.uint8(1))
        c = cls(f.create_dataset("c", (3, 1), dtype=h5py.ref_dtype), "cell")
        c[0, 0], c[1, 0], c[2, 0] = a.ref, b.ref, e.ref
        loop = cls(f.create_dataset("loop", (1, 1), dtype=h5py.ref_dtype), "cell")
        loop[0, 0] = loop.ref  # refers to itself
        null = cls(f.create_dataset("null", (1, 1), dtype=h5py.ref_dtype), "cell")
        sp = cls(f.create_group("sp"), "double", MATLAB_sparse=np.uint64(3))
        sp.create_dataset("data", data=np.array([1.0, 2.0]))
        sp.create_dataset("ir", data=np.array([0, 2], dtype=np.uint64))
        sp.create_dataset("jc", data=np.array([0, 1, 2], dtype=np.uint64))
        f.create_group("#subsystem#").create_dataset("MCOS", data=np.array([1, 2], dtype=np.uint32))
        fh = cls(f.create_group("fh"), "function_handle")
        fh.create_dataset("x", data=np.array([[1.0]]))
        del null
    mat_header(p)


def main():
    cli, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        ondrel_files(cli, work, out)
    any_layout(os.path.join(out, "any_layout.h5"))
    v73_files(out)
    for name in sorted(os.listdir(out)):
        size = os.path.getsize(os.path.join(out, name))
        assert size <= 65536, f"{name} is {size} bytes, more than the run's -max_len"
        print(f"{size:7d} {name}")


if __name__ == "__main__":
    main()
