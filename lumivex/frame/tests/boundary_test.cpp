// What an image export's boundary answers for what its body throws: memory
// that ran out is the low-memory pair, any other exception the export's
// own failure pair, and a body that returns keeps its result and status.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <vector>

#include "frame/boundary.h"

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
        const long result = lv::guardedOperation("test", &status, long{ERR_UNKNOWN}, long{SS_PROCESSFAILED}, [&] {
            c.body();
            return 0L;
        });
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        // Without a status word only the result answers.
        EXPECT_EQ(lv::guardedOperation("test", nullptr, long{ERR_UNKNOWN}, long{SS_PROCESSFAILED},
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
    const long result = lv::guardedOperation("test", &status, long{ERR_EXCEPTION}, long{SS_EXCEPTION}, [&] {
        status = SS_ORIENTATION180;
        return long{ERR_FAIL};
    });
    EXPECT_EQ(result, ERR_FAIL);
    EXPECT_EQ(status, SS_ORIENTATION180);
}

} // namespace
