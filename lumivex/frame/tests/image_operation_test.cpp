// The opening checks, region arithmetic and exit of image operations.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "frame/image_operation.h"
#include "frame/logger.h"
#include "test_support.h"

namespace {

// The fields not set here stay zero through the value initialisation, so the record asks for no
// AutoCrop and a test changes only what it is about.
NIDATA grayRegion(uint32_t pixel, uint32_t line, uint32_t bytesPerLine, uint16_t x = 0, uint16_t y = 0)
{
    NIDATA ni{};
    ni.Size = sizeof ni;
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.Pixel = pixel;
    ni.InImage.Line = line;
    ni.InImage.BytesPerLine = bytesPerLine;
    ni.InImage.x = x;
    ni.InImage.y = y;
    return ni;
}

// One call of checkCommon and its expected answer. The null flags replace an otherwise valid
// argument, so each row decides exactly which arguments are faulty.
struct CheckCase {
    const char *name;
    bool nullNi;
    uint32_t pixel, line, bytesPerLine;
    uint16_t x;
    bool nullSrc, nullDes, needsDes;
    long result, status;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const CheckCase &c, std::ostream *os) { *os << c.name; }

class CommonChecks : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CommonChecks, RefuseInTheFrameOrder)
{
    const CheckCase &c = GetParam();
    std::vector<uint8_t> source(4096);
    void *output = nullptr;
    NIDATA ni = grayRegion(c.pixel, c.line, c.bytesPerLine, c.x);
    lv::ImageOperation op("Interface.c", "TestOperation", nullptr);
    const lv::OpResult r = op.checkCommon(c.nullSrc ? nullptr : source.data(), c.nullDes ? nullptr : &output,
                                          c.nullNi ? nullptr : &ni, c.needsDes);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.status, c.status);
}

// Rows with more than one fault fix the order of the checks: null_ni also lacks source and output
// yet answers SS_NULLPARAMETER, and a zero line count is reported before a null source. For the
// stride, 16 pixels of 8 bits need 16 bytes, so 15 is refused; with x = 1 the row reaches 17 bytes
// and a stride of 16 is refused too. The case names become part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CommonChecks,
    ::testing::Values(
        CheckCase{"valid", false, 16, 4, 16, 0, false, false, true, 0, 0},
        CheckCase{"null_ni", true, 16, 4, 16, 0, true, true, true, ERR_BADVALUE, SS_NULLPARAMETER},
        CheckCase{"zero_pixel", false, 0, 4, 16, 0, false, false, true, ERR_BADVALUE, SS_ILLEGALDATA},
        CheckCase{"zero_line", false, 16, 0, 16, 0, false, false, true, ERR_BADVALUE, SS_ILLEGALDATA},
        CheckCase{"zero_line_before_null_source", false, 16, 0, 16, 0, true, false, true, ERR_BADVALUE, SS_ILLEGALDATA},
        CheckCase{"stride_below_row", false, 16, 4, 15, 0, false, false, true, ERR_ILLEGALINPUTBUFFER,
                  SS_ILLEGALINPUTBUFFER},
        CheckCase{"stride_below_row_with_offset", false, 16, 4, 16, 1, false, false, true, ERR_ILLEGALINPUTBUFFER,
                  SS_ILLEGALINPUTBUFFER},
        CheckCase{"null_source", false, 16, 4, 16, 0, true, false, true, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
        CheckCase{"null_output_needed", false, 16, 4, 16, 0, false, true, true, ERR_ILLEGALINPUTBUFFER,
                  SS_ILLEGALINPUTBUFFER},
        CheckCase{"null_output_not_needed", false, 16, 4, 16, 0, false, true, false, 0, 0}),
    [](const ::testing::TestParamInfo<CheckCase> &info) { return std::string(info.param.name); });

// The record check hands on what the AutoCrop word asks, for a record it
// passes and one it refuses, and checkCommon keeps it for the export.
TEST(RecordCheck, ReadsTheAutoCropWordWithTheBounds)
{
    for (const unsigned w : {0x00u, 0x05u, 0x19u, 0x81u, 0xFFu}) {
        SCOPED_TRACE(w);
        const auto word = uint8_t(w);
        NIDATA ni = grayRegion(16, 4, 16);
        ni.OutImage.AutoCrop = word;
        lv::CheckedRecord checked = lv::checkRecord(ni);
        EXPECT_FALSE(checked.bounds.failed());
        EXPECT_EQ(checked.autoCrop, lv::autoCropFlags(word));
        std::vector<uint8_t> source(64);
        void *output = nullptr;
        lv::ImageOperation op("Interface.c", "TestOperation", nullptr);
        // Until checkCommon has run, the operation holds default flags, so the comparison after
        // the call shows that the check filled them in.
        EXPECT_EQ(op.autoCrop(), lv::AutoCropFlags{});
        ASSERT_FALSE(op.checkCommon(source.data(), &output, &ni, true).failed());
        EXPECT_EQ(op.autoCrop(), lv::autoCropFlags(word));

        // This stride makes the same record fail. The expected codes come from checkRecordBounds
        // itself, so the test ties the two functions together without fixing which error is given.
        ni.InImage.BytesPerLine = 0x80000000u;
        checked = lv::checkRecord(ni);
        EXPECT_EQ(checked.bounds.result, lv::checkRecordBounds(ni.InImage).result);
        EXPECT_EQ(checked.bounds.status, lv::checkRecordBounds(ni.InImage).status);
        EXPECT_TRUE(checked.bounds.failed());
    }
}

TEST(Region, SizesAreSixtyFourBit)
{
    NIDATA ni = grayRegion(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, 0xFFFF);
    ni.InImage.BitsPerPixel = 32;
    // The row counts the pixels left of the region too: (4294967295 + 65535) * 4 = 17180131320
    // bytes, which 32 bits can't hold. The cast on the first operand makes the expected value
    // 64-bit as well.
    EXPECT_EQ(lv::packedRowBytes(ni.InImage), (uint64_t{0xFFFFFFFF} + 0xFFFF) * 4);
    EXPECT_EQ(lv::sourceBytes(ni.InImage),
              (uint64_t{0xFFFFFFFF} + 0xFFFF) * 4 + (uint64_t{0xFFFF} + 0xFFFFFFFF - 1) * 0xFFFFFFFF);
    // Without lines the size is zero, although the y offset of 65535 rows is still set.
    ni.InImage.Line = 0;
    EXPECT_EQ(lv::sourceBytes(ni.InImage), 0u);
}

TEST(Region, StartMovesWithTheOffset)
{
    std::vector<uint8_t> source(1000);
    // The stride is 40 in each row, so the start is y * 40 plus the bytes for x: at 24 bits x = 3
    // adds 9. At 1 bit x is rounded up to whole bytes, so 8 gives 1 and 9 gives 2.
    struct {
        uint8_t bits;
        uint16_t x, y;
        size_t offset;
    } rows[] = {{8, 0, 0, 0}, {8, 3, 2, 2 * 40 + 3}, {24, 3, 1, 40 + 9}, {1, 9, 0, 2}, {1, 8, 0, 1}};
    for (const auto &r : rows) {
        NIDATA ni = grayRegion(4, 4, 40, r.x, r.y);
        ni.InImage.BitsPerPixel = r.bits;
        EXPECT_EQ(lv::regionStart(source.data(), ni.InImage), source.data() + r.offset) << int(r.bits) << r.x;
    }
}

TEST(Region, OutputStridesByMode)
{
    // Rows are rounded up to whole bytes but not padded further: 10 pixels take 2 bytes at one bit
    // each and 30 at three bytes each. A mode without a row size, such as 3, gives 0.
    EXPECT_EQ(lv::modeRowBytes(1, 10), 2u);
    EXPECT_EQ(lv::modeRowBytes(2, 10), 10u);
    EXPECT_EQ(lv::modeRowBytes(4, 10), 30u);
    EXPECT_EQ(lv::modeRowBytes(8, 10), 40u);
    EXPECT_EQ(lv::modeRowBytes(3, 10), 0u);
    // The 0x80 bit is dropped from the mode.
    EXPECT_EQ(lv::lowMode(0x84), 4);
}

TEST(Probe, ReadsTheRegionsLastByteOfAReadOnlySource)
{
    const long page = sysconf(_SC_PAGESIZE);
    // The page is mapped for reading only, so a probe that wrote to the source would crash the
    // test.
    void *map = mmap(nullptr, static_cast<size_t>(page), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    lvtest::LogCapture capture(10);
    // 16 lines of 256 bytes end exactly at the page's last byte.
    NIDATA ni = grayRegion(256, static_cast<uint32_t>(page / 256), 256);
    void *output = nullptr;
    lv::ImageOperation op("Interface.c", "Probe", nullptr);
    EXPECT_FALSE(op.checkCommon(map, &output, &ni, true).failed());
    munmap(map, static_cast<size_t>(page));
    // The last byte lies at (lines - 1) * 256 + 255; for a page of 4096 bytes that is 15 * 256 +
    // 255 = 4095. The log is the only place where the probed position shows.
    EXPECT_NE(capture.log().find("at position=" + std::to_string(page - 1)), std::string::npos);
}

TEST(Exit, StatusOnlyThroughAGivenPointer)
{
    lvtest::LogCapture capture(1);
    long status = 0;
    lv::ImageOperation with("Interface.c", "WithStatus", &status);
    // finish returns the result and stores the status through the pointer given to the
    // constructor.
    EXPECT_EQ(with.finish(lv::OpResult{ERR_BADVALUE, SS_ILLEGALDATA}), ERR_BADVALUE);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    // With a null pointer the status has nowhere to go but the log, and the result is still
    // returned.
    lv::ImageOperation without("Interface.c", "WithoutStatus", nullptr);
    EXPECT_EQ(without.finish(lv::OpResult{ERR_LOWMEMORY, SS_LOWMEMORY}), ERR_LOWMEMORY);
    const std::string log = capture.log();
    // Only the start of the prefix is compared, so the text after the colon can change without
    // breaking the test.
    EXPECT_NE(log.find("[Interface.c:"), std::string::npos);
    EXPECT_NE(log.find("] WithStatus In\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] WithStatus Out: Msg=-4003, Status=-1007\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] WithoutStatus Out: Msg=-4001, Status=-1012\n"), std::string::npos) << log;
}

} // namespace
