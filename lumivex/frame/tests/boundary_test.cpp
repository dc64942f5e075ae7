// What an export's boundary answers for what its body throws: for an image
// export memory that ran out is the low-memory pair, any other exception
// the export's own failure pair; an export without a status word answers
// its one value; a body that returns keeps its result and status.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <vector>

#include "frame/boundary.h"
#include "test_support.h"

namespace {

struct ThrowCase {
    const char *name;
    void (*body)();
    long result, status;
};

const ThrowCase kThrowCases[] = {
    {"bad_alloc", [] { throw std::bad_alloc(); }, ERR_LOWMEMORY, SS_LOWMEMORY},
    {"vector past its limit",
     [] {
         std::vector<uint64_t> v;
         v.resize(v.max_size() + 1);
     },
     ERR_LOWMEMORY, SS_LOWMEMORY},
    {"runtime_error", [] { throw std::runtime_error("x"); }, ERR_UNKNOWN, SS_PROCESSFAILED},
    {"not an exception class", [] { throw 7; }, ERR_UNKNOWN, SS_PROCESSFAILED},
};

TEST(GuardedOperation, EachExceptionHasItsPair)
{
    for (const ThrowCase &c : kThrowCases) {
        long status = 1;
        const long result = lv::guarded("test", lv::operationAnswer(&status, ERR_UNKNOWN, SS_PROCESSFAILED), [&] {
            c.body();
            return 0L;
        });
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        // Without a status word only the result answers.
        EXPECT_EQ(lv::guarded("test", lv::operationAnswer(nullptr, ERR_UNKNOWN, SS_PROCESSFAILED),
                              [&] {
                                  c.body();
                                  return 0L;
                              }),
                  c.result)
            << c.name;
    }
}

TEST(GuardedOperation, ABodyThatReturnsKeepsItsAnswer)
{
    long status = 0;
    const long result = lv::guarded("test", lv::operationAnswer(&status, ERR_EXCEPTION, SS_EXCEPTION), [&] {
        status = SS_ORIENTATION180;
        return long{ERR_FAIL};
    });
    EXPECT_EQ(result, ERR_FAIL);
    EXPECT_EQ(status, SS_ORIENTATION180);
}

// An export without a status word answers its one value for every
// exception, memory that ran out included.
TEST(Guarded, AnExportWithoutStatusAnswersItsValue)
{
    for (const ThrowCase &c : kThrowCases) {
        EXPECT_EQ(lv::guarded("test", lv::fixedAnswer(7),
                              [&] {
                                  c.body();
                                  return 0L;
                              }),
                  7L)
            << c.name;
    }
    EXPECT_EQ(lv::guarded("test", lv::fixedAnswer(7), [] { return 3L; }), 3L);
}

// The text after the "[file:line] " of the last line of a log, with its
// newline and with the tick prefix of an entry line removed.
std::string lastLineText(const std::string &log)
{
    const size_t start = log.rfind('\n', log.size() >= 2 ? log.size() - 2 : 0);
    const std::string line = start == std::string::npos ? log : log.substr(start + 1);
    const size_t text = line.find("] ");
    return text == std::string::npos ? "<no [file:line]>" : line.substr(text + 2);
}

TEST(Guarded, AnExceptionLeavesOneLogLine)
{
    lvtest::LogCapture capture(3);
    lv::guarded("PlainExport", lv::fixedAnswer(0), []() -> long { throw std::runtime_error("x"); });
    EXPECT_EQ(lastLineText(capture.log()), "PlainExport Exception!!\n");
    lv::guarded("VoidExport", lv::fixedAnswer(0), [] { throw std::bad_alloc(); });
    EXPECT_EQ(lastLineText(capture.log()), "VoidExport Exception!!\n");
    long status = 0;
    lv::guarded("ImageExport", lv::operationAnswer(&status), []() -> long { throw std::bad_alloc(); });
    EXPECT_EQ(lastLineText(capture.log()), "ImageExport Exception!! Out: Msg=-4001, Status=-1012\n");
    lv::guarded("ImageExport", lv::operationAnswer(&status), []() -> long { throw 7; });
    EXPECT_EQ(lastLineText(capture.log()), "ImageExport Exception!! Out: Msg=-4004, Status=-1011\n");
}

} // namespace
