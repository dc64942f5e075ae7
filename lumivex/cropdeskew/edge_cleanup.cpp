// Edge clean-up of a cropped image: the identity-card cut, the automatic
// clean of dark or torn borders, the corner fill and the fixed margins,
// each working on the output of the one before.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "colour/colour_detection.h"
#include "colour/edge_fill.h"
#include "cropdeskew/crop_settings.h"
#include "cropdeskew/engine/corner_fill.h"
#include "cropdeskew/engine/edge_clean.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/laminator.h"
#include "cropdeskew/source_dump.h"
#include "families/cropdeskew.h"
#include "frame/auto_crop.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/output_buffer.h"
#include "lumivex/lumivex.h"

namespace {

// Cleans the borders of one image in steps chosen by the bits of OutImage.EdgeCleanup.
// INT_EdgeCleanup checks the record and the buffers, fills an EdgeRun and gives it to runSteps,
// which takes the document colour, card cut, automatic clean, corner fill and fixed margins in
// that order. The card cut, the clean and the corner fill end in adopt, which makes *pDes the
// input of the next step. A negative result from a step ends the run. Two states outlast a call,
// each behind its own mutex: the settings and the front card's size.
constexpr uint32_t kLog = 0x80000001;

// The bits may be combined; runSteps fixes the order of the work, not the bit values. One-bit
// images are accepted with kFixMode and kDocumentColour alone.
enum : uint8_t {
    kFixMode = 0x01,
    kAutoMode = 0x02,
    kIdCard = 0x04,
    kIdCardBorder = 0x08,
    kFillRoundCorner = 0x10,
    kFillCorner = 0x20,
    kDocumentColour = 0x40,
    kAutoTear = 0x80,
};

// Settings of the edge clean-up, read once per process (separate from the
// crop settings of the strip-wise entries).
struct EdgeSettings {
    int32_t adaptiveMode = 1;
    int32_t enableAutoTear = 0;
    int32_t fillFactorStep = 0;
};

// The model picks the settings section on the first call; later calls get the same values whatever
// model they pass. The lock covers both the first read and the copy that is returned.
EdgeSettings edgeSettings(const char model[24])
{
    static std::mutex lock;
    static bool read = false;
    static EdgeSettings s;
    std::lock_guard<std::mutex> hold(lock);
    if (!read) {
        const std::string section = lv::cdc::settingsModel(model);
        lv::cdc::readSettingInt(section, "DocumentAnalysisAdaptiveMode", &s.adaptiveMode);
        lv::cdc::readSettingInt(section, "EdgeCleanup_EnableAutoTear", &s.enableAutoTear);
        lv::cdc::readSettingInt(section, "CDCEdgeFillBGFactorScale", &s.fillFactorStep);
        read = true;
    }
    return s;
}

// The front card's size, kept for the rear of a duplex scan whose rear
// takes its crop from the front.
struct CardMemory {
    // Guards the fields below. idCardCut takes it twice, before and after the cut, and does not
    // hold it while the engine works.
    std::mutex lock;
    bool valid = false;
    long width = 0, height = 0;
};
CardMemory g_card;

// The image a step reads: the caller's region first, then each step's
// output.
struct Current {
    // Borrowed: points into the caller's source or into *pDes.
    const uint8_t *data;
    long bits, code, bytesPerLine, width, height;
};

struct Fill {
    uint8_t r, g, b;
};

// Mean colour of an area whose colour detection found nothing.
Fill meanColour(const Current &c, long left, long top, long w, long h)
{
    const long bpp = c.bits / 8;
    // Each row holds the byte positions of red, green and blue within a pixel for one order code.
    // With {2, 1, 0} the bytes 10 20 30 read as red 30, green 20, blue 10. The code is clamped
    // below so that the lookup stays inside the table.
    const int offsets[6][3] = {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {2, 1, 0}, {2, 1, 0}, {1, 2, 3}};
    const int *o = offsets[std::clamp<long>(c.code, 0, 5)];
    uint64_t sum[3] = {0, 0, 0};
    for (long y = top; y < top + h; ++y) {
        const uint8_t *p = c.data + y * c.bytesPerLine + left * bpp;
        for (long x = 0; x < w; ++x, p += bpp)
            for (int k = 0; k < 3; ++k)
                sum[k] += bpp == 1 ? p[0] : p[o[k]];
    }
    // Divides the sums, so the area needs at least one pixel.
    const uint64_t n = uint64_t(w) * uint64_t(h);
    // Adding n / 2 rounds to nearest: a sum of 11 over 4 pixels gives (11 + 2) / 4 = 3.
    auto mean = [&](int k) { return uint8_t(std::min<uint64_t>((sum[k] + n / 2) / n, 255)); };
    return {mean(0), mean(1), mean(2)};
}

// INT_EdgeCleanup returns through here on every path, so each call logs its result.
long finish(long result)
{
    LVLOG(kLog, "Out=%d\n", int(result));
    return result;
}

// The image a step reads as the engine takes it.
lv::ImageView viewOf(long xres, long yres, const Current &cur)
{
    // The view takes no copy of the pixels; cur.data must stay valid while it is used.
    lv::ImageView v;
    v.pixels = cur.data;
    v.width = cur.width;
    v.height = cur.height;
    v.stride = cur.bytesPerLine;
    v.bitsPerPixel = int32_t(cur.bits);
    v.channelOrder = int32_t(cur.code);
    v.xResolution = int32_t(xres);
    v.yResolution = int32_t(yres);
    return v;
}

// One clean-up call, step to step: the caller's records, the output format,
// the fill colour and the image the next step reads.
struct EdgeRun {
    void **pDes = nullptr;
    NIDATA *pNi = nullptr;
    lv::AutoCropFlags asked; // what pNi's AutoCrop word asks, read by the record check
    long *pStatus = nullptr;
    uint8_t steps = 0;
    // Set by one-bit data or by scan mode 1, whichever applies.
    bool bw = false;
    // bits and srcCode describe the caller's image, outBits and outCode what the engine steps
    // deliver.
    long bits = 0, srcCode = 0, outBits = 0, outCode = 0;
    long xres = 300, yres = 300;
    Fill fill{0, 0, 0};
    Current cur{};
    EdgeSettings settings;
    // Tells fixedMargins whether cur is still the caller's region or already a step's output,
    // which decides the bit offset and the mode it reports.
    bool stepRan = false;

    // A step's output, in *pDes, is what the next step reads.
    void adopt(long w, long h)
    {
        // Takes the output as packed to whole bytes with no padding: 101 pixels at 24 bits make
        // lines of 303 bytes.
        cur = {static_cast<const uint8_t *>(*pDes), outBits, outCode, (w * outBits + 7) / 8, w, h};
        stepRan = true;
    }
};

void logCall(const LVINIMAGE &in, const LVOUTIMAGE &out)
{
    LVLOG(kLog, "In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d\n", in.ScanType, in.ScanMode);
    LVLOG(kLog, "In: pNi->InImage.CurPages=%d, pNi->InImage.BackgroundColor=%d, pNi->InImage.BackgroundType=%d\n",
          in.CurPages, in.BackgroundColor, in.BackgroundType);
    LVLOG(kLog, "In: pNi->InImage.x=%d, pNi->InImage.y=%d, pNi->InImage.Pixel=%d, pNi->InImage.Line=%d\n", in.x, in.y,
          int(in.Pixel), int(in.Line));
    LVLOG(kLog,
          "In: pNi->InImage.BitsPerPixel=%d, pNi->InImage.BytesPerLine=%d, pNi->InImage.XRes=%d, "
          "pNi->InImage.YRes=%d\n",
          in.BitsPerPixel, int(in.BytesPerLine), in.XRes, in.YRes);
    LVLOG(kLog, "In: pNi->OutImage.OutMode=%d\n", out.OutMode);
    LVLOG(kLog, "In: pNi->OutImage.EdgeCleanup=0x%X\n", out.EdgeCleanup);
    LVLOG(kLog,
          "In: pNi->OutImage.Edge.Top=%d, pNi->OutImage.Edge.Left=%d, pNi->OutImage.Edge.Right=%d, "
          "pNi->OutImage.Edge.Bottom=%d\n",
          out.Edge.Top, out.Edge.Left, out.Edge.Right, out.Edge.Bottom);
}

// The caller's fill colour for the output's mode, and the output format.
void outputFormat(EdgeRun &e)
{
    const LVINIMAGE &in = e.pNi->InImage;
    const LVOUTIMAGE &out = e.pNi->OutImage;
    const long bits = e.bits;
    if (e.bw) {
        // The top bit alone decides between all bits set and all clear: 0x80 gives 0xFF, 0x7F
        // gives 0.
        const uint8_t v = (out.BW.BackgroundColor & 0x80) != 0 ? 0xFF : 0;
        e.fill = {v, v, v};
    } else if (bits == 8) {
        e.fill = {out.Gray.BackgroundColor, out.Gray.BackgroundColor, out.Gray.BackgroundColor};
    } else {
        e.fill = {out.Color.BackgroundColorR, out.Color.BackgroundColorG, out.Color.BackgroundColorB};
    }
    // Below 24 bits there is no channel order to look up, so the code is 0.
    e.srcCode = bits >= 24 ? lv::modeChannelOrder(lv::lowMode(in.ScanMode)) : 0;
    e.outBits = bits;
    e.outCode = e.srcCode;
    // A colour source takes a colour output mode's depth and order.
    if (const uint8_t outMode = lv::lowMode(out.OutMode); bits >= 24 && lv::isColourMode(outMode)) {
        // Depth and order change together, or the output's stride and channels would disagree.
        // Gray and one-bit sources keep their own depth, whatever OutMode says.
        e.outBits = long(lv::modeBitsPerPixel(outMode));
        e.outCode = lv::modeChannelOrder(outMode);
    }
    // A missing resolution becomes 300, which also keeps the divisions in autoClean away from
    // zero.
    e.xres = in.XRes != 0 ? in.XRes : 300;
    e.yres = in.YRes != 0 ? in.YRes : 300;
}

/* The document's own colour as the fill, from the area inside the caller's
 * margins (the whole image when they leave none). Returns LV_OK or the
 * colour detection's failure. */
long documentColour(EdgeRun &e)
{
    const LVINIMAGE &in = e.pNi->InImage;
    const LVOUTIMAGE &out = e.pNi->OutImage;
    const Current &cur = e.cur;
    long left = out.Edge.Left, top = out.Edge.Top;
    long right = cur.width - long(out.Edge.Right), bottom = cur.height - long(out.Edge.Bottom);
    // Margins that meet or cross leave no area: width 100 with left 60 and right 50 gives left 60
    // against right 50, and the whole image is measured instead.
    if (left >= right || top >= bottom) {
        LVLOG(kLog, "Warning!!The range of NIDATA.OutImage.Edge is larger than image size. Calculate background "
                    "within the whole image.\n");
        left = top = 0;
        right = cur.width;
        bottom = cur.height;
    }
    const long aw = right - left, ah = bottom - top;
    if (e.bw) {
        LVLOG(kLog, "Auto detect document color doesn't support BW image. Fill image with the mean color.\n");
        uint64_t set = 0;
        // cur.data was rounded down to a whole byte, so the first pixel may lie inside it: x = 13
        // moves the pointer by one byte and leaves an offset of 5 bits.
        const long bitOffset = in.x % 8;
        for (long y = top; y < bottom; ++y)
            for (long x = left; x < right; ++x) {
                const long b = bitOffset + x;
                // Pixels run from the high bit down. With offset 5, pixel 4 is bit position 9,
                // that is byte 1 shifted right by 6.
                set += (cur.data[y * cur.bytesPerLine + b / 8] >> (7 - b % 8)) & 1;
            }
        // The majority of the bits decides; an exact half counts as set.
        const uint8_t v = set * 2 < uint64_t(aw) * uint64_t(ah) ? 0 : 0xFF;
        e.fill = {v, v, v};
    } else {
        int64_t count = 0;
        BGPDetectedColor colour{};
        // Whole bytes are enough here, as one-bit images took the branch above.
        const uint8_t *area = cur.data + top * cur.bytesPerLine + left * (e.bits / 8);
        const lv::ImageView view{
            area, aw, ah, cur.bytesPerLine, int32_t(e.bits), int32_t(e.srcCode), int32_t(e.xres), int32_t(e.yres)};
        const long r = bgpColorDetection(&count, 1, &colour, view, {1, 50, 0, 0, 2, 0, 0, 0, 0, nullptr, 0}, e.pStatus);
        if (r < 0)
            return r;
        // Finding no colour is not a failure: the mean colour takes its place and the status is
        // set back to SS_OK. A negative result has already returned with the detection's own
        // status.
        if (count >= 1) {
            e.fill = {colour.RGB[0], colour.RGB[1], colour.RGB[2]};
        } else {
            LVLOG(kLog, "Warning!! Detect document color failed! Fill image with the mean color.\n");
            e.fill = meanColour(cur, left, top, aw, ah);
        }
        *e.pStatus = SS_OK;
    }
    LVLOG(kLog, "EDGE_DETECTDOCUMENTCOLOR mode. byFillR=%d, byFillG=%d, byFillB=%d\n", e.fill.r, e.fill.g, e.fill.b);
    return LV_OK;
}

/* The identity card cut out of the image; the front card's size is kept
 * for the rear of a duplex scan that takes its crop from the front. */
long idCardCut(EdgeRun &e)
{
    const LVINIMAGE &in = e.pNi->InImage;
    LVOUTIMAGE &out = e.pNi->OutImage;
    const Current &cur = e.cur;
    LVLOG(kLog, "EDGE_TAIWANIDCARD or EDGE_TAIWANIDCARDBORDER mode:\n");
    // Sizes pass from front to rear just in scan type 2 and when the crop is not asked for per
    // side.
    const bool keep = in.ScanType == 2 && !e.asked.perSide;
    // Odd page counts are fronts, even ones rears.
    const bool front = (in.CurPages & 1) != 0;
    long setW = 0, setH = 0, useSet = 0;
    {
        std::lock_guard<std::mutex> hold(g_card.lock);
        // A rear without a stored front size is cut with lDoSetSize 0, as a front is.
        if (keep && !front && g_card.valid) {
            useSet = 1;
            setW = g_card.width;
            setH = g_card.height;
        }
        // Cleared before the cut, so that another call does not pick up the size of an earlier
        // card while this one is being cut.
        if (!keep || front)
            g_card.valid = false;
    }
    if ((e.steps & kIdCardBorder) != 0)
        LVLOG(kLog, "Warning!! Don't support EDGE_TAIWANIDCARDBORDER mode. Change to EDGE_TAIWANIDCARD.\n");
    long w = 0, h = 0;
    lv::cdc::LaminatorRequest q;
    q.lDstChannelSeq = e.outCode;
    q.lType = 1;
    q.lDoSetSize = useSet;
    q.lSetWidth = setW;
    q.lSetHeight = setH;
    const long r =
        cdcLaminatorFixedSize(viewOf(e.xres, e.yres, cur), reinterpret_cast<uint8_t **>(e.pDes), q, &w, &h, e.pStatus);
    {
        std::lock_guard<std::mutex> hold(g_card.lock);
        // Stored after a successful front cut and cleared in every other case, so a size serves
        // one rear at most: page 1 stores it, page 2 uses it and its own pass through here drops
        // it.
        if (keep && front && r >= 0) {
            g_card.valid = true;
            g_card.width = w;
            g_card.height = h;
        } else {
            g_card.valid = false;
        }
    }
    if (r < 0)
        return r;
    // The cut changes the image size, so the record is updated; the clean and the corner fill are
    // adopted at the size they were given.
    out.ImageWidth = uint32_t(w);
    out.ImageHeight = uint32_t(h);
    e.adopt(w, h);
    return LV_OK;
}

// The automatic clean of dark or torn borders.
long autoClean(EdgeRun &e)
{
    const LVINIMAGE &in = e.pNi->InImage;
    const LVOUTIMAGE &out = e.pNi->OutImage;
    const Current &cur = e.cur;
    const EdgeSettings &settings = e.settings;
    LVLOG(kLog, "EDGE_AUTOMODE or EDGE_AUTOTEARMODE mode:\n");
    // A scanner background above 95 forces the adaptive mode; at 95 or below the setting decides.
    const long adaptive = in.BackgroundColor > 95 ? 1 : settings.adaptiveMode;
    long strong = (e.steps & kAutoTear) != 0 ? 1 : 0;
    // The setting can switch the strong detection on for callers that did not ask for it, but
    // never off.
    if (settings.enableAutoTear != 0) {
        strong = 1;
        LVLOG(kLog, "Enable EDGE_AUTOTEARMODE by INI settings.\n");
    }
    // The scale is no field of the request, so it is handed over on its own ahead of the clean.
    cdcSetEdgeFillBGFactorScale(settings.fillFactorStep);
    LVLOG(kLog, "EDGE_AUTOMODE: lAdaptiveModeEC=%d, lDoStrongDetect=%d, nEdgeFillBGFactorScale=%d\n", int(adaptive),
          int(strong), int(settings.fillFactorStep));
    lv::cdc::EdgeCleanRequest q;
    q.lAdaptiveMode = adaptive;
    q.lDoStrongDetect = strong;
    q.lDoGetScannerBg = 1;
    q.byScannerBg = in.BackgroundColor;
    // Pixel margins are divided by the resolution of their own axis: 30 lines at 300 give 0.1. Top
    // and bottom go with yres, left and right with xres.
    q.dEdgeFill_Top = double(out.Edge.Top) / double(e.yres);
    q.dEdgeFill_Bottom = double(out.Edge.Bottom) / double(e.yres);
    q.dEdgeFill_Left = double(out.Edge.Left) / double(e.xres);
    q.dEdgeFill_Right = double(out.Edge.Right) / double(e.xres);
    lv::cdc::DestinationFormat format;
    format.lDstChannelSeq = e.outCode;
    const long r =
        cdcEdgeClean(viewOf(e.xres, e.yres, cur), q, format, {}, reinterpret_cast<uint8_t **>(e.pDes), e.pStatus);
    if (r < 0)
        return r;
    // cur refers to e.cur, which adopt overwrites; this works because width and height are passed
    // by value.
    e.adopt(cur.width, cur.height);
    return LV_OK;
}

// The corners filled with the fill colour (rounded ones or square).
long cornerFill(EdgeRun &e)
{
    const Current &cur = e.cur;
    long type = 0;
    // When both corner bits are set, the round fill wins.
    if ((e.steps & kFillRoundCorner) != 0) {
        LVLOG(kLog, "EDGE_FILLROUNDCORNER mode:\n");
        type = 1;
    } else {
        LVLOG(kLog, "EDGE_FILLCORNER mode:\n");
    }
    lv::cdc::CornerFillRequest q;
    q.lType = type;
    // A fixed extent on all four sides; the caller's margins play no part in this step.
    q.dEdgeFill_Top = q.dEdgeFill_Bottom = q.dEdgeFill_Left = q.dEdgeFill_Right = 0.16;
    // Holds the caller's colour from outputFormat, or the document's own when documentColour has
    // replaced it.
    q.byFillR = e.fill.r;
    q.byFillG = e.fill.g;
    q.byFillB = e.fill.b;
    lv::cdc::DestinationFormat format;
    format.lDstChannelSeq = e.outCode;
    const long r =
        cdcFillCorner(viewOf(e.xres, e.yres, cur), q, format, reinterpret_cast<uint8_t **>(e.pDes), e.pStatus);
    if (r < 0)
        return r;
    e.adopt(cur.width, cur.height);
    return LV_OK;
}

/* The image packed to whole bytes per line, its first pixel at bit 7, when
 * it is not already: the colour family's fill takes no other. *image is
 * the caller's image or the packed copy in *tmp; false when memory runs
 * out. */
bool packedCopy(const Current &cur, long bitOffset, long packed, std::vector<uint8_t> *tmp, const uint8_t **image)
{
    *image = cur.data;
    // Both must hold: a packed line that starts inside a byte still has to be shifted.
    if (cur.bytesPerLine == packed && bitOffset == 0)
        return true;
    LVLOG(kLog, "Warning!! EDGE_FIXMODE mode doesn't support buffer size != image size. Reallocate image.\n");
    try {
        // The zeroes matter to the bitwise path below, which sets bits and never clears them.
        tmp->assign(size_t(packed) * size_t(cur.height), 0);
    } catch (const std::bad_alloc &) {
        LVLOG(kLog, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(packed * cur.height));
        return false;
    }
    for (long y = 0; y < cur.height; ++y) {
        const uint8_t *s = cur.data + y * cur.bytesPerLine;
        uint8_t *d = &(*tmp)[size_t(y * packed)];
        if (bitOffset == 0) {
            // Drops the padding. The source stride must be at least packed, which the rowBytes of
            // INT_EdgeCleanup and the stride set by adopt ensure.
            std::memcpy(d, s, size_t(packed));
            continue;
        }
        // Moves each pixel to its place counted from bit 7. With offset 5, pixel 4 is read from
        // byte 1, bit 6, and written to byte 0 as 0x08.
        for (long x = 0; x < cur.width; ++x) {
            const long b = bitOffset + x;
            if (((s[b / 8] >> (7 - b % 8)) & 1) != 0)
                d[x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    }
    *image = tmp->data();
    return true;
}

// Fixed margins, painted by the colour family on a packed image.
long fixedMargins(EdgeRun &e)
{
    const Current &cur = e.cur;
    const NIDATA *pNi = e.pNi;
    // Tests the current image, not the source: a 32-bit source is refused here unless an earlier
    // step has already turned it into 24 bits.
    if (cur.bits != 8 && cur.bits != 1 && cur.bits != 24) {
        *e.pStatus = SS_BITSUNSUPPORTED;
        return ERR_BADVALUE;
    }
    LVLOG(kLog, "EDGE_FIXMODE mode:\n");
    const long packed = (cur.width * cur.bits + 7) / 8;
    // Only the caller's own one-bit region can start inside a byte; a step's output starts at bit
    // 7.
    const long bitOffset = !e.stepRan && cur.bits == 1 ? pNi->InImage.x % 8 : 0;
    // image may point into this vector, so it has to live until the fill is done.
    std::vector<uint8_t> tmp;
    const uint8_t *image = nullptr;
    if (!packedCopy(cur, bitOffset, packed, &tmp, &image)) {
        *e.pStatus = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    // The fill reads format and colours from a record; a copy is adjusted so that the caller's
    // stays as it was.
    NIDATA copy;
    std::memcpy(&copy, pNi, sizeof copy);
    // Zero, because image already points at the region's first pixel; keeping x and y would apply
    // the offset twice.
    copy.InImage.x = 0;
    copy.InImage.y = 0;
    copy.InImage.Pixel = uint32_t(cur.width);
    copy.InImage.Line = uint32_t(cur.height);
    copy.InImage.BytesPerLine = uint32_t(packed);
    // After a step the pixels are in the output mode, before that in the scan mode.
    copy.InImage.ScanMode = uint8_t(e.stepRan ? (pNi->OutImage.OutMode & 0x7F) : (pNi->InImage.ScanMode & 0x7F));
    copy.InImage.BitsPerPixel = uint8_t(cur.bits);
    // Rounds up to whole bytes: 1 and 8 bits give one sample, 24 bits give three.
    copy.InImage.SamplePerPixel = uint8_t((cur.bits + 7) / 8);
    // Bits for the steps that have already run are masked out.
    copy.OutImage.EdgeCleanup = e.steps & (kFixMode | kDocumentColour);
    if ((e.steps & kDocumentColour) != 0) {
        const Fill &fill = e.fill;
        copy.OutImage.Color.BackgroundColorR = fill.r;
        copy.OutImage.Color.BackgroundColorG = fill.g;
        copy.OutImage.Color.BackgroundColorB = fill.b;
        // Luminance rounded to nearest, so that colour, gray and black-and-white fills agree: 200,
        // 100, 50 gives 124, and as that is not above 127 the one-bit fill is 0.
        const long gray = std::min<long>(long(0.299 * fill.r + 0.587 * fill.g + 0.114 * fill.b + 0.5), 255);
        copy.OutImage.Gray.BackgroundColor = uint8_t(gray);
        copy.OutImage.BW.BackgroundColor = gray > 127 ? 0xFF : 0;
    }
    void **pDes = e.pDes;
    bool allocated = false;
    // If an earlier step left its output here, that block is both source and destination of the
    // fill: adopt's stride equals packed, so no copy was made.
    if (*pDes == nullptr) {
        // The size is computed with a check, and an empty result is treated like a failed
        // allocation.
        const auto size = lv::checkedBufferSize(uint64_t(cur.height), uint64_t(packed));
        *pDes = size ? AllocateMemory(nullptr, *size, 0) : nullptr;
        if (*pDes == nullptr) {
            LVLOG(kLog, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(packed * cur.height));
            *e.pStatus = SS_LOWMEMORY;
            return ERR_LOWMEMORY;
        }
        allocated = true;
    }
    const long r = EdgeCleanupFill(image, *pDes, &copy, e.pStatus);
    if (!tmp.empty())
        LVLOG(kLog, "Free memory-pTmpMem=%p\n", static_cast<const void *>(tmp.data()));
    // Frees just the block allocated above; one that an earlier step produced stays in *pDes.
    if (r != LV_OK && allocated) {
        LVLOG(kLog, "Free memory-pDes[0]=%p\n", *pDes);
        FreeMemory(*pDes);
        *pDes = nullptr;
    }
    return r;
}

/* The steps the caller's bits ask for, in order, each on the output of
 * the one before. */
long runSteps(EdgeRun &e)
{
    const uint8_t steps = e.steps;
    // Runs first because it must see the caller's pixels and srcCode, before any step replaces
    // e.cur. It is skipped when no fixed margin or corner fill would use the colour.
    if ((steps & kDocumentColour) != 0 && (steps & (kFixMode | kFillRoundCorner | kFillCorner)) != 0)
        if (const long r = documentColour(e); r < 0)
            return r;
    e.settings = edgeSettings(e.pNi->Model);
    if ((steps & kIdCard) != 0)
        if (const long r = idCardCut(e); r < 0)
            return r;
    // The two modes exclude each other, and the fixed margins win.
    if ((steps & kAutoMode) != 0 && (steps & kFixMode) != 0) {
        LVLOG(kLog, "Warning!! Don't support EDGE_AUTOMODE + EDGE_FIXMODE mode at the same time. Disable "
                    "EDGE_AUTOMODE.\n");
    } else if ((steps & kAutoMode) != 0) {
        if (const long r = autoClean(e); r < 0)
            return r;
    }
    // Tests the requested bit, not whether the clean ran: with the automatic bit set, corners are
    // not filled here.
    if ((steps & kAutoMode) == 0 && (steps & (kFillRoundCorner | kFillCorner)) != 0)
        if (const long r = cornerFill(e); r < 0)
            return r;
    if ((steps & kFixMode) == 0)
        return LV_OK;
    return fixedMargins(e);
}

} // namespace

// Checks go from what the later ones depend on: pStatus and pNi first, as errors are reported
// through them, then the record's sizes, the source memory, the buffers and the modes. Apart from
// the image size and a zero OutMode, the caller's record is left alone here.
long INT_EdgeCleanup(void *pSrc, void **pDes, NIDATA *pNi, void * /*reserved*/, long *pStatus)
{
    LVLOG(kLog, "In\n");
    if (pStatus == nullptr || pNi == nullptr)
        return finish(ERR_BADVALUE);
    LVINIMAGE &in = pNi->InImage;
    LVOUTIMAGE &out = pNi->OutImage;
    const lv::CheckedRecord checked = lv::checkRecord(*pNi);
    if (checked.bounds.failed()) {
        LVLOG(kLog, "Error!!Bad value: pNi->InImage sizes out of range\n");
        *pStatus = checked.bounds.status;
        return finish(checked.bounds.result);
    }
    const long bits = in.BitsPerPixel;
    // Takes the larger of the given stride and the one the pixels need: 101 pixels at 24 bits need
    // 303 bytes, so a stride of 0 becomes 303 and one of 304 stays.
    const long rowBytes = std::max<long>(in.BytesPerLine, (long(in.Pixel) * bits + 7) / 8);
    // Covers the skipped y lines too, since the region starts below them in the same buffer.
    const long mt = MemoryAllocationTest(pSrc, uint64_t(in.y) + in.Line, uint64_t(rowBytes), pStatus);
    if (mt < 0)
        return finish(mt);
    // Set ahead of the buffer check, so a call without buffers still reports the size.
    out.ImageWidth = in.Pixel;
    out.ImageHeight = in.Line;
    if (pDes == nullptr || pSrc == nullptr) {
        *pStatus = SS_ILLEGALINPUTBUFFER;
        return finish(ERR_ILLEGALINPUTBUFFER);
    }
    // The output buffer rule: a buffer of the caller's own is refused; a
    // block of this library is replaced by one of the size the steps make.
    if (const lv::OpResult rule = lv::checkOutputBuffer(pSrc, pDes); rule.failed()) {
        LVLOG(kLog, "Error!!Bad value: *pDes=%p is a buffer of the caller's own\n", *pDes);
        *pStatus = rule.status;
        return finish(rule.result);
    }
    const lv::ReplacedOutput replaced(pSrc, pDes);
    lv::cdc::dumpSource("LVEC_", pSrc, in);
    logCall(in, out);
    *pStatus = SS_OK;
    if ((in.ScanMode & 0x80) != 0 || (out.OutMode & 0x80) != 0) {
        LVLOG(kLog, "Not support mode!!pNi->InImage.ScanMode=%d, pNi->OutImage.OutMode=%d\n", in.ScanMode, out.OutMode);
        *pStatus = SS_FUNCTIONUNSPPORTED;
        return finish(ERR_BADVALUE);
    }
    EdgeRun e;
    e.pDes = pDes;
    e.pNi = pNi;
    e.asked = checked.autoCrop;
    e.pStatus = pStatus;
    e.steps = out.EdgeCleanup;
    e.bits = bits;
    e.bw = bits == 1 || (in.ScanMode & 0x7F) == 1;
    // The card cut, the clean and the corner fills are refused for one-bit images before anything
    // is produced.
    if (e.bw && (e.steps & ~(kFixMode | kDocumentColour)) != 0) {
        LVLOG(kLog, "Not support mode!!pNi->InImage.BitsPerPixel=%d\n", in.BitsPerPixel);
        *pStatus = SS_MODEUNSUPPORTED;
        return finish(ERR_BADVALUE);
    }
    if (!e.bw && bits != 8 && bits != 24 && bits != 32) {
        *pStatus = SS_BITSUNSUPPORTED;
        return finish(ERR_BADVALUE);
    }
    // Must come before outputFormat, which reads OutMode; fixedMargins uses it as well once a step
    // has run.
    if (out.OutMode == 0)
        out.OutMode = in.ScanMode & 0x7F;
    outputFormat(e);
    // The start is rounded down to a byte. At 24 bits x = 10 adds 30 bytes; at one bit x = 13 adds
    // 1 and the other 5 bits are made up by the bit offsets in documentColour and fixedMargins.
    e.cur = {static_cast<const uint8_t *>(pSrc) + long(in.y) * rowBytes + (long(in.x) * bits) / 8,
             bits,
             e.srcCode,
             rowBytes,
             long(in.Pixel),
             long(in.Line)};
    return finish(runSteps(e));
}
