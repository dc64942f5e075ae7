"""What the OpenCV sides of the benchmarks share: the request loop.

serve(operations) reads operation names from standard input, times one run
of each on the calling thread (CPU time of the thread) and answers with its
milliseconds on a line of its own, -1 for an unknown name. Ends at the end
of input.
"""
import sys
import time


def serve(operations):
    for line in sys.stdin:
        work = operations.get(line.strip())
        if work is None:
            print(-1, flush=True)
            continue
        start = time.thread_time()
        work()
        print("%.4f" % ((time.thread_time() - start) * 1000.0), flush=True)
