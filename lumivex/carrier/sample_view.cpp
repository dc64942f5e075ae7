// The view of the crop engine's record set 1 that the header recognisers
// read for a side.
#include "carrier/recognition.h"
#include "cropdeskew/carrier_seam.h"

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
