// ItemParts.h - typed parts of a scanner item, each written by one layer.
//
//   ItemSendImage   the image sent back to the device: written by the image
//                   send operations (ops/ImageSend), sent and cleared by the job
//   ItemRawData     raw data and calibration records: written and read by the
//                   device operations (ops/GeneralOperation, ops/ButtonOperations)
#pragma once

#include "device/ImageHeader.h"

#include "zvlld/zvoprecords.h"

#include <cstdint>
#include <memory>

namespace zvlld {

struct ItemSendImage {
    uint8_t Header[kImageHeaderSize] = {}; // of ZVSendImageInfo, sent before the data
    uint32_t dwLength = 0;                 // bytes in pBuffer
    std::unique_ptr<uint8_t[]> pBuffer;    // gathered by ZVSendImageData
    uint8_t bReadBackMode = 0;             // set by ZVStartRead
};

struct ItemRawData {
    CONTROLRAWDATA_VER200 ControlInput{};        // last version-200 control input of ZVSendControlRawData
    CONTROLRAWDATARESULT_VER200 ControlReply{};  // its reply record
    RAWDATACONTROL_VER200 Control{};             // kept by ZVSendRawDataControl
    CONTROLRAWDATARESULT_VER200 ShadingResult{}; // reply of the last ZVShadingCalibration
    uint32_t bCalibrationSectionOpen = 0;        // ZVDoCalibrationData holds a device section
    uint32_t dwCalibrationCyclesLeft = 0;
};

} // namespace zvlld
