// The view of the crop engine's record set 1 that the header recognisers
// read for a side.
#include "carrier/recognition.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "carrier/header_geometry.h"
#include "cropdeskew/carrier_seam.h"

// Gives the header recognisers what they need from the crop engine's record set 1: one side's
// samples and borders, a skew measured on the header band alone, and a size test for type-6
// sheets. The view copies the numbers but points at the samples and at the top border row, so
// writing through topY moves the crop's own border. The skew is measured on a packed copy of the
// edge map and leaves the record set unchanged.
lv::cs::SampleView lv::cs::sideSamples(int side, int32_t tooSmall)
{
    CDCRecordSet &rs = lv::cdc::recordSet(1);
    CDCInfo &info = rs.info;
    const int s = side != 0 ? 1 : 0;
    SampleView v;
    v.lum = info.pSmpImageLum.empty() ? nullptr : info.pSmpImageLum.data();
    v.lumStride = info.nSmpStride;
    v.edge = info.edgeOrigin();
    v.edgeStride = info.nEdgeStride;
    v.width = info.SampleWidth;
    v.height = info.SampleHeight;
    v.dpi = info.SampleResolution;
    v.angle = info.dAngleLast[s];
    v.tooSmall = tooSmall;
    v.topX = info.nBorderPos_T_X;
    v.topY = &info.nBorderPos_T_Y;
    v.leftX = info.nBorderPos_L_X;
    v.rightX = info.nBorderPos_R_X;
    v.leftY = info.nBorderPos_L_Y;
    v.rightY = info.nBorderPos_R_Y;
    v.bgFound = rs.bg.nDoGetBackground[s];
    v.bgValue = rs.bg.backgroundVal[s];
    v.bgLumDiff = rs.bg.backgroundLumDiff[s];
    return v;
}

bool lv::cs::headerBandAngle(int side, double *angle)
{
    CDCInfo &info = lv::cdc::recordSet(1).info;
    const int32_t W = info.SampleWidth, H = info.SampleHeight, dpi = info.SampleResolution;
    const uint8_t *edge = info.edgeOrigin();
    // The last row counts by its width, not its stride: 100 rows of 64 samples at stride 80 need
    // 99 * 80 + 64 = 7984 bytes past the offset. A smaller map is refused, as the copy below would
    // read past it.
    if (edge == nullptr || W < 1 || H < 1 || dpi < 1 || info.nEdgeStride < W || info.nEdgeOriginOffset < 0 ||
        int64_t(info.nEdgeOriginOffset) + (int64_t(H) - 1) * info.nEdgeStride + W > int64_t(info.pEdge.size()))
        return false;
    lv::cdc::EdgeMap map;
    map.width = W;
    map.height = H;
    map.edge.resize(size_t(W) * size_t(H));
    for (int32_t y = 0; y < H; ++y)
        std::memcpy(&map.edge[size_t(y) * size_t(W)], edge + int64_t(y) * info.nEdgeStride, size_t(W));
    map.top = std::clamp(info.nDocPos_Top, 0, H);
    map.left = std::clamp(info.nDocPos_Left, 0, W);
    map.right = std::clamp(info.nDocPos_Right, 0, W);
    const double rise = std::tan(kDegree * (std::fabs(info.dAngleLast[side != 0 ? 1 : 0]) + 4));
    // At 100 dpi, with a box 300 samples wide and a last angle of 1 degree, this is 83.5 + 300 *
    // tan(5 degrees), about 110 rows below the top.
    map.bottom = std::clamp(map.top + rnd(0.835 * dpi + (map.right - map.left) * rise), 0, H);
    lv::cdc::SkewRequest r;
    r.edgeMask = lv::cdc::kEdgeByte;
    r.angleStep = 0.1f;
    r.angleLen = int32_t(double(0.96f) * dpi); // as the crop inside the sheet measures a short document
    r.resolution = dpi;
    return !map.empty() && lv::cdc::cdcGetSkewedAngle(map, r, angle) != 0;
}

bool lv::cs::typeSixSized(double width, double length)
{
    // A size of 0 does not qualify, and the limits themselves are excluded.
    return width > 0 && width < 3.713 && length > 0 && length < 6.073;
}
