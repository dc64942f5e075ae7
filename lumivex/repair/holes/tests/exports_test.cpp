/*
 * exports_test.cpp - the punch-hole exports' checks, codes and record
 * handling, and allocation failures at every step: each refused block
 * ends the call with -4001, hands nothing out and leaks nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <vector>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "repair/holes/tests/hole_pages.h"

namespace {

using phrtest::Hole;
using phrtest::Shape;

// Exercises the punch-hole exports with spoiled arguments, unusual records and an allocator that
// refuses one chosen block, checking result, status and who owns the memory afterwards. This page
// with two round holes and the record from recordOf are the valid input, which a test then spoils
// in one respect. List ownership runs through all tests: a repair that returns 0 has released the
// record's lists, while after a refused or failed one the caller still has to release them. The
// refusing allocator is installed for the whole library, so it is held only around the call under
// test.
phrtest::Page smallPage()
{
    phrtest::PageDesign design{40, 100, 200, 1, {246, 246, 246}, {0, 0, 0}, {}};
    design.holes = {{Shape::Circle, 10, 30, 6, 6}, {Shape::Circle, 10, 70, 6, 6}};
    return phrtest::drawPage(design);
}

NIDATA recordOf(const phrtest::Page &p)
{
    NIDATA ni{};
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.Pixel = static_cast<uint32_t>(p.width);
    ni.InImage.Line = static_cast<uint32_t>(p.height);
    // The rows have no padding, so a value smaller by 1 is already too short for the page.
    ni.InImage.BytesPerLine = static_cast<uint32_t>(p.width);
    ni.InImage.XRes = ni.InImage.YRes = static_cast<uint16_t>(p.dpi);
    ni.InImage.BackgroundColor = 0;
    return ni;
}

/* A record with four lists of the library's allocator. */
PUNCHHOLEINFO allocatedRecord()
{
    PUNCHHOLEINFO r{};
    r.pSquareHole = static_cast<PUNCHHOLE_RECT *>(AllocateMemory(nullptr, 6144, LV_ALLOC_ZERO));
    r.pCircleHole = static_cast<PUNCHHOLE_RECT *>(AllocateMemory(nullptr, 6144, LV_ALLOC_ZERO));
    r.pEllipseHole = static_cast<PUNCHHOLE_RECT *>(AllocateMemory(nullptr, 6144, LV_ALLOC_ZERO));
    // Twice the size of the other lists, as each entry holds two rectangles. The counts stay 0, so
    // the record is valid and names no hole.
    r.pDoublePunchHole = static_cast<PUNCHHOLE_PAIR *>(AllocateMemory(nullptr, 12288, LV_ALLOC_ZERO));
    return r;
}

void release(PUNCHHOLEINFO &r)
{
    FreeMemory(r.pSquareHole);
    FreeMemory(r.pCircleHole);
    FreeMemory(r.pEllipseHole);
    FreeMemory(r.pDoublePunchHole);
    // Clearing the pointers lets the record be filled again or released twice without freeing a
    // block twice.
    r = PUNCHHOLEINFO{};
}

TEST(PunchHoleExports, RefuseMissingArgumentsAndWrongDepthsWithTheirCodes)
{
    phrtest::Page page = smallPage();
    void *des = nullptr;
    PUNCHHOLEINFO boxes{};
    NIDATA ni = recordOf(page);
    // Tested apart from the table, because without a status pointer there is only the result to
    // compare.
    EXPECT_EQ(PunchHoleRemoval(page.data(), &des, &ni, nullptr, nullptr), ERR_BADVALUE);
    struct Row {
        const char *what;
        // Takes references, so a row can change the record, the source pointer or the destination
        // pointer itself just before the call.
        void (*spoil)(NIDATA &, void *&src, void **&des);
        long result, status;
    };
    // Each row spoils one thing and expects the same result and status from all three exports.
    const Row rows[] = {
        {"pNi NULL", [](NIDATA &, void *&, void **&) {}, ERR_BADVALUE, SS_NULLPARAMETER},
        {"pSrc NULL", [](NIDATA &, void *&s, void **&) { s = nullptr; }, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
        {"pDes NULL", [](NIDATA &, void *&, void **&d) { d = nullptr; }, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
        {"ScanMode 1", [](NIDATA &n, void *&, void **&) { n.InImage.ScanMode = 1; }, ERR_BADVALUE, SS_MODEUNSUPPORTED},
        {"32 bits", [](NIDATA &n, void *&, void **&) { n.InImage.BitsPerPixel = 32; }, ERR_BADVALUE,
         SS_BITSUNSUPPORTED},
        {"colour mode on an 8-bit page", [](NIDATA &n, void *&, void **&) { n.InImage.ScanMode = 4; }, ERR_BADVALUE,
         SS_BITSUNSUPPORTED},
        {"four-byte mode on a 24-bit page",
         [](NIDATA &n, void *&, void **&) { n.InImage.ScanMode = 8, n.InImage.BitsPerPixel = 24; }, ERR_BADVALUE,
         SS_BITSUNSUPPORTED},
        {"rows shorter than the page", [](NIDATA &n, void *&, void **&) { n.InImage.BytesPerLine -= 1; }, ERR_BADVALUE,
         SS_ILLEGALDATA},
        {"no resolution", [](NIDATA &n, void *&, void **&) { n.InImage.XRes = 0; }, ERR_BADVALUE, SS_ILLEGALDATA},
        {"no lines", [](NIDATA &n, void *&, void **&) { n.InImage.Line = 0; }, ERR_BADVALUE, SS_ILLEGALDATA},
    };
    for (const Row &r : rows) {
        for (int op = 0; op < 3; ++op) {
            NIDATA rec = recordOf(page);
            void *src = page.data();
            void *out = nullptr;
            void **pDes = &out;
            r.spoil(rec, src, pDes);
            // The spoil functions receive the record by reference and cannot make its pointer
            // null, so this row is recognised by its name.
            NIDATA *pNi = std::string(r.what) == "pNi NULL" ? nullptr : &rec;
            long status = 1;
            long result = 0;
            // Only the repair is given this record, but a fresh one is made and released on each
            // pass so that the check below holds for every op.
            PUNCHHOLEINFO record = allocatedRecord();
            if (op == 0)
                result = PunchHoleRemoval(src, pDes, pNi, nullptr, &status);
            else if (op == 1)
                result = PunchHoleDetection(src, pDes, pNi, nullptr, &status, &boxes);
            else
                result = PunchHoleRepair(src, pDes, pNi, nullptr, &status, &record);
            EXPECT_EQ(result, r.result) << r.what << " op " << op;
            EXPECT_EQ(status, r.status) << r.what << " op " << op;
            // In the row with a null destination the call never learns of this variable, so it
            // stays null there too.
            EXPECT_EQ(out, nullptr) << r.what;
            EXPECT_TRUE(lv::isLibraryBlock(record.pCircleHole)) << r.what << ": a refused repair keeps the lists";
            release(record);
        }
    }
    // The same record went into the refused detection of each row, so one write by any of them
    // would show here.
    EXPECT_EQ(boxes.pCircleHole, nullptr) << "a refused detection leaves the record alone";
    FreeMemory(des);
}

TEST(PunchHoleExports, RepairConsumesTheRecordOnlyWhenItRepairs)
{
    phrtest::Page page = smallPage();
    NIDATA ni = recordOf(page);
    long status = 1;
    // A NULL list: -4005 with status -1015, the other lists stay.
    PUNCHHOLEINFO r = allocatedRecord();
    FreeMemory(r.pEllipseHole);
    // The freed pointer has to be cleared, both to make the null list under test and to keep
    // release from freeing it again.
    r.pEllipseHole = nullptr;
    void *out = nullptr;
    EXPECT_EQ(PunchHoleRepair(page.data(), &out, &ni, nullptr, &status, &r), ERR_FAIL);
    EXPECT_EQ(status, SS_PROCESSFAILED);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(lv::isLibraryBlock(r.pSquareHole));
    release(r);
    // More entries than a list holds: refused, nothing read past the list.
    r = allocatedRecord();
    // One entry above the capacity is the smallest count that must be refused.
    r.nCircleHole = PUNCHHOLE_LIST_CAPACITY + 1;
    EXPECT_EQ(PunchHoleRepair(page.data(), &out, &ni, nullptr, &status, &r), ERR_LOWMEMORY);
    EXPECT_EQ(status, SS_PROCESSFAILED);
    EXPECT_TRUE(lv::isLibraryBlock(r.pCircleHole));
    release(r);
    // A buffer of the caller's own, whose size the library cannot know: refused
    // untouched, the lists kept.
    r = allocatedRecord();
    // Filled with 1 so that a write by the refused call would show. The buffer is large enough for
    // the page; it is refused because it is not a block of the library.
    std::vector<uint8_t> buffer(page.pixels.size(), 1);
    void *mine = buffer.data();
    EXPECT_EQ(PunchHoleRepair(page.data(), &mine, &ni, nullptr, &status, &r), ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    EXPECT_EQ(mine, static_cast<void *>(buffer.data()));
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t v) { return v == 1; }));
    EXPECT_TRUE(lv::isLibraryBlock(r.pSquareHole));
    // No boxes: an exact copy into a small block of the library, grown to
    // the page; the lists released.
    PUNCHHOLEINFO seen = r;
    // Far too small for the page, so the repair has to grow it. The block may move, and the
    // pointer must be read again after the call.
    void *block = AllocateMemory(nullptr, 16, 0);
    EXPECT_EQ(PunchHoleRepair(page.data(), &block, &ni, nullptr, &status, &r), 0);
    EXPECT_EQ(status, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + page.pixels.size()),
              page.pixels);
    FreeMemory(block);
    EXPECT_FALSE(lv::isLibraryBlock(seen.pSquareHole));
    EXPECT_FALSE(lv::isLibraryBlock(seen.pDoublePunchHole));
    // Detection on an unpunched page: four allocated, empty lists.
    phrtest::Page plain = phrtest::drawPage({40, 100, 200, 1, {246, 246, 246}, {0, 0, 0}, {}});
    PUNCHHOLEINFO found{};
    void *unused = plain.data();
    EXPECT_EQ(PunchHoleDetection(plain.data(), &unused, &ni, nullptr, &status, &found), 0);
    // The lists exist even with counts of 0, so the caller has to free them in this case too.
    EXPECT_TRUE(found.pSquareHole && found.pCircleHole && found.pEllipseHole && found.pDoublePunchHole);
    EXPECT_EQ(found.nSquareHole + found.nCircleHole + found.nEllipseHole + found.nDoublePunchHole, 0);
    release(found);
}

/* Refuses the n-th block the library asks for, of any size. */
struct CountingRefusal {
    // The count is static because the allocator hooks are plain function pointers and have no
    // object to keep it in.
    static int &countdown()
    {
        static int n = 0;
        return n;
    }
    // With a start of 3, the third request brings the count to 0 and is refused; later requests
    // make it negative and succeed, so exactly one block fails.
    static void *allocate(size_t size) { return --countdown() == 0 ? nullptr : std::malloc(size); }
    static void release(void *block) { std::free(block); }
    static void *reallocate(void *block, size_t size)
    {
        // Shares the count with allocate, so growing a block is a step that can fail as well. As
        // with realloc, the old block stays valid after a null.
        return --countdown() == 0 ? nullptr : std::realloc(block, size);
    }
    static size_t usable(void *block, size_t, uint32_t) { return malloc_usable_size(block); }
    explicit CountingRefusal(int n)
    {
        // Set before the hooks are installed, so the first request is already counted correctly.
        countdown() = n;
        SetAllocFunctions(allocate, release, reallocate, usable);
    }
    ~CountingRefusal() { SetAllocFunctions(nullptr, nullptr, nullptr, nullptr); }
    // A count still above 0 means that the call made fewer than n requests and nothing was
    // refused.
    bool refused() const { return countdown() <= 0; }
};

TEST(PunchHoleExports, EveryAllocationFailureEndsCleanly)
{
    phrtest::Page page = smallPage();
    // The removal runs every step of the detection; the repair has its own.
    for (int op : {0, 2}) {
        int failures = 0;
        // Refuses the first block, then the second, and so on, until a call gets through without a
        // refusal; 200 only bounds the search.
        for (int n = 1; n < 200; ++n) {
            NIDATA ni = recordOf(page);
            long status = 1;
            void *out = nullptr;
            PUNCHHOLEINFO record{};
            if (op == 2) {
                void *unused = page.data();
                // Runs before the refusal is installed, so that its requests are not counted. Each
                // pass needs a new record, as a successful repair releases the lists.
                ASSERT_EQ(PunchHoleDetection(page.data(), &unused, &ni, nullptr, &status, &record), 0);
            }
            long result = 0;
            bool refused = false;
            {
                CountingRefusal refusal(n);
                if (op == 0)
                    result = PunchHoleRemoval(page.data(), &out, &ni, nullptr, &status);
                else if (op == 1)
                    result = PunchHoleDetection(page.data(), &out, &ni, nullptr, &status, &record);
                else
                    result = PunchHoleRepair(page.data(), &out, &ni, nullptr, &status, &record);
                // Read inside the block, whose end removes the hooks before the results are
                // checked and freed.
                refused = refusal.refused();
            }
            // The call made fewer than n requests, so it must have succeeded, and every step
            // before has been refused once.
            if (!refused) {
                EXPECT_EQ(result, 0) << "op " << op;
                FreeMemory(out);
                if (op == 1)
                    release(record);
                break;
            }
            if (result == 0) {
                // Only the repair's own work area may fail behind a 0: the
                // output is then the unrepaired copy.
                ASSERT_NE(out, nullptr) << "op " << op << " block " << n;
                // A 0 despite a refusal is accepted only with an output equal to the source byte
                // for byte.
                EXPECT_EQ(0, std::memcmp(out, page.data(), page.pixels.size())) << "op " << op << " block " << n;
            } else {
                ++failures;
                EXPECT_EQ(result, ERR_LOWMEMORY) << "op " << op << " block " << n;
                EXPECT_EQ(status, SS_PROCESSFAILED);
                EXPECT_EQ(out, nullptr) << "nothing handed out";
                if (op == 1)
                    EXPECT_EQ(record.pCircleHole, nullptr) << "a failed detection fills no record";
            }
            FreeMemory(out);
            // A failed repair leaves the lists with the caller; after a 0 they are gone, and
            // releasing them here would free them twice.
            if (op == 1 || (op == 2 && result != 0))
                release(record);
        }
        // Without this check the test would also pass if no refusal ever led to an error.
        EXPECT_GT(failures, 0) << "op " << op;
    }
}

} // namespace
