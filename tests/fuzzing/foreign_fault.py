#!/usr/bin/env python3
"""Tells from a sanitizer or libFuzzer report (standard input) whether the
failure lies inside a library of others (LIBRARY, a part of its file name such
as libhdf5): exit 0 when every stack of the report starts there; 1 when one
starts in our code, or the report holds no stack, or it ran out of memory
without the library holding most of it (it needs a look); 2 when the report
shows no failure at all (it did not happen again).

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
    r"memcpy\b|memmove\b|memset\b|strlen\b|strcpy\b|strncpy\b|__mem|__str|std::terminate|__cxa_|"
    r"__gxx_personality|_Unwind)")
# The C library's files (also as its sources, "string/../sysdeps/..."), the
# sanitizers' and libFuzzer's.
RUNTIME_FILES = ("libc.so", "libc-", "sysdeps/", "csu/", "ld-linux", "libclang_rt", "libstdc++", "libgcc_s",
                 "compiler-rt", "sanitizer_common", "/asan/", "/ubsan/", "/lsan/", "/fuzzer/")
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


def live_contexts(lines):
    """(bytes, stack) of each context of a live-heap profile."""
    size = None
    stack = []
    for line in lines + [""]:
        m = re.match(r"^(\d+) byte\(s\) \(\d+%\) in \d+ allocation", line)
        f = FRAME.match(line)
        if f and size is not None:
            stack.append(f.group(2))
            continue
        if size is not None and stack:
            yield size, stack
        size, stack = (int(m.group(1)), []) if m else (None, [])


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
    used = re.search(r"out-of-memory \(used: (\d+)Mb", report)
    if used:
        # The process outgrew its memory limit: the stacks shown are those of
        # what was live then, biggest first. They tell who took the memory
        # when those that start inside the library hold most of what it used.
        held = 0
        for size, stack in live_contexts(report.splitlines()):
            start = first_frame(stack)
            if start and library in start:
                held += size
        if held * 2 >= int(used.group(1)) << 20:
            return 0
        print("out of memory, not mostly held by " + library)
        return 1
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
