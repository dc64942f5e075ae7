// Every image export handed a record whose ScanMode and BitsPerPixel
// disagree, whose mode the mode table does not know, or whose rows are
// shorter than its mode and width need. First, mode and bits that disagree: a colour mode over one-byte pixels, a four-byte mode over
// three-byte pixels, a gray or black-and-white mode over wider pixels, a
// colour mode over bits. The pixels are laid out as the bits say and end
// where the record's rows end, at an unreadable page: an export that took
// the mode's pixel size would read past them and fault (with or without
// AddressSanitizer). Every export refuses such a record with the
// parameter code before it reads a byte: the frame's record check answers
// status -1008 (the bits are not the mode's); an export whose own check of
// the mode comes first keeps its status (colour only, mode not supported),
// and one that reports any bad record as illegal data keeps that.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "export_pages.h"
#include "export_table.h"
#include "guarded_bytes.h"

namespace {

using lvtest::ExportCall;
using lvtest::GuardedBytes;
using lvtest::ImageExport;
using lvtest::PageKind;

// A record of one page kind with its mode changed to one of other bits.
struct Disagreement {
    const char *name;
    PageKind page;
    uint8_t scanMode;
};

const Disagreement kDisagreements[] = {
    {"ColourModeOverOneBytePixels", PageKind::Gray, 4},
    {"FourByteModeOverThreeBytePixels", PageKind::Colour, 8},
    {"PadFirstModeOverThreeBytePixels", PageKind::Colour, 16},
    {"GrayModeOverThreeBytePixels", PageKind::Colour, 2},
    {"BilevelModeOverOneBytePixels", PageKind::Gray, 1},
    {"ColourModeOverBits", PageKind::Bilevel, 4},
    {"GrayModeOverBits", PageKind::Bilevel, 2},
};

struct Case {
    const ImageExport *op;
    const Disagreement *record;
};

struct Answer {
    long result = 0, status = 0;
};

// A page and an infrared plane of the page's size, each ending at an
// unreadable page, and an export called over them.
class GuardedInputs {
public:
    explicit GuardedInputs(const std::vector<uint8_t> &page)
        : page_(page), ir_(std::vector<uint8_t>(lvtest::kPageWidth * lvtest::kPageHeight, 200))
    {}
    bool mapped() const { return page_.data() != nullptr && ir_.data() != nullptr; }
    // What the export answers for ni; what it leaves in *pDes is freed.
    Answer call(const ImageExport &e, NIDATA ni) const
    {
        void *des = nullptr;
        Answer a;
        a.result = e.call(ExportCall{page_.data(), ir_.data(), &des, &ni, &a.status});
        FreeMemory(des);
        return a;
    }

private:
    const GuardedBytes page_, ir_;
};

// The statuses of a record refused for its mode or its bits (result -4003).
bool refusedForTheMode(long status)
{
    return status == SS_BITSUNSUPPORTED || status == SS_COLORONLY || status == SS_MODEUNSUPPORTED ||
           status == SS_ILLEGALDATA || status == SS_NODATA;
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const ImageExport &e : lvtest::kImageExports)
        for (const Disagreement &d : kDisagreements)
            cases.push_back({&e, &d});
    return cases;
}

class ModeAndBits : public ::testing::TestWithParam<Case> {};

TEST_P(ModeAndBits, DisagreeingRecordIsRefusedBeforeAByteIsRead)
{
    const ImageExport &e = *GetParam().op;
    const Disagreement &d = *GetParam().record;
    const GuardedInputs in(lvtest::exportPage(d.page));
    ASSERT_TRUE(in.mapped());
    NIDATA ni = lvtest::exportRecord(d.page);
    ni.InImage.ScanMode = d.scanMode;
    const Answer a = in.call(e, ni);
    EXPECT_EQ(a.result, ERR_BADVALUE) << e.name;
    if (!e.statusUnused)
        EXPECT_TRUE(refusedForTheMode(a.status)) << e.name << " " << a.status;
}

// A record that leaves its depth 0 has its mode's pixels: a colour mode
// over rows of one byte a pixel. Each export refuses it or reads no byte
// past its rows (the unreadable page after them faults otherwise), and
// answers with one of the library's codes (the blank-page detectors, which
// read by the mode, read past the rows before).
class DepthLeftToTheMode : public ::testing::TestWithParam<const ImageExport *> {};

TEST_P(DepthLeftToTheMode, RowsShortOfTheModeAreNotReadPast)
{
    const ImageExport &e = *GetParam();
    const GuardedInputs in(lvtest::exportPage(PageKind::Gray));
    ASSERT_TRUE(in.mapped());
    NIDATA ni = lvtest::exportRecord(PageKind::Gray);
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 0;
    EXPECT_GE(in.call(e, ni).result, ERR_ILLEGALINPUTBUFFER) << e.name;
}

// Modes the mode table has no row for, over a gray page at 8 bits: a
// colour bit beside another mode's (read three bytes a pixel through the
// low bits by some engines), a bit of no mode, two modes at once. The frame's
// record check refuses them (-4003 with -1006) before a byte is read; an
// export whose own mode check comes first keeps its status.
class UnknownMode : public ::testing::TestWithParam<const ImageExport *> {};

TEST_P(UnknownMode, IsRefusedBeforeAByteIsRead)
{
    const ImageExport &e = *GetParam();
    const GuardedInputs in(lvtest::exportPage(PageKind::Gray));
    ASSERT_TRUE(in.mapped());
    for (const uint8_t mode : {0x0C, 0x14, 0x24, 0x44, 0x20, 0x03}) {
        SCOPED_TRACE(int{mode});
        NIDATA ni = lvtest::exportRecord(PageKind::Gray);
        ni.InImage.ScanMode = mode;
        const Answer a = in.call(e, ni);
        EXPECT_EQ(a.result, ERR_BADVALUE) << e.name;
        if (!e.statusUnused)
            EXPECT_TRUE(refusedForTheMode(a.status)) << e.name << " " << a.status;
    }
}

// Rows shorter than the region's row by the mode or by the bits: a colour
// record at 32 bits over rows of three bytes a pixel, and every mode at its
// own bits with rows one byte short. The buffer holds exactly the rows the
// record lays out, before an unreadable page: the export refuses the record
// (-4007 with -1018 from the frame's record check, or its own earlier
// refusal of the depth) and reads nothing past the rows.
struct ShortRows {
    const char *name;
    uint8_t scanMode, bits;
    uint32_t bytesPerLine;
};

const ShortRows kShortRows[] = {
    {"ColourAt32BitsOverThreeByteRows", 4, 32, 3 * lvtest::kPageWidth},
    {"FourByteModeOverThreeByteRows", 8, 32, 3 * lvtest::kPageWidth},
    {"BilevelOneByteShort", 1, 1, (lvtest::kPageWidth + 7) / 8 - 1},
    {"GrayOneByteShort", 2, 8, lvtest::kPageWidth - 1},
    {"ColourOneByteShort", 4, 24, 3 * lvtest::kPageWidth - 1},
    {"PadAfterOneByteShort", 8, 32, 4 * lvtest::kPageWidth - 1},
    {"PadFirstOneByteShort", 16, 32, 4 * lvtest::kPageWidth - 1},
};

struct RowsCase {
    const ImageExport *op;
    const ShortRows *rows;
};

class RowsShortOfTheRecord : public ::testing::TestWithParam<RowsCase> {};

TEST_P(RowsShortOfTheRecord, AreRefusedAndNotReadPast)
{
    const ImageExport &e = *GetParam().op;
    const ShortRows &r = *GetParam().rows;
    std::vector<uint8_t> bytes(size_t{r.bytesPerLine} * lvtest::kPageHeight);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i % 251);
    const GuardedInputs in(bytes);
    ASSERT_TRUE(in.mapped());
    NIDATA ni = lvtest::exportRecord(r.bits == 1 ? PageKind::Bilevel : r.bits == 8 ? PageKind::Gray : PageKind::Colour);
    ni.InImage.ScanMode = r.scanMode;
    ni.InImage.BitsPerPixel = r.bits;
    ni.InImage.SamplePerPixel = r.bits / 8 > 1 ? 3 : 1;
    ni.InImage.BytesPerLine = r.bytesPerLine;
    const Answer a = in.call(e, ni);
    EXPECT_TRUE(a.result == ERR_ILLEGALINPUTBUFFER || a.result == ERR_BADVALUE || a.result == ERR_NOTSUPPORT)
        << e.name << " " << a.result;
    if (!e.statusUnused)
        EXPECT_TRUE(a.status == SS_ILLEGALINPUTBUFFER || a.status == SS_FUNCTIONUNSPPORTED ||
                    refusedForTheMode(a.status))
            << e.name << " " << a.status;
}

std::vector<RowsCase> rowsCases()
{
    std::vector<RowsCase> cases;
    for (const ImageExport &e : lvtest::kImageExports)
        for (const ShortRows &r : kShortRows)
            cases.push_back({&e, &r});
    return cases;
}

std::vector<const ImageExport *> everyExport()
{
    std::vector<const ImageExport *> all;
    for (const ImageExport &e : lvtest::kImageExports)
        all.push_back(&e);
    return all;
}

std::string caseName(const ::testing::TestParamInfo<Case> &info)
{
    return std::string(info.param.op->name) + "_" + info.param.record->name;
}

INSTANTIATE_TEST_SUITE_P(EveryExport, ModeAndBits, ::testing::ValuesIn(allCases()), caseName);
INSTANTIATE_TEST_SUITE_P(EveryExport, DepthLeftToTheMode, ::testing::ValuesIn(everyExport()),
                         [](const ::testing::TestParamInfo<const ImageExport *> &info) {
                             return std::string(info.param->name);
                         });
INSTANTIATE_TEST_SUITE_P(EveryExport, UnknownMode, ::testing::ValuesIn(everyExport()),
                         [](const ::testing::TestParamInfo<const ImageExport *> &info) {
                             return std::string(info.param->name);
                         });
INSTANTIATE_TEST_SUITE_P(EveryExport, RowsShortOfTheRecord, ::testing::ValuesIn(rowsCases()),
                         [](const ::testing::TestParamInfo<RowsCase> &info) {
                             return std::string(info.param.op->name) + "_" + info.param.rows->name;
                         });

} // namespace
