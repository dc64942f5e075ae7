/*
 * merged_sides.h - the two sides of a duplex sheet merged by Merge2Side of
 * the linked library, for the merge tests that compare one merge with
 * another (after an exception, from several threads).
 *
 *   sideOf        a gray document alone on a dark backing, turned
 *   mergeRecord   the record of a side: gray, white output background,
 *                 Merge2Side 1, AutoCrop 0x51
 *   outputOf      an export's answer and output copied out, its block freed
 *   mergeSides    two sides merged into one output
 */
#ifndef LUMIVEX_CARRIER_TESTS_MERGED_SIDES_H
#define LUMIVEX_CARRIER_TESTS_MERGED_SIDES_H

#include <cstdint>
#include <vector>

#include "carrier_page.h"
#include "lumivex/lumivex.h"

namespace lv::cs::test {

/* A document of w x h inches alone on a dark backing (no carrier sheet),
 * turned by angle degrees. */
inline CarrierPage sideOf(double w, double h, double angle)
{
    CarrierPageDesign d;
    d.sheet = false;
    d.backing = 30;
    d.docX = 0.5;
    d.docY = 0.8;
    d.docW = w;
    d.docH = h;
    d.docAngle = angle;
    return drawCarrierPage(d);
}

/* The record of a gray side for Merge2Side (scanType 2) or for the crop
 * (1); rotate 2 asks the orientation entry for each side's turn. */
inline NIDATA mergeRecord(const CarrierPage &p, int scanType, uint8_t rotate)
{
    NIDATA ni{};
    ni.Size = sizeof ni;
    ni.InImage.ScanType = uint8_t(scanType);
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.Pixel = uint32_t(p.width);
    ni.InImage.Line = uint32_t(p.height);
    ni.InImage.BytesPerLine = uint32_t(p.bytesPerLine);
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(p.dpi);
    ni.InImage.CurPages = 1;
    ni.InImage.BackgroundColor = 128;
    ni.OutImage.Gray.BackgroundColor = 255;
    ni.OutImage.Rotate = rotate;
    ni.OutImage.AutoCrop = 0x51;
    ni.OutImage.Merge2Side = 0x01;
    return ni;
}

struct MergeOutcome {
    long result = 1, status = 1;
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> pixels;
    bool operator==(const MergeOutcome &o) const
    {
        return result == o.result && status == o.status && w == o.w && h == o.h && pixels == o.pixels;
    }
};

/* A gray export's answer with the output it left in des (sized by ni's
 * output size), copied out; des is freed. */
inline MergeOutcome outputOf(long result, long status, void *des, const NIDATA &ni)
{
    MergeOutcome o;
    o.result = result;
    o.status = status;
    o.w = ni.OutImage.ImageWidth;
    o.h = ni.OutImage.ImageHeight;
    if (des != nullptr)
        o.pixels.assign(static_cast<uint8_t *>(des), static_cast<uint8_t *>(des) + size_t(o.w) * o.h);
    FreeMemory(des);
    return o;
}

inline MergeOutcome mergeSides(CarrierPage &front, CarrierPage &rear, uint8_t rotate)
{
    NIDATA ni = mergeRecord(front, 2, rotate);
    void *des = nullptr;
    long status = 1;
    const long result = Merge2Side(front.pixels.data(), &des, &ni, rear.pixels.data(), &status);
    return outputOf(result, status, des, ni);
}

} // namespace lv::cs::test

#endif
