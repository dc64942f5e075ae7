// StageParameterArea.h - the parameter records behind a scanner's stage
// lists.
//
// One record per stage kind and list, so the image list and the background
// list never share a record. Every job overwrites them in place: a list
// handed out earlier must not be used after the next job has started.
#pragma once

#include "device/ImageProcessStages.h"

namespace zvlld {

struct StageRecords {
    CImageProcess_Parameter_Pixel C24ToC48{};
    CImageProcess_Parameter_ColorToGray C24ToG16{};
    CImageProcess_Parameter_ColorToGray C24ToG8{};
    CImageProcess_Parameter_G8ToLineart G8ToLineart{};
    CImageProcess_Parameter_G8ToHalftone G8ToHalftone{};
    CImageProcess_Parameter_Pixel G8ToErrorDiffusion{};
    CImageProcess_Parameter_C24ToR2YCC C24ToR2YCC{};
    CImageProcess_Parameter_Scale Scale{};
    CImageProcess_Parameter_CutImage CutImage{};
    CImageProcess_Parameter_Pixel BackgroundColorUnpack{};
    CImageProcess_Parameter_YCCToC24 PipitYCC422ToC24{};
    CImageProcess_Parameter_ModifyWidth ModifyWidth{};
};

struct StageParameterArea {
    StageRecords Image;
    StageRecords Background;
};

} // namespace zvlld
