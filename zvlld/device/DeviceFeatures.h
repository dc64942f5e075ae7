// DeviceFeatures.h - the model switches of the feature map.
//
// A model class lists the numbers of the behaviours its devices need; the
// rest of the driver tests CScanner::GetFeature(n) instead of testing model
// identities. The numbers are the bit numbers of the 9-byte feature map, so
// they never change; the names say what the number switches where it is
// tested.
#pragma once

#include <cstdint>

namespace zvlld {

enum Device_Features : uint32_t {
    DF_YCC_PASS_1 = 1, // YCC transfer passes the parameter check
    DF_YCC_PASS_2 = 2,
    DF_YCC_PASS_3 = 3,
    DF_YCC_PASS_4 = 4,
    DF_YCC_GAMMA_FOURTH_TABLE = 6, // YCC: every channel gets the fourth gamma table
    DF_YCC_PASS_FIRST = 7,         // tested first of the YCC passes
    DF_BACKGROUND_LINES = 8,       // background-line count reset
    DF_LISTED_9 = 9,               // in model lists, tested nowhere
    DF_CALIBRATE_BETWEEN_PAGES = 10,
    DF_NO_TRANSFER_CAP = 11, // no one-inch cap; release and reserve between pages
    DF_NO_INTERMEDIATE_READBACK = 12,
    DF_BACKGROUND_BEFORE_CALIBRATION = 13,
    DF_RESEND_WINDOW = 15,
    DF_COLOR_MATRIX_ALWAYS = 16,
    DF_BACKGROUND_DEVICE_WIDTH = 19, // background width is the device scan width
    DF_CONTINUOUS_RESERVE = 20,
    DF_MEDIA_CHECK_EVERY_PAGE = 21,
    DF_R2_EOP_STYLE = 22,
    DF_R2_EOP_STYLE_SWITCH = 23,
    DF_COLOR_CALIBRATION_ON_STATUS = 25,
    DF_COLOR_CALIBRATION_ALWAYS = 26,
    DF_FILTER_GAMMA_ALL_CHANNELS = 27,
    DF_PIXEL_ALIGNMENT = 28, // device width padded to the pixel boundary
    DF_NVM_READ_AT_JOB = 29,
    DF_DRIVER_HALFTONE = 30, // halftone scanned as gray, halftoned by the driver
    DF_PLAIN_TRANSFER_SIZE = 31,
    DF_COMPLEMENT_GAMMA = 33,
    DF_MULTIFEED_ENDS_PAGE = 34,
    DF_USB_PORT_TEXT = 35,
    DF_LISTED_36 = 36, // in model lists, tested nowhere
    DF_SIMPLEX_READ_SETUP = 37,
    DF_DRIVER_ERROR_DIFFUSION = 38, // error diffusion scanned as gray
    DF_RETRY_INQUIRY = 41,
    DF_SKIP_CALIBRATION = 42,
    DF_GAMMA_FOURTH_TABLE_ALL = 43,
    DF_CONTINUOUS_DUPLEX = 44,
    DF_DUPLEX_MODE3_READ_SIZE = 48,
    DF_INVERT_PADDING = 59,
    DF_PAGE_MODE = 60, // page-by-page hand-over with the client
    DF_RELEASE_ON_CONTROL_LINK = 61,
    DF_LISTED_62 = 62, // in model lists, tested nowhere
    DF_JPEG_REENCODE = 63,
    DF_JPEG_TRANSFER = 64, // colour and gray travel as JPEG
    DF_MIN_RES_75 = 66,
    DF_DRIVER_JPEG_HEADER = 67,
    DF_ONE_STACK_PER_JOB = 68,
    DF_NO_MAX_RES_CHECK = 69,
};

// Highest number the 9-byte map can hold.
inline constexpr uint32_t kFeatureMapBytes = 9;
inline constexpr uint32_t kMaxFeatureNumber = kFeatureMapBytes * 8 - 1;

} // namespace zvlld
