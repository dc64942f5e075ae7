"""What the OpenCV sides of the benchmarks share: the request loop, and a
page's copy on huge pages.

serve(operations) reads operation names from standard input, times one run
of each on the calling thread (CPU time of the thread) and answers with its
milliseconds on a line of its own, -1 for an unknown name. "huge_page_kb
FILE" is answered, untimed, with huge_page_kb of the copy huge_page_copy
made of that file (its name without the folder), -1 when it made none;
"minor_faults", untimed, with the page faults the process has taken so far
that read nothing from a disk. Ends at the end of input.

huge_page_copy(path) and huge_page_kb(array): the page of a file placed as
bench_support.h's HugePageCopy places the benchmark's own copy, and how
much of it the kernel holds in huge pages.

keep_freed_memory(): freed memory of any size stays in the process, as
the library keeps its freed blocks from one page to the next (the system
allocator's heap up to 32 MB, its own kept blocks above): neither side's
time then counts the kernel handing out fresh pages.
"""
import ctypes
import mmap
import os
import re
import resource
import sys
import time

import numpy as np

HUGE_PAGE = 2 << 20
M_TRIM_THRESHOLD, M_MMAP_THRESHOLD = -1, -3


# The copies huge_page_copy made, by file name.
_copies = {}


def serve(operations):
    for line in sys.stdin:
        request = line.strip()
        if request.startswith("huge_page_kb "):
            copy = _copies.get(request[len("huge_page_kb "):])
            print(-1 if copy is None else huge_page_kb(copy), flush=True)
            continue
        if request == "minor_faults":
            print(resource.getrusage(resource.RUSAGE_SELF).ru_minflt, flush=True)
            continue
        work = operations.get(request)
        if work is None:
            print(-1, flush=True)
            continue
        start = time.thread_time()
        work()
        print("%.4f" % ((time.thread_time() - start) * 1000.0), flush=True)


def keep_freed_memory():
    libc = ctypes.CDLL("libc.so.6")
    libc.mallopt(M_MMAP_THRESHOLD, 1 << 30)
    libc.mallopt(M_TRIM_THRESHOLD, 1 << 30)


def huge_page_copy(path):
    """The bytes of the file as a uint8 array in a mapping of its own:
    private anonymous memory whose page-holding part starts on a 2 MB
    boundary and is advised for transparent huge pages before the file is
    read into it, with unadvised room after it."""
    size = os.path.getsize(path)
    rounded = -(-size // 4096) * 4096
    mapping = mmap.mmap(-1, rounded + 2 * HUGE_PAGE, flags=mmap.MAP_PRIVATE)
    start = ctypes.addressof(ctypes.c_char.from_buffer(mapping))
    offset = -start % HUGE_PAGE
    mapping.madvise(mmap.MADV_HUGEPAGE, offset, rounded)
    with open(path, "rb") as f, memoryview(mapping) as view:
        f.readinto(view[offset:offset + size])
    copy = np.frombuffer(mapping, np.uint8, size, offset)
    _copies[os.path.basename(path)] = copy
    return copy


def huge_page_kb(array):
    """kB of the array's mapping the kernel holds in huge pages now; -1
    when the system does not say."""
    at = array.ctypes.data
    inside = False
    with open("/proc/self/smaps") as smaps:
        for line in smaps:
            span = re.match(r"([0-9a-f]+)-([0-9a-f]+) ", line)
            if span:
                inside = int(span.group(1), 16) <= at < int(span.group(2), 16)
            elif inside and line.startswith("AnonHugePages:"):
                return int(line.split()[1])
    return -1
