// Scanner.h - the session of one open device (the sane_open handle) and
// its option numbers.
#pragma once

#include "DeviceLock.h"
#include "OlderRecords.h"
#include "PageMemory.h"
#include "ScaleImage.h"
#include "TransferRing.h"
#include "zvlld/zvability.h"
#include "zvlld/zvoprecords.h"
#include "zvlld/zvrecords.h"

#include <sane/sane.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mrz {

enum Zorvik_Option {
    OPT_NUM_OPTS = 0,
    OPT_MODE_GROUP,
    OPT_MODE,
    OPT_RESOLUTION,
    OPT_PREVIEW,
    OPT_SOURCE,
    OPT_GEOMETRY_GROUP,
    OPT_TL_X,
    OPT_TL_Y,
    OPT_BR_X,
    OPT_BR_Y,
    OPT_CENTER_ALIGNMENT,
    OPT_LONG_PAPER_SCAN,
    OPT_MULTIFEED_GROUP,
    OPT_ULTRASONIC,
    OPT_ULTRASONIC_SENSITIVITY,
    OPT_ADDITIONAL_LENGTH_DETECTION,
    OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH,
    OPT_STOP_SCANNING_AFTER_MULTIFEED,
    OPT_STOP_SCANNING_AFTER_MULTIFEED_MODE,
    OPT_STOP_SCANNING_AFTER_MULTIFEED_ASK_MODE_STATUS,
    OPT_POWERMANAGEMENT_GROUP,
    OPT_POWERSAVING,
    OPT_POWERSAVING_TIME,
    OPT_POWEROFF,
    OPT_POWEROFF_TIME,
    OPT_ENHANCEMENT_GROUP,
    OPT_BRIGHTNESS,
    OPT_CONTRAST,
    OPT_GAMMA_VECTOR,
    OPT_GAMMA_VECTOR_R,
    OPT_GAMMA_VECTOR_G,
    OPT_GAMMA_VECTOR_B,
    OPT_SCANNER_INFO_GROUP,
    OPT_SCANNER_SN,
    OPT_SCANNER_MODEL_NAME,
    OPT_DEVICE_INFO,
    OPT_PADSCAN_COUNT,
    OPT_RESET_PADSCAN_COUNT,
    OPT_ROLLER_COUNT,
    OPT_RESET_ROLLER_COUNT,
    OPT_REVERSE_ROLLER_COUNT,
    OPT_RESET_REVERSE_ROLLER_COUNT,
    OPT_PICKUP_ROLLER_COUNT,
    OPT_RESET_PICKUP_ROLLER_COUNT,
    OPT_ADF_SIMPLEX_COUNT,
    OPT_ADF_DUPLEX_COUNT,
    OPT_FLATBED_COUNT,
    OPT_GET_ADF_STATUS,
    OPT_GET_BORN_DATE,
    OPT_CALIBRATION_GROUP,
    OPT_CALIBRATION,
    OPT_CACHE_MODE_GROUP,
    OPT_CACHE_MODE,
    OPT_CACHE_MODE_SETTING_1,
    OPT_CACHE_MODE_SETTING_2,
    OPT_EXTRA_SCAN_SETTING_GROUP,
    OPT_EJECT_TO_OPPOSITE,
    OPT_STOP_EJECT_AFTER_SCAN_LENGTH,
    OPT_EJECTPAPER,
    OPT_PREFEED_GROUP,
    OPT_PREFEED,
    OPT_PREFEED_TIME,
    OPT_COLOR_MATCH_GROUP,
    OPT_COLOR_MATCH,
    OPT_ADVANCED_SCAN_SOURCE_SETTING_GROUP,
    OPT_AUTO_SCAN_SOURCE_SETTING,
    OPT_ADF_AUTO_FEED,
    OPT_FLIP_SIDE_ROTATION_GROUP,
    OPT_FLIP_SIDE_ROTATION,
    NUM_OPTIONS
};
static_assert(NUM_OPTIONS == 70, "the backend offers 70 options");

enum ColorMode {
    ZV_THRESHOLDED = 0,
    ZV_GRAYSCALE = 1,
    ZV_TRUECOLOR = 2
};
enum SourceMode {
    ZV_NORMAL = 0,
    ZV_TRANSPARENT = 1,
    ZV_ADF = 2,
    ZV_ADF_REAR = 3,
    ZV_ADF_DUPLEX = 4,
    ZV_AUTOMATIC = 5
};

// The page buffer: one page after post-processing.
struct PageBuffer {
    PageBytes bytes;
    size_t readPos = 0;    // next byte for sane_read
    uint64_t dataSize = 0; // bytes of the page
    // A byte table the page's bytes still go through on their way out (the
    // colour match curve): applied while sane_read copies, it spares the
    // page a pass of its own over memory.
    bool mapOnRead = false;
    uint64_t mapEnd = 0; // bytes from here on leave unmapped
    std::array<uint8_t, 256> readMap{};
};

// One option's value: words (BOOL, INT, FIXED), a string, or a word array.
struct OptionValue {
    SANE_Word w = 0;
    std::string s;
    SANE_Word *wa = nullptr;
};

struct StringList {
    std::vector<std::string> texts;
    std::vector<SANE_String_Const> pointers; // null-ended view of texts
    void Set(std::vector<std::string> entries);
    bool Has(const std::string &text) const;
    int IndexOf(const std::string &text) const;
};

struct Zorvik_Device {
    SANE_Range dpi_range{}, x_range{}, y_range{}, powersavingtime_range{}, powerofftime_range{},
        additional_length_detection_range{}, multifeed_ask_mode_range{}, cache_mode_setting_2_range{},
        prefeed_time_range{};
    SANE_Range overscan_top_range{}, overscan_bottom_range{}, overscan_left_range{}, overscan_right_range{};
    StringList color_list;
    std::vector<int> color_list_num;
    StringList source_list;
    std::vector<int> source_list_num;
    StringList ultrasonic_status_list, additional_length_detection_status_list, powersaving_status_list,
        poweroff_status_list;
    // The colour-match modes: the colour library's three only when it is loaded.
    StringList color_match_list;
};

struct CacheSetting {
    uint8_t Mode = 2;
    uint32_t ImageCount = 0, PageNumber = 0, MemorySize = 0;
};

struct JpegTransferInfo {
    uint8_t JpegScan = 0, DoJpegDecode = 0, NeedMergeJpeg = 0, JpegTransfer = 0, Quality = 50;
    uint32_t OutJpegFileSize = 0;
};

struct AdvancedSetting {
    uint8_t FlipSide = 0;
    uint8_t StopScanMultifeed = 0, StopScanMultifeedMode = 0, ShowSelectionsLCD = 0, UltrasonicSensitivity = 0;
    CacheSetting CacheMode;
    JpegTransferInfo JpegTransfer;
    uint8_t MultistreamInternal = 0;
    uint8_t ColorMatch = 1;
};

// Option values read from a settings file (numbers of FIXED options in
// hundredths of their unit): only the keys the file holds with a readable
// value; every other option keeps its default.
struct SettingsRecord {
    bool bHasData = false; // the file existed
    std::map<int, std::string> text;
    std::map<int, int> number;
    // Keys no option uses, by name, numbers as decimal text.
    std::map<std::string, std::string> other;
};

// One open device's session: the device and its driver handle, the
// options with their values and the settings files' state, the job, and
// the ring that carries its pages. The SANE handle points to it.
struct Zorvik_Scanner {
    Zorvik_Scanner() = default;
    Zorvik_Scanner(const Zorvik_Scanner &) = delete;
    Zorvik_Scanner &operator=(const Zorvik_Scanner &) = delete;

    // The driver's device handle, passed by address to every device call;
    // the driver hands the same address back to the scan-data callback.
    uint32_t hDevice = 0;
    Zorvik_Device hw;
    std::string szModelName;
    uint32_t vid = 0, pid = 0;
    std::string serial;
    bool isNetwork = false;
    // Held from the open to the end of the session: one client per scanner.
    DeviceLock deviceLock;
    std::array<SANE_Option_Descriptor, NUM_OPTIONS> opt{};
    std::array<OptionValue, NUM_OPTIONS> val{};
    std::array<std::array<SANE_Word, 256>, 4> gamma_table{};
    DEVICEABILITY_VER200 newAbility{};
    // The driver offers only the older interface: ability_ex and scanParam
    // take the place of newAbility and newScanParam.
    bool olderApi = false;
    SCANNERABILITY ability{};
    SCANNERABILITYEX ability_ex{};
    NVMDATA nvmdata{};
    uint32_t dwLongPageLength = 0;
    NVMDATA_VER200 newNvmdata200{};
    bool bSupportVertOverScan = false, bSupportHorzOverScan = false, bSupportLongPageScan = false;
    bool bSupportPowerSaving = false, bSupportPoweroff = false, bEnableLongPage = false;
    std::vector<uint8_t> pLongPageIndex;
    std::string deviceInfoText, bornDateText, modelText, serialText;
    // The system's defaults, the user's last settings (over the defaults,
    // key by key) and the answers to "set automatically".
    SettingsRecord default_setting, last_setting, default_setting_setauto;
    ZV_SCALE_IMAGE_INI_SETTING default_scale_setting{};
    // The user's last-settings file existed at the open: it is rewritten at
    // the close.
    bool bLastTimeSettingExist = false;
    // Each option's value before the settings files: what "set
    // automatically" gives an option its file has no usable value for.
    std::array<SANE_Word, NUM_OPTIONS> builtInWords{};
    // The frontend set a gamma vector (master or per colour).
    bool bAPSetGamma = false, bAPSetRGBGamma = false;

    // Job state (the frontend's thread).
    int c_mode = ZV_TRUECOLOR;
    int source_mode = ZV_NORMAL;
    AdvancedSetting adv_setting;
    uint16_t nRealRes = 300;
    bool bCenterAlignment = false;
    SCANPARAMETER_VER200 newScanParam{};
    SCANPARAMETER scanParam{};
    // The tone tables of the job, sent with its parameters.
    uint8_t jobGamma[3][256]{};
    // The older interface's JPEG quantisation tables (natural order), as
    // the device holds them after the job start.
    uint8_t lumaTable[64]{}, chromaTable[64]{};
    SANE_Parameters params{}, params_after_ip{};
    PageBuffer driver_buffer;
    uint64_t window_remain_size = 0;
    bool start_scan_job = false;
    std::atomic<bool> start_scan{false};
    std::atomic<bool> scanning{false};
    std::atomic<bool> first_page_scan{false};
    uint32_t page = 0, job_scan_page = 0;
    bool bFrontScan = true;
    uint8_t bRemainOutputMode = 0;
    Image_Info raw_info;
    std::atomic<uint32_t> dwMultiFeedCount{0};
    std::atomic<uint32_t> scan_page_in_thread{0};
    std::atomic<int> askModeAnswer{0}; // option 20, shared with the reader
    std::atomic<bool> cancelPending{false};
    // Last, so that it goes first: its threads are joined before the state
    // they read.
    TransferRing ring;
};

// Text of a string option or a fixed value in millimetres etc.
inline double FixedToDouble(SANE_Word w) { return static_cast<double>(w) / 65536.0; }

} // namespace mrz
