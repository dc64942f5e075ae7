// bench_against.h - a benchmark's pages through two builds of libLumivex
// in one process: the tree's library and an earlier one (`--against
// PATH`, a libLumivex.so built the same way), both loaded as a client
// loads them, called in turn call by call on the same inputs.
//
//   takeAgainst    takes `--against PATH` out of the arguments
//   AgainstSide    one call on one library: its exports, the part of the
//                  call that is timed, and the outputs it made
//   Against        the rounds of each case on both libraries, and the
//                  table: CPU time new/old, instructions new/old where
//                  the counters are readable, and whether the outputs are
//                  byte-identical (or where they differ)
//
// Notes:
//   1. Each round calls both libraries, the odd rounds the earlier one
//      first, so neither always runs after the other. The time is the
//      process's CPU time of the timed part (every thread the library
//      runs), the instructions those of user space in the same part.
//   2. The outputs are taken from the first round of each side and
//      compared byte by byte; the rounds after it only time.
//   3. It is a developer's tool: it prints figures and gives no verdict.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "bench_support.h"
#include "library_loader.h"
#include "lumivex/lumivex.h"

namespace bench {

/* The path after `--against`, removed from argv with its option so that a
 * benchmark reads its other arguments as it always did; empty when the
 * option is not there. A `--against` without a path ends the program. */
inline std::string takeAgainst(int &argc, char **argv)
{
    std::string path;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--against") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s: --against needs the path of a libLumivex.so\n", argv[0]);
                std::exit(2);
            }
            path = argv[++i];
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return path;
}

/* The user-space instructions of this process from open on (threads
 * started later included), when the kernel lets a process count them. */
class InstructionCounter {
public:
    InstructionCounter()
    {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        attr.inherit = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
        if (fd_ < 0)
            why_ = std::string("perf_event_open: ") + std::strerror(errno);
    }
    ~InstructionCounter()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    InstructionCounter(const InstructionCounter &) = delete;
    InstructionCounter &operator=(const InstructionCounter &) = delete;

    bool readable() const { return fd_ >= 0; }
    /* Why the counter is not readable; empty when it is. */
    const std::string &why() const { return why_; }

    /* The count so far; -1 when not readable. */
    int64_t now() const
    {
        uint64_t count = 0;
        if (fd_ < 0 || read(fd_, &count, sizeof count) != static_cast<ssize_t>(sizeof count))
            return -1;
        return static_cast<int64_t>(count);
    }

private:
    int fd_ = -1;
    std::string why_;
};

/* One call of a case on one library. The case's code looks up the exports
 * here, runs the library's work inside timed() (setting up inputs, freeing
 * outputs and the like stay outside), and hands what the library made to
 * output() and number(). */
class AgainstSide {
public:
    AgainstSide(const lvtest::Library &library, const InstructionCounter &counter, bool recording)
        : library_(library), counter_(counter), recording_(recording)
    {
    }

    const lvtest::Library &library() const { return library_; }

    /* An export of this side's library; a missing one ends the program
     * with its name (the case cannot be compared). */
    template <class Fn>
    Fn exportOf(const char *name) const
    {
        const Fn symbol = library_.symbol<Fn>(name);
        if (symbol == nullptr) {
            std::fprintf(stderr, "%s\n", library_.error().c_str());
            std::exit(1);
        }
        return symbol;
    }

    /* Runs the library's work, adding its CPU time and instructions to
     * this call's. */
    void timed(const std::function<void()> &work)
    {
        const int64_t instructions = counter_.now();
        const double start = processMilliseconds();
        work();
        milliseconds_ += processMilliseconds() - start;
        if (instructions >= 0)
            instructions_ += counter_.now() - instructions;
    }

    /* What the library made, under a name: kept in the first round only. */
    void output(const std::string &what, const void *data, size_t size)
    {
        if (!recording_)
            return;
        const auto *p = static_cast<const uint8_t *>(data);
        untimed([&] { outputs_.push_back({what, std::vector<uint8_t>(p, p + (p == nullptr ? 0 : size)), ""}); });
    }

    /* An image's rows (the padding after each is no one's output). */
    void rows(const std::string &what, const void *data, size_t rowBytes, size_t stride, size_t count)
    {
        if (!recording_ || data == nullptr)
            return output(what, nullptr, 0);
        untimed([&] {
            std::vector<uint8_t> packed(rowBytes * count);
            for (size_t r = 0; r < count; ++r)
                std::memcpy(packed.data() + r * rowBytes, static_cast<const uint8_t *>(data) + r * stride, rowBytes);
            outputs_.push_back({what, std::move(packed), ""});
        });
    }

    /* A result number (a status, a size, an angle), shown when it differs. */
    template <class T>
    void number(const std::string &what, T value)
    {
        if (!recording_)
            return;
        OutputHash bytes;
        bytes.number(value);
        const uint64_t key = bytes.value();
        std::vector<uint8_t> raw(reinterpret_cast<const uint8_t *>(&key), reinterpret_cast<const uint8_t *>(&key) + 8);
        outputs_.push_back({what, std::move(raw), std::to_string(value)});
    }

    struct Output {
        std::string what;
        std::vector<uint8_t> bytes;
        std::string shown; // a number's value; empty for bytes
    };
    const std::vector<Output> &outputs() const { return outputs_; }
    double milliseconds() const { return milliseconds_; }
    int64_t instructions() const { return counter_.readable() ? instructions_ : -1; }

private:
    const lvtest::Library &library_;
    const InstructionCounter &counter_;
    bool recording_;
    double milliseconds_ = 0;
    int64_t instructions_ = 0;
    std::vector<Output> outputs_;
};

/* Where a page export's output lies: rowBytes of pixels in each of
 * `rows` rows, `stride` apart. */
struct PageLayout {
    size_t rowBytes = 0, stride = 0, rows = 0;
};

/* The shape most page exports share: (source, &output, record, extra,
 * &status). */
using PageExport = long (*)(void *, void **, pLNIDATA, void *, long *);

/* One call of such an export on a side: the call alone is timed; its
 * result, status, the record as the call left it and the output's rows
 * (where `layout` places them from that record and the status) are the
 * outputs; the library's output, asked for with NULL, is freed with its
 * FreeMemory. */
inline void callPageExport(AgainstSide &side, const char *name, const void *source, NIDATA ni, void *extra,
                           const std::function<PageLayout(const NIDATA &, long)> &layout)
{
    const auto call = side.exportOf<PageExport>(name);
    void *out = nullptr;
    long status = 0, result = 0;
    side.timed([&] { result = call(const_cast<void *>(source), &out, &ni, extra, &status); });
    side.number("result", result);
    side.number("status", status);
    side.output("record", &ni, sizeof ni);
    if (result == 0 && out != nullptr) {
        const PageLayout at = layout(ni, status);
        side.rows("page", out, at.rowBytes, at.stride, at.rows);
    }
    side.exportOf<decltype(&FreeMemory)>("FreeMemory")(out);
}

/* How two calls' outputs compare, output by output under their names:
 * "identical", or those that differ and how (numbers: both values; bytes:
 * both sizes, or how many bytes differ, from which offset, and the largest
 * step; an output one side alone made). */
inline std::string outputsCompared(const std::vector<AgainstSide::Output> &newer,
                                   const std::vector<AgainstSide::Output> &older)
{
    const auto find = [](const std::vector<AgainstSide::Output> &outputs, const std::string &what) {
        return std::find_if(outputs.begin(), outputs.end(), [&](const AgainstSide::Output &o) { return o.what == what; });
    };
    std::string differences;
    const auto add = [&](const std::string &text) { differences += (differences.empty() ? "" : "; ") + text; };
    for (const AgainstSide::Output &a : newer) {
        const auto other = find(older, a.what);
        if (other == older.end()) {
            add(a.what + " new only");
            continue;
        }
        const AgainstSide::Output &b = *other;
        if (!a.shown.empty() || !b.shown.empty()) {
            if (a.bytes != b.bytes)
                add(a.what + " " + a.shown + " vs " + b.shown);
        } else if (a.bytes.size() != b.bytes.size()) {
            add(a.what + " " + std::to_string(a.bytes.size()) + " vs " + std::to_string(b.bytes.size()) + " bytes");
        } else {
            size_t count = 0, first = 0;
            int step = 0;
            for (size_t i = 0; i < a.bytes.size(); ++i)
                if (a.bytes[i] != b.bytes[i]) {
                    if (count++ == 0)
                        first = i;
                    step = std::max(step, std::abs(int(a.bytes[i]) - int(b.bytes[i])));
                }
            if (count > 0)
                add(a.what + " " + std::to_string(count) + " of " + std::to_string(a.bytes.size()) + " bytes from " +
                    std::to_string(first) + " (step <= " + std::to_string(step) + ")");
        }
    }
    for (const AgainstSide::Output &b : older)
        if (find(newer, b.what) == newer.end())
            add(b.what + " old only");
    return differences.empty() ? "identical" : "differ: " + differences;
}

/* The cases of one benchmark on the tree's library and the earlier one. */
class Against {
public:
    /* `older` is the earlier library's path; both are loaded now and
     * started as a client starts them. A library that does not load ends
     * the program. */
    Against(std::string benchmark, const std::string &older, int rounds,
            const std::string &newer = lvtest::kLumivexPath)
        : benchmark_(std::move(benchmark)), rounds_(std::max(1, rounds)), newer_(newer), older_(older)
    {
        for (const lvtest::Library *library : {&newer_, &older_}) {
            if (!library->loaded()) {
                std::fprintf(stderr, "%s\n", library->error().c_str());
                std::exit(1);
            }
            lvtest::initialise(*library);
        }
    }

    /* One case: `call` runs once per round on each library. A case of a
     * name given before (a set of pages) adds its rounds to that row. */
    void compare(const std::string &what, const std::function<void(AgainstSide &)> &call)
    {
        auto found = std::find_if(rows_.begin(), rows_.end(), [&](const Row &r) { return r.what == what; });
        if (found == rows_.end()) {
            rows_.push_back({what, {}, {}, {}, {}, 0, 0, ""});
            found = rows_.end() - 1;
        }
        Row &row = *found;
        std::vector<AgainstSide::Output> newerOutputs;
        for (int round = 0; round < rounds_; ++round)
            for (int k = 0; k < 2; ++k) {
                const bool newSide = (k == 0) == (round % 2 == 0);
                AgainstSide side(newSide ? newer_ : older_, counter_, round == 0);
                call(side);
                (newSide ? row.newMs : row.oldMs).push_back(side.milliseconds());
                (newSide ? row.newInstructions : row.oldInstructions).push_back(double(side.instructions()));
                if (round == 0 && newSide)
                    newerOutputs = side.outputs();
                else if (round == 0)
                    row.add(outputsCompared(newerOutputs, side.outputs()));
            }
    }

    /* The header: both libraries, the rounds, the counters and the load. */
    void printHeader() const
    {
        std::printf("against: %s new %s, old %s, %d rounds alternating call by call, CPU ms of the process;\n",
                    benchmark_.c_str(), newer_.path().c_str(), older_.path().c_str(), rounds_);
        std::printf("against: %s\n", counter_.readable()
                                         ? "instructions: user space, counted by perf_event_open"
                                         : ("instructions: not readable here (" + counter_.why() + ")").c_str());
        std::printf("against: ");
        printLoad();
    }

    /* The table, as Markdown: its head, then a row a case: the benchmark,
     * the case, the medians (lowest-highest) of new and old ms and of the
     * rounds' ratios, the instructions' ratio, and how the outputs
     * compare. */
    std::vector<std::string> table() const
    {
        std::vector<std::string> lines{
            "| benchmark | case | new ms | old ms | new/old time | new/old instructions | outputs |",
            "|---|---|---|---|---|---|---|"};
        for (const Row &row : rows_) {
            const Spread instructions = ratioOf(row.newInstructions, row.oldInstructions);
            std::string counted = "not readable here";
            if (instructions.known()) {
                char text[96];
                std::snprintf(text, sizeof text, "%.3f (%.1f / %.1f M)", instructions.median,
                              spreadOf(row.newInstructions).median / 1e6, spreadOf(row.oldInstructions).median / 1e6);
                counted = text;
            }
            lines.push_back("| " + benchmark_ + " | " + row.what + " | " + shown(spreadOf(row.newMs)) + " | " +
                            shown(spreadOf(row.oldMs)) + " | " + shown(ratioOf(row.newMs, row.oldMs), 3) + " | " +
                            counted + " | " + row.outputsShown() + " |");
        }
        return lines;
    }

    void print() const
    {
        printHeader();
        for (const std::string &line : table())
            std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

private:
    struct Row {
        std::string what;
        std::vector<double> newMs, oldMs, newInstructions, oldInstructions;
        int cases = 0, differing = 0;
        std::string firstDifference;

        void add(const std::string &compared)
        {
            ++cases;
            if (compared == "identical")
                return;
            if (differing++ == 0)
                firstDifference = compared;
        }
        /* "identical", or how the first case differs; of a set, how many
         * of its cases do. */
        std::string outputsShown() const
        {
            const std::string of = cases > 1 ? " (" + std::to_string(cases) + " cases)" : "";
            if (differing == 0)
                return "identical" + of;
            if (cases == 1)
                return firstDifference;
            return std::to_string(differing) + " of " + std::to_string(cases) + " cases differ, the first: " +
                   firstDifference;
        }
    };

    std::string benchmark_;
    int rounds_;
    lvtest::Library newer_, older_;
    InstructionCounter counter_;
    std::vector<Row> rows_;
};

} // namespace bench
