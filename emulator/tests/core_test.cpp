// Tests of the emulated scanner's command-block state machine, driven with
// raw command blocks straight on the transport-free core.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "core/devicecore.h"
#include "hostbytes.h"

namespace mrz::emu::test {
namespace {

// Identity of a chart side from its first line at 100 dpi: cell k of the
// strip is 10 pixels wide.
int chartIdentityOf(const Bytes &side)
{
    int code = 0;
    for (int k = 0; k < 8; ++k) {
        if (side[5 + 10 * k] < 128)
            code |= 1 << k;
    }
    return code;
}

// The page format the emulator renders for a window.
PageFormat formatOf(const WindowSetup &w, PixelFormat pixels)
{
    PageFormat format;
    format.format = pixels;
    format.xRes = w.xRes;
    format.yRes = w.yRes;
    format.pixels = w.pixels;
    format.lines = w.lines;
    format.bytesPerLine = w.bitsPerPixel * w.pixels / 8;
    format.jpeg = w.compression != 0;
    if (w.quality)
        format.jpegQuality = w.quality;
    return format;
}

// A two-sided colour JPEG window whose chart sides code to different lengths.
WindowSetup duplexJpegWindow()
{
    WindowSetup w;
    w.scanMethod = 4;
    w.xRes = w.yRes = 150;
    w.pixels = 640;
    w.lines = 400;
    w.bitsPerPixel = 24;
    w.imageMode = 0x0080;
    w.compression = 3;
    w.variant = 1;
    return w;
}

class EmulatorCore : public ::testing::Test {
protected:
    DeviceConfig config;
    TraceLog log;
    std::unique_ptr<DeviceCore> core;
    // The core's clock: it stands still while a test reads and moves only
    // when the test moves it, so the feeder's waits are exact whatever the
    // machine's pace.
    FeedPacer::Clock::time_point clockAt{};

    void start()
    {
        config.clock = [this] { return clockAt; };
        core = std::make_unique<DeviceCore>(config, &log);
    }
    void arm(const std::string &text)
    {
        auto rule = parseFaultRule(text);
        ASSERT_TRUE(rule) << text;
        core->faults().arm(*rule);
    }
    // Reads one side to its end of page in blocks of `block` bytes.
    Bytes readSide(uint32_t block, Bytes *sense = nullptr)
    {
        Bytes side;
        for (int i = 0; i < 100000; ++i) {
            Exchange e = run(*core, readBlock(0, block), block);
            EXPECT_EQ(e.data.size(), block);
            if (e.status == 0) {
                side.insert(side.end(), e.data.begin(), e.data.end());
                continue;
            }
            EXPECT_EQ(e.status, 2);
            Bytes s = requestSense(*core);
            EXPECT_EQ(senseCode(s), 0x8004);
            side.insert(side.end(), e.data.begin(), e.data.begin() + be32(s, 9));
            if (sense)
                *sense = s;
            break;
        }
        return side;
    }
};

TEST_F(EmulatorCore, InquiryAnswersInTwoStepsWithItsOwnLength)
{
    start();
    Exchange head = run(*core, inquiryBlock(5), 5);
    ASSERT_EQ(head.status, 0);
    EXPECT_EQ(head.statusCtrl, kCtrl);
    ASSERT_EQ(head.data.size(), 5u);
    EXPECT_EQ(head.data[2], 2); // record version
    const uint16_t length = be16(head.data, 3);
    Exchange full = run(*core, inquiryBlock(length), length);
    ASSERT_EQ(full.status, 0);
    const Bytes &inq = full.data;
    ASSERT_EQ(inq.size(), length);
    EXPECT_EQ(be16(inq, 3), length);
    auto text = [&](size_t at) {
        size_t offset = be16(inq, at);
        EXPECT_LT(offset, inq.size());
        return std::string(reinterpret_cast<const char *>(&inq[offset]));
    };
    EXPECT_EQ(text(8), "MERROW");
    EXPECT_EQ(text(10), "Heron");
    EXPECT_EQ(text(12), "1.00");
    EXPECT_EQ(be16(inq, 16), 300);
    EXPECT_EQ(inq[125] & 0x80, 0x80); // extended table follows
    EXPECT_EQ(inq[125] & 0x04, 0x04); // wants the host's date and time
    EXPECT_EQ(inq[89] & 0x10, 0x10);  // NVRAM read at open
    EXPECT_EQ(inq[89] & 0x80, 0x80);  // power saving, its time an NVRAM item
    // Extended ability table: inside the record, its length word little-endian.
    const uint16_t table = be16(inq, 126);
    ASSERT_LE(table + 8u, inq.size());
    EXPECT_EQ(inq[table] | (inq[table + 1] << 8), 8);
    // Feeder resolution pairs: count, then (X, Y) big-endian, inside the record.
    const uint16_t pairs = be16(inq, 64);
    ASSERT_GT(pairs, 0);
    ASSERT_EQ(inq[pairs], 4);
    ASSERT_LE(pairs + 1u + 4 * 4, inq.size());
    EXPECT_EQ(be16(inq, pairs + 1 + 8), 300);
    EXPECT_EQ(be16(inq, pairs + 1 + 12), 600);
    // Halftone list: count byte then indexes, inside the record.
    const uint16_t halftones = be16(inq, 66);
    ASSERT_LT(halftones, inq.size());
    EXPECT_LE(halftones + 1u + inq[halftones], inq.size());
}

TEST_F(EmulatorCore, InquiryRecordFaultsReshapeTheRecord)
{
    struct Case {
        const char *fault;
        size_t field;
        bool beyondRecord;
    };
    const Case cases[] = {{"inq-text-offset", 8, true}, {"inq-table-offset", 126, true}};
    for (const Case &c : cases) {
        start();
        const uint16_t length = be16(run(*core, inquiryBlock(5), 5).data, 3);
        arm(c.fault);
        Bytes inq = run(*core, inquiryBlock(length), length).data;
        EXPECT_GE(be16(inq, c.field), length) << c.fault;
    }
    start();
    const uint16_t size = be16(run(*core, inquiryBlock(5), 5).data, 3);
    arm("inq-list-count");
    Bytes lists = run(*core, inquiryBlock(size), size).data;
    for (size_t field : {size_t{64}, size_t{66}}) {
        const uint16_t at = be16(lists, field);
        EXPECT_GT(at + 1u + lists[at], size) << field;
    }
    start();
    const uint16_t real = be16(run(*core, inquiryBlock(5), 5).data, 3);
    arm("inq-long");
    Exchange head = run(*core, inquiryBlock(5), 5);
    EXPECT_EQ(be16(head.data, 3), 2000);
    Exchange full = run(*core, inquiryBlock(1157), 1157);
    ASSERT_EQ(full.data.size(), 1157u);
    EXPECT_TRUE(std::all_of(full.data.begin() + real, full.data.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(EmulatorCore, ControlIdEchoFollowsTheDataType)
{
    start();
    ASSERT_TRUE(setWindow(*core, WindowSetup{}));
    struct Case {
        Bytes block;
        uint32_t length;
        bool echoed;
    };
    const Case cases[] = {
        {readBlock(0x0069, 5), 5, true},    // NVRAM
        {readBlock(0x00A0, 5), 5, true},    // lamp
        {readBlock(0x00B2, 7), 7, true},    // duplex information
        {readBlock(0x0060, 36), 36, true},  // calibration information
        {readBlock(0x0105, 6), 6, true},    // NVRAM tag 6
        {inquiryBlock(16, 1), 16, true},    // inquiry page 1: bytes 3-4 not zero
        {readBlock(0x009B, 64), 64, false}, // background lines
        {readBlock(0x009A, 16), 16, false}, // raw data
        {inquiryBlock(16, 0), 16, false},   // inquiry page 0
        {mediaCheckBlock(0, 5), 5, false},  // media check
        {readBlock(0x0000, 64), 64, false}, // image data
    };
    for (const Case &c : cases) {
        Exchange e = run(*core, c.block, c.length);
        ASSERT_EQ(e.data.size(), c.length);
        EXPECT_EQ(e.statusCtrl, kCtrl);
        EXPECT_EQ(be16(e.data, 0) == kCtrl, c.echoed) << toHex(c.block);
    }
}

TEST_F(EmulatorCore, ExchangeFaultsBreakTheEchoOrTheStatusByte)
{
    start();
    arm("ctrlid");
    Exchange wrongStatus = run(*core, readBlock(0x0069, 5), 5);
    EXPECT_NE(wrongStatus.statusCtrl, kCtrl);
    EXPECT_EQ(be16(wrongStatus.data, 0), kCtrl);
    arm("ctrlid-data");
    Exchange wrongData = run(*core, readBlock(0x0069, 5), 5);
    EXPECT_EQ(wrongData.statusCtrl, kCtrl);
    EXPECT_NE(be16(wrongData.data, 0), kCtrl);
    arm("status");
    Exchange badStatus = run(*core, commandBlock(0xE6));
    EXPECT_EQ(badStatus.status, 8);
    // Each fires once.
    Exchange after = run(*core, readBlock(0x0069, 5), 5);
    EXPECT_EQ(after.statusCtrl, kCtrl);
    EXPECT_EQ(be16(after.data, 0), kCtrl);
    EXPECT_EQ(after.status, 0);
}

TEST_F(EmulatorCore, SenseFaultsGiveCheckConditionAndTheirCode)
{
    struct Case {
        const char *fault;
        uint16_t code;
    };
    const Case cases[] = {{"jam", 0x8001},       {"cover", 0x8002},      {"nopaper", 0x8003},
                          {"multifeed", 0x8005}, {"sense:1505", 0x1505}, {"sense:9000", 0x9000}};
    for (const Case &c : cases) {
        start();
        arm(c.fault);
        Exchange e = run(*core, mediaCheckBlock(0, 5), 5);
        EXPECT_EQ(e.status, 2) << c.fault;
        EXPECT_EQ(e.data.size(), 5u);
        Bytes sense = requestSense(*core);
        ASSERT_EQ(sense.size(), 44u);
        EXPECT_EQ(sense[4], 0x70);
        EXPECT_EQ(senseCode(sense), c.code) << c.fault;
        // The condition is reported once; the next command is good again.
        EXPECT_EQ(senseCode(requestSense(*core)), 0);
        EXPECT_EQ(run(*core, mediaCheckBlock(0, 5), 5).status, 0);
    }
}

TEST_F(EmulatorCore, FaultTriggersPickTheirCommand)
{
    start();
    arm("cover@3");
    EXPECT_EQ(run(*core, commandBlock(0xE6)).status, 0); // 1
    EXPECT_EQ(run(*core, commandBlock(0xE6)).status, 0); // 2
    EXPECT_EQ(run(*core, commandBlock(0xE6)).status, 2); // 3
    EXPECT_EQ(senseCode(requestSense(*core)), 0x8002);
    // A bare sense fault passes over a request sense to the next command.
    arm("jam");
    EXPECT_EQ(run(*core, senseBlock(), 44).status, 0);
    EXPECT_EQ(run(*core, commandBlock(0xE6)).status, 2);
    EXPECT_EQ(senseCode(requestSense(*core)), 0x8001);
    arm("jam@op:E7");
    EXPECT_EQ(run(*core, commandBlock(0xE6)).status, 0);
    EXPECT_EQ(run(*core, commandBlock(0xE7)).status, 2);
    EXPECT_EQ(senseCode(requestSense(*core)), 0x8001);
    ASSERT_TRUE(setWindow(*core, WindowSetup{}));
    arm("multifeed@image");
    EXPECT_EQ(run(*core, readBlock(0x0069, 5), 5).status, 0);
    Exchange image = run(*core, readBlock(0, 100), 100);
    EXPECT_EQ(image.status, 2);
    EXPECT_EQ(senseCode(requestSense(*core)), 0x8005);
    // A multifeed on an image read leaves the data valid: the top rows of the
    // chart are its identity strip (sheet 0, front: all white).
    EXPECT_EQ(image.data[0], 255);
}

TEST_F(EmulatorCore, ImageReadEndsThePageBySense)
{
    start();
    WindowSetup w; // 100 x 50 gray at 100 dpi
    ASSERT_TRUE(setWindow(*core, w));
    Bytes sense;
    Bytes side = readSide(1024, &sense);
    EXPECT_EQ(side.size(), 5000u);
    EXPECT_EQ(be32(sense, 9), 5000u - 4 * 1024); // valid bytes of the last block
    EXPECT_EQ(be32(sense, 19), 100u);            // width
    EXPECT_EQ(be32(sense, 23), 50u);             // height
    EXPECT_EQ(be32(sense, 27), 5000u);           // size
    EXPECT_EQ(be32(sense, 33), 100u);            // bytes per line
}

// Sides are drawn as they are read: whatever the block size, the bytes and
// the end-of-page sense are those of the whole side drawn at once.
TEST_F(EmulatorCore, SidesReadInBlocksAreTheWholeRenderedSide)
{
    struct Case {
        const char *name;
        WindowSetup window;
        PixelFormat format;
    };
    auto window = [](uint16_t res, uint32_t pixels, uint32_t lines, uint32_t bits, uint32_t mode, uint8_t compression,
                     uint8_t quality) {
        WindowSetup w;
        w.xRes = w.yRes = res;
        w.pixels = pixels;
        w.lines = lines;
        w.bitsPerPixel = bits;
        w.imageMode = mode;
        w.compression = compression;
        w.variant = compression ? 1 : 0;
        w.quality = quality;
        return w;
    };
    const Case cases[] = {
        {"gray", window(100, 100, 50, 8, 0x0010, 0, 0), PixelFormat::Gray8},
        {"lineart", window(200, 856, 400, 1, 0x0001, 0, 0), PixelFormat::Lineart},
        {"colour open length", window(150, 1275, 0xFFFFFFFF, 24, 0x0080, 0, 0), PixelFormat::Colour24},
        {"gray JPEG", window(200, 1700, 600, 8, 0x0010, 3, 0), PixelFormat::Gray8},
        {"colour JPEG", window(150, 1275, 0xFFFFFFFF, 24, 0x0080, 3, 90), PixelFormat::Colour24},
    };
    for (const Case &c : cases) {
        const PageFormat format = formatOf(c.window, c.format);
        RenderedSide whole;
        ASSERT_TRUE(PageRenderer({}).render(format, 0, 0, 0, &whole)) << c.name;
        // An odd block size, and one that divides the side so that a block
        // ends exactly at the side's end.
        const uint32_t dividing = whole.bytes.size() % 5 == 0 ? static_cast<uint32_t>(whole.bytes.size() / 5) : 0;
        for (uint32_t block : {4099u, dividing}) {
            if (block == 0)
                continue;
            start();
            ASSERT_TRUE(setWindow(*core, c.window)) << c.name;
            Bytes sense;
            Bytes side = readSide(block, &sense);
            EXPECT_EQ(side, whole.bytes) << c.name << " block " << block;
            EXPECT_EQ(be32(sense, 23), whole.height) << c.name;
            EXPECT_EQ(be32(sense, 27), whole.bytes.size()) << c.name;
            EXPECT_EQ(be32(sense, 33), whole.bytesPerLine) << c.name;
            if (block == dividing) {
                EXPECT_EQ(be32(sense, 9), block) << c.name; // the fifth block is whole and ends the side
            }
        }
    }
}

// A short side ends after its first lines with an end of page that reports
// them; a side shorter than that, and JPEG sides, end as rendered.
TEST_F(EmulatorCore, ShortSidesEndAfterTheirFirstLines)
{
    struct Case {
        uint32_t shortLines;
        uint8_t compression;
        uint32_t lines; // expected height of the side
    };
    const Case cases[] = {{20, 0, 20}, {80, 0, 50}, {20, 3, 50}};
    for (const Case &c : cases) {
        config.shortSideLines = c.shortLines;
        start();
        WindowSetup w; // 100 x 50 gray
        w.compression = c.compression;
        w.variant = c.compression ? 1 : 0;
        ASSERT_TRUE(setWindow(*core, w));
        RenderedSide whole;
        ASSERT_TRUE(PageRenderer({}).render(formatOf(w, PixelFormat::Gray8), 0, 0, 0, &whole));
        Bytes sense;
        const Bytes side = readSide(1500, &sense);
        const Bytes want =
            c.compression ? whole.bytes : Bytes(whole.bytes.begin(), whole.bytes.begin() + 100 * c.lines);
        EXPECT_EQ(side, want) << c.shortLines;
        EXPECT_EQ(be32(sense, 23), c.compression ? whole.height : c.lines) << c.shortLines;
        EXPECT_EQ(be32(sense, 27), want.size()) << c.shortLines;
        // The sheet has ended: the next read takes the next sheet.
        if (!c.compression) {
            Exchange next = run(*core, readBlock(0, 100), 100);
            EXPECT_EQ(chartIdentityOf(next.data), 2) << c.shortLines;
        }
    }
}

// The first bytes of a large side are ready before the rest is drawn.
TEST_F(EmulatorCore, SideStreamDrawsOnlyWhatIsAskedFor)
{
    const PageRenderer renderer({});
    PageFormat gray; // US Letter at 600 dpi, open length
    gray.xRes = gray.yRes = 600;
    gray.pixels = 5100;
    gray.lines = 0xFFFFFFFF;
    SideStream stream;
    ASSERT_TRUE(renderer.open(gray, 0, 0, 0, &stream));
    EXPECT_EQ(stream.height, 6600u);
    ASSERT_TRUE(stream.produce(1000));
    EXPECT_EQ(stream.bytes().size(), 5100u); // one line
    EXPECT_FALSE(stream.complete());
    ASSERT_TRUE(stream.produce(5101));
    EXPECT_EQ(stream.bytes().size(), 10200u);

    PageFormat jpeg = gray;
    jpeg.format = PixelFormat::Colour24;
    jpeg.jpeg = true;
    SideStream coded;
    ASSERT_TRUE(renderer.open(jpeg, 0, 0, 0, &coded));
    ASSERT_TRUE(coded.produce(1));
    EXPECT_GE(coded.bytes().size(), 1u);
    EXPECT_LT(coded.bytes().size(), 64u * 1024); // a few lines' worth, not the page
    EXPECT_FALSE(coded.complete());
    EXPECT_EQ(Bytes(coded.bytes().begin(), coded.bytes().begin() + 2), (Bytes{0xFF, 0xD8}));
}

TEST_F(EmulatorCore, RawFormatsFollowTheWindow)
{
    struct Case {
        uint32_t imageMode;
        uint32_t bits;
        uint32_t pixels;
        size_t bytesPerLine;
    };
    // 8.5 inch wide at 100 dpi; lineart pads to whole bytes.
    const Case cases[] = {{0x0001, 1, 856, 107}, {0x0010, 8, 850, 850}, {0x0080, 24, 850, 2550}};
    for (const Case &c : cases) {
        start();
        WindowSetup w;
        w.imageMode = c.imageMode;
        w.bitsPerPixel = c.bits;
        w.pixels = c.pixels;
        ASSERT_TRUE(setWindow(*core, w));
        Bytes sense;
        Bytes side = readSide(65536, &sense);
        ASSERT_EQ(side.size(), c.bytesPerLine * 50) << c.imageMode;
        EXPECT_EQ(be32(sense, 33), c.bytesPerLine);
        // Row 30 at 100 dpi lies in the colour bars: the first bar is white,
        // the last black.
        const uint8_t *row = &side[30 * c.bytesPerLine];
        switch (c.bits) {
        case 1:
            EXPECT_EQ(row[0], 0x00);   // white: bits clear
            EXPECT_EQ(row[105], 0xFF); // black: bits set
            break;
        case 8:
            EXPECT_EQ(row[0], 255);
            EXPECT_EQ(row[849], 0);
            break;
        default:
            EXPECT_EQ(row[0], 255);
            EXPECT_EQ(row[849 * 3 + 2], 0);
            EXPECT_EQ(row[250 * 3], 0); // third bar, cyan: no red
            EXPECT_EQ(row[250 * 3 + 1], 255);
            break;
        }
    }
}

TEST_F(EmulatorCore, RefusedWindowsAndCommands)
{
    start();
    EXPECT_EQ(run(*core, readBlock(0, 64), 64).status, 2); // no window yet
    EXPECT_EQ(senseCode(requestSense(*core)), 0x2C02);
    WindowSetup w;
    w.xRes = 20;
    EXPECT_FALSE(setWindow(*core, w));
    EXPECT_EQ(senseCode(requestSense(*core)), 0x2600);
    Exchange unknown = run(*core, commandBlock(0x12));
    EXPECT_EQ(unknown.status, 2);
    Bytes sense = requestSense(*core);
    EXPECT_EQ(sense[5] & 0x0F, 5);
    EXPECT_EQ(senseCode(sense), 0x2000);
    EXPECT_EQ(run(*core, readBlock(0x7777, 8), 8).status, 2);
}

TEST_F(EmulatorCore, DuplexSidesComeInTheModesOrder)
{
    struct Case {
        uint8_t mode;
        uint8_t feederFlags;
        uint16_t endCode;       // how each side ends
        std::vector<bool> rear; // the side of each 1000-byte block
    };
    // Each side is 5000 bytes: 5 blocks of 1000, the fifth ends the side.
    const std::vector<bool> paired = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    const std::vector<bool> sequential = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1};
    const Case cases[] = {
        {0, 0, 0x8004, paired},     {7, 0, 0x8004, paired},        {4, 0, 0x8004, sequential},
        {5, 0, 0x8004, sequential}, {4, 0x0C, 0x8022, sequential}, // multifeed stops and ejects: end of file
        {6, 0, 0x8022, sequential},
    };
    for (const Case &c : cases) {
        config.duplexMode = c.mode;
        start();
        Exchange duplex = run(*core, readBlock(0x00B2, 7), 7);
        EXPECT_EQ(duplex.data[4], c.mode);
        WindowSetup w;
        w.scanMethod = 4;
        w.feederFlags = c.feederFlags;
        ASSERT_TRUE(setWindow(*core, w));
        std::vector<int> identities;
        std::vector<uint16_t> ends;
        bool seen[2] = {false, false};
        for (size_t i = 0; i < c.rear.size(); ++i) {
            Exchange e = run(*core, readBlock(0, 1000), 1000);
            if (e.status == 2)
                ends.push_back(senseCode(requestSense(*core)));
            // The first block of each side starts with the identity strip.
            if (!seen[c.rear[i]]) {
                seen[c.rear[i]] = true;
                identities.push_back(chartIdentityOf(e.data));
            }
        }
        EXPECT_EQ(ends, (std::vector<uint16_t>{c.endCode, c.endCode})) << int(c.mode);
        EXPECT_EQ(identities, (std::vector<int>{0, 1})) << int(c.mode);
        // The sheet has left the feeder: the next read takes the second sheet.
        Exchange next = run(*core, readBlock(0, 1000), 1000);
        EXPECT_EQ(chartIdentityOf(next.data), 2) << int(c.mode);
    }
}

// Paired blocks end both sides together: JPEG sides of different lengths
// are served as equal streams, the shorter one going on with zero bytes
// behind its end marker.
TEST_F(EmulatorCore, PairedBlocksEndJpegSidesOfDifferentLengthsTogether)
{
    config.duplexMode = 0;
    start();
    const WindowSetup w = duplexJpegWindow();
    ASSERT_TRUE(setWindow(*core, w));
    const PageFormat format = formatOf(w, PixelFormat::Colour24);
    RenderedSide want[2];
    for (int side = 0; side < 2; ++side)
        ASSERT_TRUE(PageRenderer({}).render(format, side, 0, side, &want[side]));
    ASSERT_NE(want[0].bytes.size(), want[1].bytes.size());

    constexpr uint32_t kBlock = 4099;
    Bytes got[2];
    uint32_t ends[2] = {0, 0}, valid[2] = {0, 0};
    for (uint32_t pair = 0; pair < 10000 && !(ends[0] && ends[1]); ++pair) {
        for (int side = 0; side < 2; ++side) {
            Exchange e = run(*core, readBlock(0, kBlock), kBlock);
            uint32_t n = kBlock;
            if (e.status == 2) {
                Bytes s = requestSense(*core);
                EXPECT_EQ(senseCode(s), 0x8004);
                n = be32(s, 9);
                ends[side] = pair + 1;
                valid[side] = n;
            }
            got[side].insert(got[side].end(), e.data.begin(), e.data.begin() + n);
        }
    }
    EXPECT_NE(ends[0], 0u);
    EXPECT_EQ(ends[0], ends[1]);
    EXPECT_EQ(valid[0], valid[1]);
    const size_t longer = std::max(want[0].bytes.size(), want[1].bytes.size());
    for (int side = 0; side < 2; ++side) {
        Bytes expected = want[side].bytes;
        expected.resize(longer, 0);
        EXPECT_EQ(got[side], expected) << "side " << side;
    }
}

// Both sides of a sheet read in mode 0 (paired blocks of a whole side).
void readBothSides(DeviceConfig config, Bytes *front, Bytes *rear)
{
    TraceLog log;
    config.duplexMode = 0;
    DeviceCore core(config, &log);
    WindowSetup w;
    w.scanMethod = 4;
    ASSERT_TRUE(setWindow(core, w));
    *front = run(core, readBlock(0, 5000), 5000).data;
    *rear = run(core, readBlock(0, 5000), 5000).data;
}

Bytes slice(const Bytes &b, size_t at, size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

TEST_F(EmulatorCore, InterleavedDuplexAlternatesUnitsOfBothSides)
{
    struct Case {
        uint8_t mode;
        size_t streamSize;  // both sides and the filler
        size_t lastRearAt;  // where the rear's last 200 bytes lie
        uint32_t lastValid; // image bytes of the last 3200-byte block
    };
    // 5000 bytes per side, units of 16 lines of 100 bytes: three whole
    // units and a last one of 200 bytes per side.
    const Case cases[] = {
        {1, 10000, 9800, 400}, {2, 10000, 9800, 400}, {3, 11400, 11200, 400}, // the rear part keeps its unit position
    };
    Bytes front, rear;
    readBothSides(config, &front, &rear);
    ASSERT_EQ(front.size(), 5000u);
    for (const Case &c : cases) {
        config.duplexMode = c.mode;
        start();
        Exchange duplex = run(*core, readBlock(0x00B2, 7), 7);
        EXPECT_EQ(duplex.data[4], c.mode);
        EXPECT_EQ(be16(duplex.data, 5), 16u); // unit in lines
        WindowSetup w;
        w.scanMethod = 4;
        ASSERT_TRUE(setWindow(*core, w));
        Bytes stream, sense;
        for (int i = 0; i < 10 && sense.empty(); ++i) {
            Exchange e = run(*core, readBlock(0, 3200), 3200);
            stream.insert(stream.end(), e.data.begin(), e.data.end());
            if (e.status == 2)
                sense = requestSense(*core);
        }
        // Mode 2 goes on with the second sheet's front (identity 2) in the
        // block that ended the first; the others start it with the next read.
        const Bytes next =
            c.mode == 2 ? slice(stream, 9600 + c.lastValid, 1000) : run(*core, readBlock(0, 3200), 3200).data;
        EXPECT_EQ(chartIdentityOf(next), 2) << int(c.mode);
        ASSERT_FALSE(sense.empty()) << int(c.mode);
        EXPECT_EQ(senseCode(sense), 0x8004);
        EXPECT_EQ(be32(sense, 9), c.lastValid) << int(c.mode);
        EXPECT_EQ(be32(sense, 27), 5000u); // one side's size
        stream.resize(c.streamSize);
        for (size_t u = 0; u < 3; ++u) {
            EXPECT_EQ(slice(stream, 3200 * u, 1600), slice(front, 1600 * u, 1600)) << int(c.mode) << " unit " << u;
            EXPECT_EQ(slice(stream, 3200 * u + 1600, 1600), slice(rear, 1600 * u, 1600)) << int(c.mode);
        }
        EXPECT_EQ(slice(stream, 9600, 200), slice(front, 4800, 200)) << int(c.mode);
        EXPECT_EQ(slice(stream, c.lastRearAt, 200), slice(rear, 4800, 200)) << int(c.mode);
        if (c.mode == 3) {
            EXPECT_EQ(slice(stream, 9800, 1400), Bytes(1400, 0)); // filler
        }
    }
}

// JPEG sides differ in length: in one stream the shorter goes on with zero
// bytes behind its end marker, and the stream is taken from the sides as it
// is read. Model: both rendered sides padded to the longer, then units of
// front and rear in turn, in mode 3 the last rear part at its unit position.
TEST_F(EmulatorCore, InterleavedJpegSidesOfDifferentLengthsAreOneStream)
{
    const WindowSetup w = duplexJpegWindow();
    const PageFormat format = formatOf(w, PixelFormat::Colour24);
    Bytes side[2];
    for (int s = 0; s < 2; ++s) {
        RenderedSide r;
        ASSERT_TRUE(PageRenderer({}).render(format, s, 0, s, &r));
        side[s] = r.bytes;
    }
    ASSERT_NE(side[0].size(), side[1].size());
    const size_t frontSize = side[0].size();
    const size_t n = std::max(side[0].size(), side[1].size());
    side[0].resize(n, 0);
    side[1].resize(n, 0);
    const size_t unit = 16 * 640 * 3;
    ASSERT_NE(n % unit, 0u);

    for (const uint8_t mode : {1, 2, 3}) {
        SCOPED_TRACE(int(mode));
        Bytes want;
        size_t fillerBegin = 0, fillerEnd = 0;
        for (size_t at = 0; at < n; at += unit) {
            const size_t part = std::min(unit, n - at);
            want.insert(want.end(), side[0].begin() + at, side[0].begin() + at + part);
            if (part < unit && mode == 3) {
                fillerBegin = want.size();
                want.resize(want.size() + unit - part, 0);
                fillerEnd = want.size();
            }
            want.insert(want.end(), side[1].begin() + at, side[1].begin() + at + part);
        }
        config.duplexMode = mode;
        config.pages = 1;
        start();
        ASSERT_TRUE(setWindow(*core, w));
        constexpr uint32_t kBlock = 4099;
        Bytes got, sense;
        for (int i = 0; i < 10000 && sense.empty(); ++i) {
            Exchange e = run(*core, readBlock(0, kBlock), kBlock);
            ASSERT_EQ(e.data.size(), kBlock);
            got.insert(got.end(), e.data.begin(), e.data.end());
            if (e.status == 2)
                sense = requestSense(*core);
        }
        ASSERT_FALSE(sense.empty());
        EXPECT_EQ(senseCode(sense), 0x8004);
        // The last block's valid count leaves out the filler in that block.
        const size_t lastAt = got.size() - kBlock;
        const size_t fillerHere = fillerEnd > lastAt ? fillerEnd - std::max(lastAt, fillerBegin) : 0;
        EXPECT_EQ(be32(sense, 9), want.size() - lastAt - fillerHere);
        EXPECT_EQ(be32(sense, 27), frontSize);
        got.resize(want.size());
        EXPECT_TRUE(got == want) << "stream of " << want.size() << " bytes differs";
    }
}

TEST_F(EmulatorCore, InterleavedModeTwoStartsTheNextSheetInTheEndingBlock)
{
    config.duplexMode = 2;
    config.pages = 2;
    start();
    WindowSetup w;
    w.scanMethod = 4;
    ASSERT_TRUE(setWindow(*core, w));
    Exchange e;
    for (int i = 0; i < 3; ++i) // 10000 bytes: blocks of 4000, 4000, 2000
        e = run(*core, readBlock(0, 4000), 4000);
    ASSERT_EQ(e.status, 2);
    EXPECT_EQ(be32(requestSense(*core), 9), 2000u);
    // The release that ends the first sheet keeps the second, which the
    // block already began: its front (identity 2) follows the end.
    EXPECT_EQ(chartIdentityOf(slice(e.data, 2000, 1600)), 2);
    EXPECT_EQ(run(*core, commandBlock(0xE7)).status, 0);
    // The rest of the second sheet, 8000 bytes, ends its page; the feeder
    // is empty then, so nothing follows in that block.
    EXPECT_EQ(run(*core, readBlock(0, 4000), 4000).status, 0);
    Exchange last = run(*core, readBlock(0, 6000), 6000);
    ASSERT_EQ(last.status, 2);
    EXPECT_EQ(be32(requestSense(*core), 9), 4000u);
    EXPECT_EQ(slice(last.data, 4000, 2000), Bytes(2000, 0));
}

// EOF flow: a raw simplex side of 50 lines in images of 20 lines. Each
// image but the last ends its read with an end of file reporting the bytes
// up to the image's end and its 20 lines; the side goes on in the next
// read and ends with an end of page, or (--eof-last) with an end of file
// that reports the last image's 10 lines. Together the reads hold the side.
TEST_F(EmulatorCore, EofLinesSplitASimplexSideIntoImages)
{
    start();
    ASSERT_TRUE(setWindow(*core, WindowSetup{}));
    const Bytes whole = readSide(5000);
    ASSERT_EQ(whole.size(), 5000u);
    ASSERT_EQ(run(*core, commandBlock(0xE7)).status, 0);

    struct Step {
        int status;
        uint16_t sense;
        uint32_t valid, height;
    };
    for (const bool eofLast : {false, true}) {
        config.eofLines = 20;
        config.eofLast = eofLast;
        start();
        ASSERT_TRUE(setWindow(*core, WindowSetup{}));
        const Step last = eofLast ? Step{2, 0x8022, 1000, 10} : Step{2, 0x8004, 1000, 50};
        const std::vector<Step> expected = {
            {0, 0, 1500, 0}, {2, 0x8022, 500, 20}, {0, 0, 1500, 0}, {2, 0x8022, 500, 20}, last};
        Bytes side;
        for (const Step &want : expected) {
            Exchange e = run(*core, readBlock(0, 1500), 1500);
            ASSERT_EQ(e.status, want.status) << eofLast << " " << side.size();
            uint32_t valid = 1500;
            if (e.status == 2) {
                const Bytes sense = requestSense(*core);
                EXPECT_EQ(senseCode(sense), want.sense) << eofLast;
                EXPECT_EQ(be32(sense, 23), want.height) << eofLast;
                valid = be32(sense, 9);
            }
            EXPECT_EQ(valid, want.valid) << eofLast;
            side.insert(side.end(), e.data.begin(), e.data.begin() + std::min<size_t>(valid, e.data.size()));
        }
        EXPECT_EQ(side, whole) << eofLast;
    }
}

// Continuous scan: with the option and a continuous window, the block that
// ends a sheet goes on with the next sheet's first bytes, and a release
// then keeps that sheet; without either the rest of the block is zero. The
// sheets' bytes read this way are the sheets read one by one.
TEST_F(EmulatorCore, ContinuousScanStartsTheNextSheetInTheEndingBlock)
{
    config.pages = 2;
    start();
    ASSERT_TRUE(setWindow(*core, WindowSetup{}));
    const Bytes first = readSide(5000);
    ASSERT_EQ(run(*core, commandBlock(0xE7)).status, 0);
    const Bytes second = readSide(5000);
    ASSERT_EQ(first.size(), 5000u);
    ASSERT_EQ(second.size(), 5000u);
    ASSERT_NE(first, second);

    struct Case {
        bool option;
        uint8_t feederFlags;
        bool carries;
    };
    for (const Case c : {Case{true, 0x01, true}, Case{false, 0x01, false}, Case{true, 0x00, false}}) {
        config.continuous = c.option;
        start();
        WindowSetup w;
        w.feederFlags = c.feederFlags;
        ASSERT_TRUE(setWindow(*core, w));
        ASSERT_EQ(run(*core, readBlock(0, 3000), 3000).status, 0);
        Exchange e = run(*core, readBlock(0, 3000), 3000); // ends the first sheet after 2000 bytes
        ASSERT_EQ(e.status, 2) << c.option;
        EXPECT_EQ(be32(requestSense(*core), 9), 2000u);
        EXPECT_EQ(slice(e.data, 0, 2000), slice(first, 3000, 2000));
        EXPECT_EQ(run(*core, commandBlock(0xE7)).status, 0);
        const Bytes rest = slice(e.data, 2000, 1000);
        Bytes stream = c.carries ? rest : Bytes{};
        if (!c.carries) {
            EXPECT_EQ(rest, Bytes(1000, 0)) << c.option << int(c.feederFlags);
        }
        for (int i = 0; i < 4 && stream.size() < 5000; ++i) {
            Exchange r = run(*core, readBlock(0, 2000), 2000);
            uint32_t valid = 2000;
            if (r.status == 2)
                valid = be32(requestSense(*core), 9);
            stream.insert(stream.end(), r.data.begin(), r.data.begin() + valid);
            if (r.status == 2)
                break;
        }
        EXPECT_EQ(stream, second) << c.option << int(c.feederFlags);
    }
}

TEST_F(EmulatorCore, SequentialDuplexSheetStaysForItsRearPage)
{
    config.duplexMode = 4;
    start();
    WindowSetup w;
    w.scanMethod = 4;
    ASSERT_TRUE(setWindow(*core, w));
    EXPECT_EQ(readSide(5000).size(), 5000u);
    EXPECT_EQ(run(*core, commandBlock(0xE7)).status, 0); // release after the front page
    Exchange rear = run(*core, readBlock(0, 1000), 1000);
    EXPECT_EQ(chartIdentityOf(rear.data), 1); // sheet 0, rear
}

TEST_F(EmulatorCore, FeederRunsOutAfterThePageCount)
{
    config.pages = 2;
    start();
    ASSERT_TRUE(setWindow(*core, WindowSetup{}));
    for (int sheet = 0; sheet < 2; ++sheet) {
        Exchange media = run(*core, mediaCheckBlock(0, 5), 5);
        EXPECT_EQ(media.data[4] & 1, 1);
        EXPECT_EQ(readSide(5000).size(), 5000u);
        EXPECT_EQ(run(*core, commandBlock(0xE7)).status, 0);
    }
    EXPECT_EQ(run(*core, mediaCheckBlock(0, 5), 5).data[4] & 1, 0);
    EXPECT_EQ(run(*core, readBlock(0, 64), 64).status, 2);
    EXPECT_EQ(senseCode(requestSense(*core)), 0x8003);
}

// Picks are spaced by the feed rate: a sheet asked for sooner waits for its
// turn, one asked for later is picked at once.
TEST_F(EmulatorCore, FeedPacerSpacesPicksByTheRate)
{
    using namespace std::chrono_literals;
    const FeedPacer::Clock::time_point t0{};
    struct Case {
        uint32_t rate;
        std::vector<std::chrono::milliseconds> asks; // since t0
        std::vector<uint32_t> waits;
    };
    const Case cases[] = {
        {60, {0ms, 0ms, 0ms}, {0, 1000, 2000}},
        {120, {0ms, 100ms, 2000ms, 2100ms}, {0, 400, 0, 400}},
        {60, {0ms, 1500ms, 1600ms}, {0, 0, 900}},
        {0, {0ms, 0ms}, {0, 0}},
        {7, {0ms, 0ms}, {0, 8572}}, // 60/7 s, rounded up
    };
    for (const Case &c : cases) {
        FeedPacer pacer(c.rate);
        for (size_t i = 0; i < c.asks.size(); ++i)
            EXPECT_EQ(pacer.pick(t0 + c.asks[i]), c.waits[i]) << "rate " << c.rate << " pick " << i;
    }
    // A pick that did not happen does not delay the next one.
    FeedPacer pacer(60);
    pacer.pick(t0);
    EXPECT_EQ(pacer.pick(t0 + 200ms), 800u);
    pacer.unpick();
    EXPECT_EQ(pacer.pick(t0 + 300ms), 700u);
}

// The read that picks a sheet holds its answer until the sheet's turn; the
// flatbed's document is no pick.
TEST_F(EmulatorCore, SheetPickWaitsForTheFeedRate)
{
    for (uint32_t rate : {60u, 120u}) {
        config.pages = 3;
        config.feedRate = rate;
        start();
        ASSERT_TRUE(setWindow(*core, WindowSetup{}));
        std::vector<uint32_t> waits;
        for (int sheet = 0; sheet < 3; ++sheet) {
            Exchange first = run(*core, readBlock(0, 64), 64);
            ASSERT_EQ(first.status, 0);
            waits.push_back(first.delayMs);
            readSide(5000);
            EXPECT_EQ(run(*core, commandBlock(0xE7)).status, 0);
        }
        // Read back to back (the clock stands still), each further sheet
        // waits one more pick interval.
        EXPECT_EQ(waits, (std::vector<uint32_t>{0, 60000 / rate, 2 * 60000 / rate})) << rate;
    }
    config.feedRate = 60;
    config.flatbed = true;
    start();
    WindowSetup glass;
    glass.scanMethod = 0;
    ASSERT_TRUE(setWindow(*core, glass));
    for (int scan = 0; scan < 2; ++scan) {
        Exchange first = run(*core, readBlock(0, 64), 64);
        EXPECT_EQ(first.delayMs, 0u);
        readSide(5000);
        EXPECT_EQ(run(*core, commandBlock(0xE7)).status, 0);
    }
}

// Every sheet takes its pick time. A window of one page per start has the
// feeder stand after each sheet: each pick starts with the read that asks
// for the sheet. In a batch the feeder runs on: a pick starts when the last
// sheet began to be read, so reads back to back wait for the picks in turn,
// and a host that comes back later than a pick finds the sheet there. The
// release that ends a job, and a window of one page, stop the feeder.
TEST_F(EmulatorCore, SheetPickTakesItsTimeFromTheReadOrInABatchFromTheLastSheet)
{
    using namespace std::chrono_literals;
    constexpr uint32_t pick = 50;
    config.pages = 8;
    config.feedRate = 0;
    config.pickTimeMs = pick;
    start();
    WindowSetup page, batch;
    batch.feederFlags2 = 0x01;
    // The first read of the next sheet, the side then read to its end and
    // the unit released (`mode` 0 between pages, 2 at a job's end).
    auto sheet = [&](uint8_t mode = 0) {
        Exchange first = run(*core, readBlock(0, 64), 64);
        EXPECT_EQ(first.status, 0);
        readSide(5000);
        Bytes release = commandBlock(0xE7);
        release[11] = mode;
        EXPECT_EQ(run(*core, release).status, 0);
        return first.delayMs;
    };
    ASSERT_TRUE(setWindow(*core, page));
    EXPECT_EQ(sheet(), pick);
    EXPECT_EQ(sheet(), pick);
    ASSERT_TRUE(setWindow(*core, batch));
    const uint32_t first = sheet(), second = sheet();
    EXPECT_EQ(first, pick);
    EXPECT_EQ(second, 2 * pick) << "the second pick began when the first sheet did";
    clockAt += std::chrono::milliseconds(3 * pick); // the host away
    EXPECT_EQ(sheet(2), 0u) << "picked while the host was away";
    EXPECT_EQ(sheet(), pick) << "the job's end stopped the feeder";
    ASSERT_TRUE(setWindow(*core, page));
    clockAt += std::chrono::milliseconds(3 * pick);
    EXPECT_EQ(sheet(), pick) << "a window of one page stops the feeder";
    EXPECT_EQ(core->state().sheets, 7u);
}

// A host that goes before a sheet's pick time leaves it in the feeder: the
// next job is fed that same sheet; a host gone after the pick takes it out.
TEST_F(EmulatorCore, SheetNotYetPickedStaysWhenTheHostGoes)
{
    ScratchDir dir;
    ASSERT_TRUE(log.open(dir.file("log")));
    auto logged = [&](const std::string &line) {
        const auto lines = readLines(dir.file("log"));
        return std::find(lines.begin(), lines.end(), "EV " + line) != lines.end();
    };
    config.pages = 3;
    config.feedRate = 6; // ten seconds a sheet: the host is gone long before
    start();
    WindowSetup w;
    w.xRes = w.yRes = 100;
    w.pixels = 800;
    w.lines = 20;
    ASSERT_TRUE(setWindow(*core, w));
    EXPECT_EQ(chartIdentityOf(readSide(8000)), 0);
    EXPECT_EQ(run(*core, commandBlock(0xE7)).status, 0);
    Exchange early = run(*core, readBlock(0, 800), 800);
    EXPECT_EQ(early.delayMs, 10000u);
    core->endConnection();
    ASSERT_TRUE(core->beginConnection() == std::nullopt);
    ASSERT_TRUE(setWindow(*core, w));
    Exchange again = run(*core, readBlock(0, 800), 800);
    EXPECT_EQ(chartIdentityOf(again.data), 2) << "the second sheet again";
    EXPECT_GT(again.delayMs, 0u);
    EXPECT_TRUE(logged("sheet 2 not picked, host gone before its turn"));
    EXPECT_FALSE(logged("sheet 2 ejected, host gone"));
    // A read that takes the whole side ends the sheet before its pick time:
    // the host gone, the sheet is back as well.
    core->endConnection();
    ASSERT_TRUE(core->beginConnection() == std::nullopt);
    ASSERT_TRUE(setWindow(*core, w));
    Exchange whole = run(*core, readBlock(0, 16000), 16000);
    EXPECT_EQ(whole.status, 2);
    EXPECT_GT(whole.delayMs, 0u);
    EXPECT_TRUE(logged("sheet 2 read"));
    core->endConnection();
    const auto lines = readLines(dir.file("log"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "EV sheet 2 not picked, host gone before its turn"), 3);

    // Without pacing the read's sheet is picked at once and leaves with the host.
    config.feedRate = 0;
    start();
    ASSERT_TRUE(setWindow(*core, w));
    readSide(8000);
    EXPECT_EQ(run(*core, readBlock(0, 800), 800).delayMs, 0u);
    core->endConnection();
    EXPECT_TRUE(logged("sheet 2 ejected, host gone"));
}

// A flatbed beside the feeder: the inquiry offers it, and its document lies
// on the glass whatever the feeder holds; without the flatbed a flatbed
// window is refused.
TEST_F(EmulatorCore, FlatbedScansTheGlassWithAnEmptyFeeder)
{
    WindowSetup w;
    w.scanMethod = 0;
    config.pages = 0;
    start();
    EXPECT_FALSE(setWindow(*core, w));
    config.flatbed = true;
    start();
    const uint16_t length = be16(run(*core, inquiryBlock(5), 5).data, 3);
    const Bytes inq = run(*core, inquiryBlock(length), length).data;
    EXPECT_EQ(be16(inq, 54) & 0x0080, 0x0080);
    EXPECT_EQ(be16(inq, 62), 600);
    // The glass is A4, 210 x 297 mm: 2480 x 3508 dots at the base 300 dpi
    // (three bytes each, from inquiry bytes 18 and 21).
    EXPECT_EQ(be16(inq, 16), 300);
    EXPECT_EQ(be32(inq, 17) & 0xFFFFFFu, 2480u);
    EXPECT_EQ(be32(inq, 20) & 0xFFFFFFu, 3508u);
    ASSERT_TRUE(setWindow(*core, w));
    for (int scan = 0; scan < 2; ++scan) {
        EXPECT_EQ(readSide(5000).size(), 5000u) << scan;
        EXPECT_EQ(run(*core, commandBlock(0xE7)).status, 0);
    }
    // The feeder is still empty.
    ASSERT_TRUE(setWindow(*core, WindowSetup{}));
    EXPECT_EQ(run(*core, readBlock(0, 64), 64).status, 2);
    EXPECT_EQ(senseCode(requestSense(*core)), 0x8003);
}

TEST_F(EmulatorCore, NvramAndCountersPersistInTheStateFile)
{
    ScratchDir dir;
    config.statePath = dir.file("state");
    start();
    Bytes nvram = run(*core, readBlock(0x0069, 262), 262).data;
    ASSERT_EQ(nvram.size(), 262u);
    EXPECT_EQ(nvram[2], 2);
    EXPECT_EQ(be16(nvram, 3), 262);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&nvram[51])), "EMU00001");
    // Tag 6 (power-saving time): 4-byte header, then the value.
    EXPECT_EQ(run(*core, sendBlock(0x0105, 6), 0, Bytes{0, 0, 1, 2, 0x00, 0x2D}).status, 0);
    // Whole record: header, DTQ word, then record bytes 5 on; change the jam count.
    Bytes write(263, 0);
    write[2] = 2;
    write[3] = 0x01;
    write[4] = 0x07;
    write[6] = 20;
    std::copy(nvram.begin() + 5, nvram.begin() + 261, write.begin() + 7);
    write[7 + 86 - 5 + 3] = 9; // JamCount low byte
    write[7 + 75 - 5 + 1] = 0x2D;
    EXPECT_EQ(run(*core, sendBlock(0x0085, 263), 0, write).status, 0);
    ASSERT_TRUE(setWindow(*core, WindowSetup{}));
    readSide(8192);
    core.reset();

    start();
    Bytes again = run(*core, readBlock(0x0069, 262), 262).data;
    EXPECT_EQ(be16(again, 75), 0x2D); // power-saving time
    EXPECT_EQ(be32(again, 86), 9u);   // jam count
    EXPECT_EQ(be32(again, 9), 1u);    // one single-side sheet scanned
    Bytes tag = run(*core, readBlock(0x0105, 6), 6).data;
    EXPECT_EQ(be16(tag, 4), 0x2D);
    EXPECT_EQ(core->state().sheets, 1u);
}

TEST_F(EmulatorCore, JamAndMultifeedCountInNvram)
{
    start();
    ASSERT_TRUE(setWindow(*core, WindowSetup{}));
    arm("jam@image");
    EXPECT_EQ(run(*core, readBlock(0, 100), 100).status, 2);
    arm("multifeed@image");
    EXPECT_EQ(run(*core, readBlock(0, 100), 100).status, 2);
    Bytes nvram = run(*core, readBlock(0x0069, 262), 262).data;
    EXPECT_EQ(be32(nvram, 86), 1u);
    EXPECT_EQ(be32(nvram, 82), 1u);
}

TEST_F(EmulatorCore, SheetTriggerFiresBetweenPages)
{
    // The first sheet reads to its end of page; the jam waits for the
    // second sheet's first read.
    config.pages = 3;
    start();
    ASSERT_TRUE(setWindow(*core, WindowSetup{}));
    arm("jam@sheet:2");
    EXPECT_FALSE(readSide(65536).empty());
    EXPECT_EQ(run(*core, readBlock(0, 100), 100).status, 2);
    EXPECT_EQ(senseCode(requestSense(*core)), 0x8001);
    // The fault fired once: the next read feeds the sheet normally.
    EXPECT_EQ(core->state().sheets, 1u);
    EXPECT_FALSE(readSide(65536).empty());
    EXPECT_EQ(core->state().sheets, 2u);
}

TEST_F(EmulatorCore, SheetReadTriggerFiresWithinThePage)
{
    // The multifeed waits for the third image read of the first sheet; the
    // reads before it are plain data, and its read still carries data.
    config.pages = 2;
    start();
    ASSERT_TRUE(setWindow(*core, WindowSetup{}));
    arm("multifeed@sheet:1:3");
    for (int read = 1; read <= 2; ++read)
        EXPECT_EQ(run(*core, readBlock(0, 100), 100).status, 0) << read;
    const Exchange third = run(*core, readBlock(0, 100), 100);
    EXPECT_EQ(third.status, 2);
    EXPECT_EQ(third.data.size(), 100u);
    EXPECT_EQ(senseCode(requestSense(*core)), 0x8005);
    EXPECT_EQ(run(*core, readBlock(0, 100), 100).status, 0);
}

// A scanner that carries a multifed sheet out whole, with a window that
// stops and ejects the page at a multifeed (the host's ask mode): the sheet
// is read out whole, and the release of the unit reports the multifeed,
// within the page or with its last block alike; the next sheet is fed only
// by a later read.
TEST_F(EmulatorCore, AStopAndEjectWindowReportsTheMultifeedAtTheRelease)
{
    for (const char *fault : {"multifeed@sheet:1:2", "multifeed@sheet:1:5"}) {
        config.pages = 2;
        config.multifeedAtRelease = true;
        start();
        WindowSetup w; // 5000 bytes a side: five reads of 1000
        w.feederFlags = 0x0C;
        ASSERT_TRUE(setWindow(*core, w));
        arm(fault);
        Bytes sense;
        EXPECT_EQ(readSide(1000, &sense).size(), 5000u) << fault;
        EXPECT_EQ(core->state().sheets, 1u) << fault;
        EXPECT_EQ(run(*core, commandBlock(0xE7)).status, 2) << fault;
        EXPECT_EQ(senseCode(requestSense(*core)), 0x8005) << fault;
        EXPECT_EQ(run(*core, commandBlock(0xE7)).status, 0) << fault;
        EXPECT_EQ(core->state().sheets, 1u) << fault;
    }
}

TEST_F(EmulatorCore, MultifeedAskModeUltrasonicSensorAndPreFeedAreOfferedOnRequest)
{
    for (bool on : {false, true}) {
        config.multifeedAsk = on;
        config.ultrasonic = on;
        config.preFeed = !on;
        start();
        const uint16_t length = be16(run(*core, inquiryBlock(5), 5).data, 3);
        Bytes inq = run(*core, inquiryBlock(length), length).data;
        ASSERT_GT(inq.size(), 90u);
        EXPECT_EQ(inq[90] & 0x04, on ? 0x04 : 0x00) << on;
        EXPECT_EQ(inq[90] & 0x08, on ? 0x00 : 0x08) << on;
        EXPECT_EQ(inq[89] & 0x01, on ? 0x01 : 0x00) << on;
        EXPECT_EQ(inq[89] & 0x1E, 0x1E) << "the NVRAM access bits stay";
    }
}

// The inquiry announces the JPEG line granularity (bytes 118 and 119), and
// a JPEG side whose window is not a multiple of it comes with the padding
// lines, its end of page reporting that height; raw sides and windows on
// the granularity are as the window asks.
TEST_F(EmulatorCore, JpegSidesArePaddedToTheAnnouncedLineGranularity)
{
    struct Case {
        uint8_t granularity;
        uint32_t lines;
        uint8_t compression;
        uint32_t height;
    };
    const Case cases[] = {
        {1, 210, 3, 210}, {8, 210, 3, 216}, {16, 210, 3, 224}, {8, 208, 3, 208}, {16, 210, 0, 210},
    };
    for (const Case &c : cases) {
        config.jpegGranularity = c.granularity;
        start();
        const uint16_t length = be16(run(*core, inquiryBlock(5), 5).data, 3);
        Bytes inq = run(*core, inquiryBlock(length), length).data;
        ASSERT_GT(inq.size(), 119u);
        EXPECT_EQ(inq[118], c.granularity);
        EXPECT_EQ(inq[119], c.granularity);
        EXPECT_EQ(inq[113], 1); // raw gray has none
        WindowSetup w;
        w.xRes = w.yRes = 100;
        w.pixels = 200;
        w.lines = c.lines;
        w.compression = c.compression;
        w.variant = c.compression ? 1 : 0;
        ASSERT_TRUE(setWindow(*core, w));
        Bytes sense;
        readSide(8192, &sense);
        EXPECT_EQ(be32(sense, 23), c.height) << int{c.granularity} << " " << c.lines;
    }
}

TEST_F(EmulatorCore, SendsByDataType)
{
    struct Case {
        uint16_t type;
        Bytes record;
        int status;
    };
    Bytes dateTime(32, 0);
    dateTime[2] = 1;
    dateTime[3] = 32;
    dateTime[5] = 126; // 2026
    dateTime[7] = 11;  // December, counted from 0
    dateTime[9] = 13;
    Bytes gamma(264, 0);
    gamma[2] = 1;
    gamma[3] = 0x01;
    gamma[4] = 0x08;
    gamma[7] = 8;
    Bytes gains(2 * 2550 + 7, 0x40); // one row of gains for the calibration width
    std::fill(gains.begin(), gains.begin() + 6, 0);
    gains[6] = static_cast<uint8_t>(gains.size() >> 8);
    Bytes badGains = gains;
    badGains[0] = 1;
    Bytes badMatrix(18, 0);
    badMatrix[0] = 0x20; // above the sign bit
    const Case cases[] = {
        {0x0082, gains, 0},                                      // calibration gains
        {0x0082, badGains, 2},                                   // a header byte that is not 0
        {0x0082, Bytes(100, 0), 2},                              // another width
        {0x0083, badMatrix, 2},                                  // a coefficient word out of range
        {0x0083, Bytes(16, 0), 2},                               // a short matrix
        {0x00A8, dateTime, 0},                                   // date and time
        {0x0081, gamma, 0},                                      // gamma table
        {0x0083, Bytes(18, 0), 0},                               // colour matrix
        {0x008B, Bytes(132, 1), 0},                              // JPEG tables
        {0x008B, Bytes(132, 0), 2},                              // a table step of 0
        {0x0098, Bytes(68, 0), 0},                               // hardware processing
        {0x0099, Bytes{0, 0, 1, 1, 0, 0, 0}, 0},                 // paper release
        {0x00FF, Bytes{0, 0, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0}, 0}, // reset
        {0x020D, Bytes{0, 0, 1, 0, 0, 0, 8, 1}, 0},              // imprinter motor
        {0x0085, Bytes(134, 0), 2},                              // a version-1 NVRAM record
        {0x4444, Bytes(8, 0), 2},                                // no such data type
    };
    ScratchDir dir;
    ASSERT_TRUE(log.open(dir.file("log")));
    start();
    for (const Case &c : cases) {
        Exchange e = run(*core, sendBlock(c.type, static_cast<uint32_t>(c.record.size())), 0, c.record);
        EXPECT_EQ(e.status, c.status) << std::hex << c.type;
        if (e.status == 2) {
            EXPECT_EQ(senseCode(requestSense(*core)), 0x2600);
        }
    }
    auto lines = readLines(dir.file("log"));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "EV date and time 2026-12-13 0:0:0"), lines.end());
}

TEST_F(EmulatorCore, ReadsByDataType)
{
    config.duplexMode = 7;
    start();
    struct Case {
        uint16_t type;
        uint32_t length;
        size_t at;
        uint8_t value;
    };
    const Case cases[] = {
        {0x00A0, 5, 4, 1},     // lamp ready
        {0x00B2, 7, 4, 7},     // duplex transfer mode
        {0x0060, 36, 6, 1},    // calibration: one byte per sample
        {0x006D, 8, 4, 0},     // calibration finished
        {0x0200, 71, 7, 3},    // imprinter and head present
        {0x0201, 71, 24, 120}, // imprinter data record length, low byte
        {0x00A1, 20, 5, 1},    // first button index
    };
    for (const Case &c : cases) {
        Exchange e = run(*core, readBlock(c.type, c.length), c.length);
        ASSERT_EQ(e.status, 0) << std::hex << c.type;
        ASSERT_EQ(e.data.size(), c.length);
        EXPECT_EQ(e.data[c.at], c.value) << std::hex << c.type;
    }
    // A reply shorter than its record is refused rather than cut.
    EXPECT_EQ(run(*core, readBlock(0x0201, 20), 20).status, 2);
}

TEST_F(EmulatorCore, JpegTablesAreTheOnesThePagesUse)
{
    start();
    // Without host tables: the standard tables at quality 80 (scale 40%):
    // luminance 16 -> 6, chrominance 17 -> 7 at the DC position.
    Exchange standard = run(*core, readBlock(0x008B, 132), 132);
    ASSERT_EQ(standard.status, 0);
    EXPECT_EQ(be16(standard.data, 0), kCtrl);
    EXPECT_EQ(standard.data[4], 6);
    EXPECT_EQ(standard.data[68], 7);

    // Host tables: every later JPEG page carries them in its DQT segments.
    Bytes record(132, 3);
    std::fill(record.begin() + 68, record.end(), uint8_t{5});
    ASSERT_EQ(run(*core, sendBlock(0x008B, 132), 0, record).status, 0);
    Bytes back = run(*core, readBlock(0x008B, 132), 132).data;
    EXPECT_EQ(Bytes(back.begin() + 4, back.end()), Bytes(record.begin() + 4, record.end()));
    WindowSetup w;
    w.bitsPerPixel = 24;
    w.imageMode = 0x0080;
    w.compression = 3;
    w.variant = 1;
    ASSERT_TRUE(setWindow(*core, w));
    Bytes stream = readSide(65536);
    std::map<int, std::set<uint8_t>> steps;
    for (size_t at = 2; at + 4 <= stream.size() && stream[at] == 0xFF;) {
        const size_t length = be16(stream, at + 2);
        if (stream[at + 1] == 0xDB) {
            for (size_t t = at + 4; t + 65 <= at + 2 + length; t += 65) {
                steps[stream[t] & 0x0F].insert(stream.begin() + t + 1, stream.begin() + t + 65);
            }
        }
        if (stream[at + 1] == 0xDA)
            break;
        at += 2 + length;
    }
    EXPECT_EQ(steps[0], (std::set<uint8_t>{3}));
    EXPECT_EQ(steps[1], (std::set<uint8_t>{5}));
}

TEST_F(EmulatorCore, PaperReleaseAndResetEndTheSheet)
{
    start();
    ASSERT_TRUE(setWindow(*core, WindowSetup{}));
    Exchange first = run(*core, readBlock(0, 1000), 1000);
    EXPECT_EQ(chartIdentityOf(first.data), 0);
    EXPECT_EQ(run(*core, sendBlock(0x0099, 7), 0, Bytes{0, 0, 1, 1, 0, 0, 0}).status, 0);
    Exchange second = run(*core, readBlock(0, 1000), 1000);
    EXPECT_EQ(chartIdentityOf(second.data), 2); // sheet 1, front
    EXPECT_EQ(run(*core, sendBlock(0x00FF, 12), 0, Bytes(12, 0)).status, 0);
    Exchange third = run(*core, readBlock(0, 1000), 1000);
    EXPECT_EQ(chartIdentityOf(third.data), 4); // a reset ejects the sheet
}

TEST_F(EmulatorCore, PicturesFromPnmFiles)
{
    ScratchDir dir;
    // 2 x 1 inch at 300 dpi: left half black, right half white (P5), and the
    // same as P6 in red, and as P4.
    const uint32_t width = 600, height = 300;
    {
        std::ofstream p5(dir.file("a.pgm"), std::ios::binary);
        p5 << "P5\n# made by the test\n" << width << " " << height << "\n255\n";
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                p5.put(static_cast<char>(x < width / 2 ? 0 : 255));
        std::ofstream p6(dir.file("b.ppm"), std::ios::binary);
        p6 << "P6 " << width << " " << height << " 255\n";
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                p6.put(static_cast<char>(255));
                p6.put(static_cast<char>(x < width / 2 ? 0 : 255));
                p6.put(static_cast<char>(x < width / 2 ? 0 : 255));
            }
        std::ofstream p4(dir.file("c.pbm"), std::ios::binary);
        p4 << "P4\n" << width << " " << height << "\n";
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width / 8; ++x)
                p4.put(static_cast<char>(x < width / 16 ? 0xFF : 0x00));
        std::ofstream(dir.file("bad.pgm"), std::ios::binary) << "P5\n600 300\n255\n"
                                                             << "short";
    }
    std::string error;
    for (const char *name : {"a.pgm", "b.ppm", "c.pbm"}) {
        Picture picture;
        ASSERT_TRUE(loadPnm(dir.file(name), &picture, &error)) << error;
        config.pictures.push_back(std::move(picture));
    }
    Picture bad;
    EXPECT_FALSE(loadPnm(dir.file("bad.pgm"), &bad, &error));
    EXPECT_FALSE(loadPnm(dir.file("missing.pgm"), &bad, &error));

    config.pages = 3;
    start();
    WindowSetup w; // 200 x 100 pixels at 100 dpi, colour
    w.pixels = 200;
    w.lines = 100;
    w.bitsPerPixel = 24;
    w.imageMode = 0x0080;
    ASSERT_TRUE(setWindow(*core, w));
    const uint8_t expectLeft[3][3] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 0}};
    for (int page = 0; page < 3; ++page) {
        Bytes side = readSide(65536);
        ASSERT_EQ(side.size(), 200u * 100 * 3);
        const uint8_t *row = &side[50 * 600];
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(row[10 * 3 + ch], expectLeft[page][ch]) << page;
            EXPECT_EQ(row[150 * 3 + ch], 255) << page;
        }
    }
}

TEST_F(EmulatorCore, DescriptorsNameTheScanner)
{
    start();
    const uint8_t device[8] = {0x80, 6, 0, 1, 0, 0, 18, 0};
    Answer d = core->control(std::span<const uint8_t, 8>(device, 8), {});
    ASSERT_EQ(d.data.size(), 18u);
    EXPECT_EQ(d.data[8] | (d.data[9] << 8), 0x3A5D);
    EXPECT_EQ(d.data[10] | (d.data[11] << 8), 0x0101);
    const uint8_t head[8] = {0x80, 6, 0, 2, 0, 0, 9, 0};
    Answer h = core->control(std::span<const uint8_t, 8>(head, 8), {});
    ASSERT_EQ(h.data.size(), 9u);
    const uint16_t total = static_cast<uint16_t>(h.data[2] | (h.data[3] << 8));
    const uint8_t whole[8] = {0x80, 6, 0, 2, 0, 0, static_cast<uint8_t>(total), static_cast<uint8_t>(total >> 8)};
    Answer c = core->control(std::span<const uint8_t, 8>(whole, 8), {});
    ASSERT_EQ(c.data.size(), total);
    // Walk the descriptors: one vendor interface, bulk in 0x81, bulk out 0x02,
    // interrupt in 0x83.
    std::vector<std::pair<uint8_t, uint8_t>> endpoints;
    for (size_t at = 0; at + 2 <= c.data.size() && c.data[at] >= 2; at += c.data[at]) {
        if (c.data[at + 1] == 5)
            endpoints.emplace_back(c.data[at + 2], c.data[at + 3]);
    }
    EXPECT_EQ(endpoints, (std::vector<std::pair<uint8_t, uint8_t>>{{0x81, 2}, {0x02, 2}, {0x83, 3}}));
    const uint8_t serial[8] = {0x80, 6, 3, 3, 0x09, 0x04, 255, 0};
    Answer text = core->control(std::span<const uint8_t, 8>(serial, 8), {});
    EXPECT_EQ(text.data, (Bytes{18, 3, 'E', 0, 'M', 0, 'U', 0, '0', 0, '0', 0, '0', 0, '0', 0, '1', 0}));
    arm("desc-length");
    Answer bad = core->control(std::span<const uint8_t, 8>(head, 8), {});
    EXPECT_LT(bad.data[2] | (bad.data[3] << 8), 9);
    start();
    arm("desc-zero");
    Answer zero = core->control(std::span<const uint8_t, 8>(whole, 8), {});
    ASSERT_EQ(zero.data.size(), total);
    EXPECT_EQ(zero.data[18], 0);
    EXPECT_EQ(zero.data[19], 5);
}

TEST_F(EmulatorCore, FaultRulesParse)
{
    struct Case {
        const char *text;
        bool valid;
        FaultKind kind;
        FaultRule::Trigger trigger;
        uint32_t argument;
        uint32_t triggerValue;
    };
    using T = FaultRule::Trigger;
    const Case cases[] = {
        {"jam", true, FaultKind::Sense, T::Next, 0x8001, 0},
        {"cover@12", true, FaultKind::Sense, T::Count, 0x8002, 12},
        {"multifeed@image", true, FaultKind::Sense, T::Image, 0x8005, 0},
        {"jam@sheet:2", true, FaultKind::Sense, T::Sheet, 0x8001, 2},
        {"jam@sheet:0", false, FaultKind::Sense, T::Next, 0, 0},
        {"jam@sheet:", false, FaultKind::Sense, T::Next, 0, 0},
        {"jam@sheet:2:3", true, FaultKind::Sense, T::Sheet, 0x8001, 2},
        {"jam@sheet:2:0", false, FaultKind::Sense, T::Next, 0, 0},
        {"jam@sheet:2:", false, FaultKind::Sense, T::Next, 0, 0},
        {"greet-busy@sheet:1", false, FaultKind::Sense, T::Next, 0, 0},
        {"sense:8016@op:A8", true, FaultKind::Sense, T::Opcode, 0x8016, 0xA8},
        {"jam@type:61", true, FaultKind::Sense, T::DataType, 0x8001, 0x61},
        {"jam@type:10000", false, FaultKind::Sense, T::Next, 0, 0},
        {"greet-busy@type:61", false, FaultKind::Sense, T::Next, 0, 0},
        {"slow:250", true, FaultKind::Slow, T::Next, 250, 0},
        {"hold@sheet:2", true, FaultKind::Hold, T::Sheet, 0, 2},
        {"hold:500", false, FaultKind::Sense, T::Next, 0, 0},
        {"drop@image", true, FaultKind::Drop, T::Image, 0, 0},
        {"greet-busy@2", true, FaultKind::GreetBusy, T::Count, 0, 2},
        {"inq-long", true, FaultKind::InquiryLong, T::Next, 0, 0},
        {"sense", false, FaultKind::Sense, T::Next, 0, 0},
        {"sense:12345", false, FaultKind::Sense, T::Next, 0, 0},
        {"jam@0", false, FaultKind::Sense, T::Next, 0, 0},
        {"jam:3", false, FaultKind::Sense, T::Next, 0, 0},
        {"inq-long@3", false, FaultKind::Sense, T::Next, 0, 0},
        {"greet-busy@image", false, FaultKind::Sense, T::Next, 0, 0},
        {"fire", false, FaultKind::Sense, T::Next, 0, 0},
    };
    for (const Case &c : cases) {
        auto rule = parseFaultRule(c.text);
        ASSERT_EQ(rule.has_value(), c.valid) << c.text;
        if (!rule)
            continue;
        EXPECT_EQ(rule->kind, c.kind) << c.text;
        EXPECT_EQ(rule->trigger, c.trigger) << c.text;
        EXPECT_EQ(rule->argument, c.argument) << c.text;
        EXPECT_EQ(rule->triggerValue, c.triggerValue) << c.text;
    }
}

TEST_F(EmulatorCore, DataTypeFaultFiresOnItsReadOnly)
{
    start();
    arm("jam@type:61");
    EXPECT_EQ(run(*core, readBlock(0x0060, 36), 36).status, 0);
    EXPECT_EQ(run(*core, readBlock(0x0061, 64), 64).status, 2);
    EXPECT_EQ(senseCode(requestSense(*core)), 0x8001);
    EXPECT_EQ(run(*core, readBlock(0x0061, 64), 64).status, 0); // fired once
}

// The background each read of a window serves: one level per side.
struct BackgroundCase {
    const char *name;
    uint16_t scanMethod;
    uint8_t duplexMode;
    std::vector<Bytes> reads; // each read of 8 bytes
};

TEST_F(EmulatorCore, BackgroundLevelsTellTheSidesApart)
{
    const Bytes front(8, 0xEE), rear(8, 0xD4);
    const Bytes halves = {0xEE, 0xEE, 0xEE, 0xEE, 0xD4, 0xD4, 0xD4, 0xD4};
    const std::vector<BackgroundCase> cases = {
        {"simplex", 1, 0, {front, front}},           {"rear_only", 5, 0, {rear}},
        {"second_read", 4, 0, {front, rear, front}}, {"second_read_mode_7", 4, 7, {front, rear}},
        {"one_stream", 4, 5, {halves, halves}},
    };
    for (const BackgroundCase &c : cases) {
        config.duplexMode = c.duplexMode;
        start();
        WindowSetup w;
        w.scanMethod = c.scanMethod;
        ASSERT_TRUE(setWindow(*core, w)) << c.name;
        for (size_t i = 0; i < c.reads.size(); ++i) {
            Exchange e = run(*core, readBlock(0x009B, 8), 8);
            EXPECT_EQ(e.status, 0) << c.name;
            EXPECT_EQ(e.data, c.reads[i]) << c.name << " read " << i;
        }
    }
}

TEST_F(EmulatorCore, ControlFileArmsFaultsAndIsConsumed)
{
    ScratchDir dir;
    config.controlPath = dir.file("control");
    start();
    std::ofstream(config.controlPath) << "# armed by a test\njam@op:E6\nnonsense\n";
    EXPECT_EQ(run(*core, commandBlock(0xE6)).status, 2);
    EXPECT_EQ(senseCode(requestSense(*core)), 0x8001);
    EXPECT_FALSE(std::ifstream(config.controlPath).good());
}

TEST_F(EmulatorCore, ControlFileReleaseDropsTheSlowFaults)
{
    ScratchDir dir;
    config.controlPath = dir.file("control");
    start();
    arm("slow:4000@op:E6");
    arm("jam@op:E6");
    // Faults armed beside a release stay armed; only the slow ones go.
    std::ofstream(config.controlPath) << "slow:3000@op:E6\nrelease\ncover@op:E7\n";
    EXPECT_TRUE(core->pollControlFile());
    EXPECT_FALSE(std::ifstream(config.controlPath).good());
    Exchange e = run(*core, commandBlock(0xE6));
    EXPECT_EQ(e.delayMs, 0u);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(senseCode(requestSense(*core)), 0x8001);
    EXPECT_EQ(run(*core, commandBlock(0xE7)).status, 2);
    EXPECT_EQ(senseCode(requestSense(*core)), 0x8002);
    // A file without a release, or none at all, asks for none.
    std::ofstream(config.controlPath) << "slow:500@op:E6\n";
    EXPECT_FALSE(core->pollControlFile());
    EXPECT_FALSE(core->pollControlFile());
    EXPECT_EQ(run(*core, commandBlock(0xE6)).delayMs, 500u);
}

TEST_F(EmulatorCore, HeldReadIsMarkedUntilTheRelease)
{
    ScratchDir dir;
    config.controlPath = dir.file("control");
    start();
    static const uint8_t kSetup[8] = {0x40, 0x04, 0, 0, 0, 0, 12, 0};
    auto command = [&](const Bytes &block) { return core->control(std::span<const uint8_t, 8>(kSetup, 8), block).ok; };
    arm("hold@op:E6");
    arm("hold@type:9B");
    // A command with no data for the host is not held: its status comes as
    // ever.
    ASSERT_TRUE(command(commandBlock(0xE6)));
    EXPECT_FALSE(core->holdsData());
    Answer status = core->bulkIn(3);
    EXPECT_FALSE(status.held);
    EXPECT_EQ(status.data, (Bytes{0xA5, 0x5A, 0x00}));

    // The read's data are held, piece after piece, until the release; its
    // status is not.
    ASSERT_TRUE(command(readBlock(0x009B, 8)));
    EXPECT_TRUE(core->holdsData());
    Answer first = core->bulkIn(1);
    EXPECT_TRUE(first.held);
    EXPECT_EQ(first.data, Bytes{0xEE});
    EXPECT_TRUE(core->bulkIn(2).held);
    std::ofstream(config.controlPath) << "release\n";
    EXPECT_TRUE(core->pollControlFile());
    EXPECT_FALSE(core->holdsData());
    Answer rest = core->bulkIn(5);
    EXPECT_FALSE(rest.held);
    EXPECT_EQ(rest.data, Bytes(5, 0xEE));
    status = core->bulkIn(3);
    EXPECT_FALSE(status.held);
    EXPECT_EQ(status.data, (Bytes{0xA5, 0x5A, 0x00}));

    // Fired once: the next read of the type is not held.
    ASSERT_TRUE(command(readBlock(0x009B, 8)));
    EXPECT_FALSE(core->holdsData());
    EXPECT_FALSE(core->bulkIn(8).held);
}

TEST_F(EmulatorCore, LogShowsEveryBlockAndDataPhaseInHex)
{
    ScratchDir dir;
    ASSERT_TRUE(log.open(dir.file("log")));
    start();
    ASSERT_TRUE(setWindow(*core, WindowSetup{}));
    run(*core, commandBlock(0xE6));
    auto lines = readLines(dir.file("log"));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "RX CMD " + toHex(windowBlock()));
    EXPECT_EQ(lines[1], "RX DATA " + toHex(windowRecord(WindowSetup{})));
    EXPECT_EQ(lines[2], "TX STATUS A55A00");
    EXPECT_EQ(lines[3], "RX CMD " + toHex(commandBlock(0xE6)));
    EXPECT_EQ(lines[4], "EV unit reserved");
    EXPECT_EQ(lines[5], "TX STATUS A55A00");
    arm("cover");
    run(*core, commandBlock(0xE6));
    requestSense(*core);
    lines = readLines(dir.file("log"));
    Bytes sense(44, 0);
    sense[4] = 0x70;
    sense[7] = 0x80;
    sense[8] = 0x02;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "TX SENSE " + toHex(sense)), lines.end());
}

} // namespace
} // namespace mrz::emu::test
