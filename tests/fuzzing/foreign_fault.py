#!/usr/bin/env python3
"""Tells from a sanitizer or libFuzzer report (standard input) whether the
failure lies inside a library of others (LIBRARY, a part of its file name such
as libhdf5): exit 0 when every stack of the report starts there, 1 when one
starts in our code or the report holds no stack (it needs a look), 2 when
the report shows no failure at all (it did not happen again).

A stack starts at its first frame outside the sanitizers' and libFuzzer's
own machinery, the C library and the allocation functions: the frame that
faulted, was interrupted or allocated. A read past a buffer that our code
allocated is ours, even when the library made it.

usage: foreign_fault.py LIBRARY < REPORT
"""
import re
import sys

FRAME = re.compile(r"^\s*#(\d+) 0x[0-9a-f]+ (?:in )?(.*)$")
# Frames that only carry the report or the allocation, never its cause.
MACHINERY = re.compile(
    r"^(__sanitizer|__asan|__lsan|__ubsan|__interceptor|__libc|__GI_|__restore_rt|__pthread|_start\b|"
    r"fuzzer::|StackTrace|malloc\b|calloc\b|realloc\b|free\b|posix_memalign\b|aligned_alloc\b|"
    r"memalign\b|strdup\b|strndup\b|operator new|operator delete|raise\b|abort\b|gsignal\b|pthread_kill\b|"
    r"memcpy\b|memmove\b|memset\b|strlen\b|strcpy\b|strncpy\b|std::__1::|std::terminate|__cxa_|"
    r"__gxx_personality|_Unwind)")
RUNTIME_FILES = ("libc.so", "libc-", "ld-linux", "libclang_rt", "libstdc++", "libgcc_s", "compiler-rt",
                 "sanitizer_common", "/asan/", "/ubsan/", "/lsan/", "/fuzzer/")
FAILURE = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer|UndefinedBehaviorSanitizer)|"
                     r"runtime error:|SUMMARY: \w+Sanitizer|==\d+== ERROR")


def stacks(lines):
    current = []
    for line in lines:
        m = FRAME.match(line)
        if m:
            if m.group(1) == "0" and current:
                yield current
                current = []
            current.append(m.group(2))
        elif current:
            yield current
            current = []
    if current:
        yield current


def first_frame(stack):
    for frame in stack:
        if MACHINERY.match(frame) or any(r in frame for r in RUNTIME_FILES):
            continue
        return frame
    return None


def main():
    library = sys.argv[1]
    report = sys.stdin.read()
    if not FAILURE.search(report):
        print("no failure in the report")
        return 2
    starts = [first_frame(s) for s in stacks(report.splitlines())]
    starts = [s for s in starts if s]
    if not starts:
        print("no stack in the report")
        return 1
    ours = [s for s in starts if library not in s]
    for s in ours:
        print("starts outside " + library + ": " + s)
    return 1 if ours else 0


if __name__ == "__main__":
    sys.exit(main())
