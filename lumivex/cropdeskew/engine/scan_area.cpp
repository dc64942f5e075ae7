// Scan area: the rows (columns) of content before uniform backing.
#include "cropdeskew/engine/scan_area.h"
#include "cropdeskew/detection/result_codes.h"

#include <algorithm>
#include <cstdlib>

#include "frame/logger.h"

namespace {

// Finds where a strip's content gives way to uniform backing, by rows or by columns, and tests
// whether rows already cut are the backing that also runs beside the content. Each entry first
// passes checkFormat, which tells through a Format where the compared samples lie in a pixel. It
// then builds a Ref, a colour with one tolerance per sample, and judges pixels against it with
// differs. The vertical search takes its Ref from one pixel and bisects over rows; the horizontal
// one averages the border column and shrinks a band row by row. Nothing is kept between calls.
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogDetail = 0x80000005;

// The limit itself already counts as different: a reference of 100 has tolerance 5, so 96 to 104
// match and 95 and 105 do not.
inline int tolerance(int v) { return v < 96 ? 3 : v <= 159 ? 5 : 6; }

// Filled only when checkFormat returns 0; the defaults fit one-sample pixels.
struct Format {
    int kinds = 1; // samples compared per pixel
    int first = 0; // byte offset of the first compared sample
    int step = 1;  // bytes per pixel
};

// 0 ok, 2 too small, -4 unsupported (each logged).
int checkFormat(const uint8_t *const *lines, int bits, int channels, int seq, int32_t width, int32_t height, Format *f)
{
    if (width < 1 || height < 1 || lines == nullptr) {
        LVLOG(kLogError, "Too small document.\n");
        return 2;
    }
    if (bits != 8 || (channels != 1 && channels != 3 && channels != 4) || seq < 0 || seq > 5 ||
        (channels == 3 && seq == 5)) {
        LVLOG(kLogError, "Error!! Not support.\n");
        return lv::cdc::kCdcNotSupported;
    }
    f->step = channels;
    // The fourth byte of a four-byte pixel is never compared, so it cannot make a row or column
    // non-uniform.
    f->kinds = channels == 1 ? 1 : 3;
    f->first = channels != 1 && seq == 5 ? 1 : 0;
    return 0;
}

struct Ref {
    int v[3] = {0, 0, 0};
    int t[3] = {3, 3, 3};
};

// The pointer must already include Format::first, since samples are read from p[0] on.
inline bool differs(const uint8_t *p, const Ref &r, int kinds)
{
    for (int k = 0; k < kinds; ++k)
        if (std::abs(int(p[k]) - r.v[k]) >= r.t[k])
            return true;
    return false;
}

} // namespace

int32_t cdcDetectScanAreaVertical(const lv::cdc::ScanLines &lines, int nFromBottom, int nDoCheckFirstLine,
                                  int32_t nMinLines, int32_t *pnScanHeight)
{
    const uint8_t *const *ppLines = lines.ppLines;
    const int nBitsPerChannel = lines.nBitsPerChannel, nChannels = lines.nChannels, nChannelSeq = lines.nChannelSeq;
    const int32_t nWidth = lines.nWidth, nHeight = lines.nHeight;
    if (pnScanHeight == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return lv::cdc::kCdcBadValue;
    }
    const int32_t n = nHeight;
    // The neutral result cuts nothing: the area starts at row 0 when walking from the bottom, and
    // ends at the full height when walking from the top.
    const int32_t neutral = nFromBottom != 0 ? 0 : std::max(nHeight, 0);
    Format f;
    const int rc = checkFormat(ppLines, nBitsPerChannel, nChannels, nChannelSeq, nWidth, nHeight, &f);
    if (rc != 0) {
        *pnScanHeight = neutral;
        return rc;
    }
    // Walk index k: row k from the top, or row n - 1 - k from the bottom.
    const auto row = [&](int32_t k) { return ppLines[nFromBottom != 0 ? n - 1 - k : k] + f.first; };
    const auto uniformTo = [&](int32_t k, const Ref &r) {
        const uint8_t *p = row(k);
        for (int32_t x = 0; x < nWidth; ++x, p += f.step)
            if (differs(p, r, f.kinds))
                return false;
        return true;
    };
    // A uniform first row of the walk means there is no content where it should begin, so nothing
    // is cut. Each sample must stay within the tolerance of its own rounded mean.
    if (nDoCheckFirstLine != 0) {
        const uint8_t *p0 = row(0);
        bool uniform = true;
        for (int k = 0; k < f.kinds && uniform; ++k) {
            int64_t sum = 0;
            for (int32_t x = 0; x < nWidth; ++x)
                sum += p0[int64_t(x) * f.step + k];
            // Half the width is added to round to nearest: a sum of 250 over 100 pixels gives 3,
            // not 2.
            const int mean = int((sum + nWidth / 2) / nWidth);
            int dev = 0;
            for (int32_t x = 0; x < nWidth; ++x)
                dev = std::max(dev, std::abs(int(p0[int64_t(x) * f.step + k]) - mean));
            uniform = dev < tolerance(mean);
        }
        if (uniform) {
            *pnScanHeight = neutral;
            LVLOG(kLogDetail, "Out: ScanHeight=%d\n", *pnScanHeight);
            return 1;
        }
    }
    // The backing's colour: the middle pixel of the walk's last row.
    Ref ref;
    const uint8_t *mid = row(n - 1) + int64_t(nWidth / 2) * f.step;
    for (int k = 0; k < f.kinds; ++k) {
        ref.v[k] = mid[k];
        ref.t[k] = tolerance(mid[k]);
    }
    // A row whose middle pixel differs cannot be uniform, so this cheap walk along the middle
    // column gives the bisection its lower bound. The reference pixel matches itself, so with two
    // or more rows stop ends below n - 1.
    int32_t stop = n - 1;
    while (stop > 0 && !differs(row(stop) + int64_t(nWidth / 2) * f.step, ref, f.kinds))
        --stop;
    int32_t hi = n;
    // Without a uniform last row there is no backing, and hi stays n.
    if (uniformTo(n - 1, ref)) {
        int32_t lo = stop;
        hi = n - 1;
        // Row hi is uniform throughout and lo is the bound below it. The halving relies on the
        // backing being one unbroken block at the end of the walk.
        while (lo + 1 < hi) {
            const int32_t m = (lo + hi) / 2;
            if (uniformTo(m, ref))
                hi = m;
            else
                lo = m;
        }
    }
    // One row next to the backing is given up as well. With 100 rows and backing from walk row 80
    // on, hi becomes 79.
    if (hi > 0 && hi < n)
        --hi;
    // An area of nMinLines rows or fewer is not believed, and the whole strip is kept.
    if (hi > n || hi < 1 || hi <= nMinLines)
        hi = n;
    // The logged figure counts walk rows. From the bottom, 79 of 100 rows is written as 21, the
    // first row kept.
    LVLOG(kLogDetail, "Out: ScanHeight=%d\n", hi);
    *pnScanHeight = nFromBottom != 0 ? n - hi : hi;
    return 1;
}

int32_t cdcDetectScanAreaHorizontal(const lv::cdc::ScanLines &lines, int nFromRight, int32_t nMinWidth,
                                    int32_t *pnScanWidth)
{
    const uint8_t *const *ppLines = lines.ppLines;
    const int nBitsPerChannel = lines.nBitsPerChannel, nChannels = lines.nChannels, nChannelSeq = lines.nChannelSeq;
    const int32_t nWidth = lines.nWidth, nHeight = lines.nHeight;
    if (pnScanWidth == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return lv::cdc::kCdcBadValue;
    }
    Format f;
    const int rc = checkFormat(ppLines, nBitsPerChannel, nChannels, nChannelSeq, nWidth, nHeight, &f);
    if (rc != 0) {
        *pnScanWidth = 0;
        return rc;
    }
    // Position 0 is the image border being searched, whichever side that is, so the code below
    // needs no mirrored copy.
    const auto at = [&](int32_t y, int32_t pos) {
        const int32_t x = nFromRight != 0 ? nWidth - 1 - pos : pos;
        return ppLines[y] + int64_t(x) * f.step + f.first;
    };
    Ref ref;
    for (int k = 0; k < f.kinds; ++k) {
        int64_t sum = 0;
        for (int32_t y = 0; y < nHeight; ++y)
            sum += at(y, 0)[k];
        ref.v[k] = int((sum + nHeight / 2) / nHeight);
        ref.t[k] = tolerance(ref.v[k]);
    }
    // The band can only shrink, so each row is scanned no further than the narrowest row so far,
    // and the result is the smallest first differing position of all rows.
    int32_t band = nWidth;
    for (int32_t y = 0; y < nHeight && band > 0; ++y)
        for (int32_t pos = 0; pos < band; ++pos)
            if (differs(at(y, pos), ref, f.kinds)) {
                band = pos;
                break;
            }
    // A band over the whole width would leave no content, so it counts as none.
    if (band >= nWidth || band < 0) {
        band = 0;
    } else if (band > 0) {
        // One column beyond the band is cut too: a first difference at position 12 gives 13.
        ++band;
        if (band >= nWidth)
            band = 0;
    }
    if (nMinWidth >= nWidth - band)
        band = 0;
    *pnScanWidth = band;
    LVLOG(kLogDetail, "Out: ScanWidth=%d\n", band);
    return 1;
}

bool cdcScanAreaCutsBacking(const lv::cdc::ScanLines &lines, int32_t areaRow, bool fromTop)
{
    Format f;
    if (checkFormat(lines.ppLines, lines.nBitsPerChannel, lines.nChannels, lines.nChannelSeq, lines.nWidth,
                    lines.nHeight, &f) != 0 ||
        areaRow < 0 || areaRow >= lines.nHeight)
        return false;
    // The vertical search's reference: the middle pixel of the row where
    // its walk ends.
    const uint8_t *end = lines.ppLines[fromTop ? 0 : lines.nHeight - 1] + f.first;
    const uint8_t *mid = end + int64_t(lines.nWidth / 2) * f.step;
    Ref ref;
    for (int k = 0; k < f.kinds; ++k) {
        ref.v[k] = mid[k];
        ref.t[k] = tolerance(mid[k]);
    }
    // Only the two end pixels are tested, because content may fill the middle of the row.
    const uint8_t *row = lines.ppLines[areaRow] + f.first;
    return !differs(row, ref, f.kinds) && !differs(row + int64_t(lines.nWidth - 1) * f.step, ref, f.kinds);
}
