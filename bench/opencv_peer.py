"""What the OpenCV sides of the benchmarks share: the request loop, and a
page's copy on huge pages.

serve(operations) reads operation names from standard input, times one run
of each on the calling thread (CPU time of the thread) and answers with its
milliseconds on a line of its own, -1 for an unknown name. Ends at the end
of input.

huge_page_copy(path) and huge_page_kb(array): the page of a file placed as
bench_support.h's HugePageCopy places the benchmark's own copy, and how
much of it the kernel holds in huge pages.
"""
import ctypes
import mmap
import os
import re
import sys
import time

import numpy as np

HUGE_PAGE = 2 << 20


def serve(operations):
    for line in sys.stdin:
        work = operations.get(line.strip())
        if work is None:
            print(-1, flush=True)
            continue
        start = time.thread_time()
        work()
        print("%.4f" % ((time.thread_time() - start) * 1000.0), flush=True)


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
    return np.frombuffer(mapping, np.uint8, size, offset)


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
