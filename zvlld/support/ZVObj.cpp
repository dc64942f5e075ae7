// ZVObj.cpp - code tables of the driver and the rules that use them.
#include "support/ZVObj.h"

#include <algorithm>
#include <cstring>

namespace zvlld {

// Reference wording of each code; the order and the spelling are the
// system's own and are kept as they are.
const std::array<ErrorTableRow, ZVObj::kErrorTableRows> ZVObj::ErrorTable = {{
    {0, "OK"},
    {-UVAR_DRIVER_BUSY, "Driver Busy"},
    {-UVAR_SCANNER_BUSY, "Scanner Busy"},
    {-UVAR_HANDSHAKE_TIMEOUT, "HandShake Time Out"},
    {-UVAR_PARAMETER_CHECK_ERROR, "Parameter Check Error"},
    {-UVAR_ALLOCATE_MEMORY_FAILED, "Allocate Memory Failed"},
    {-UVAR_LOCK_ERROR, "Scanner locked"},
    {-UVAR_SCANNER_WARM_UP, "Scanner Warm up"},
    {-UVAR_READ_ABORT, "Read Abort"},
    {-UVAR_PAPER_JAM, "Paper Jam"},
    {-UVAR_STAPLE_DETECTED, "Staple detected"},
    {-UVAR_ADF_COVER_OPEN, "ADF Cover Open"},
    {-UVAR_SKEW_ERROR, "Occur skew"},
    {-UVAR_MULTI_FEED, "Multiple feed"},
    {-UVAR_NOT_FOUNT_WINASPI, "not find winaspi"},
    {-UVAR_NOT_FOUND_SCANNER, "not find scanner"},
    {-UVAR_HOME_SENSOR_ERROR, "Back to Home Position Failed"},
    {-UVAR_END_OF_PAGE, "end of page"},
    {-UVAR_SYSTEM_ERROR, "System error"},
    {-UVAR_WRITE_NVM_ERROR, "Write NVRAM error"},
    {-UVAR_UNKNOW_ERROR, "unknow error"},
    {-UVAR_FB_DRAM_ERR, "Flatbed DRAM Error"},
    {-UVAR_ADF_DRAM_ERR, "ADF DRAM Error"},
    {-UVAR_FB_LAMP_ERR, "Flatbed Lamp Error"},
    {-UVAR_ADF_LAMP_ERR, "ADF Lamp Error"},
    {173, "Read data time out"},
    {172, "Send data time out"},
    {-UVAR_FB_COVER_OPEN, "Flatbed cover open"},
    {-UVAR_NO_PAPER_IN_ADF, "No paper in ADF"},
    {-UVAR_EOP_MULTI_FEED, "EOP+Multifeed"},
    {-UVAR_EOP_BLANK_PAGE, "EOP+Blank peper"},
    {ZVObj::kErrorTableEnd, ""},
}};

const std::array<MultipleErrorRow, 3> MultipleErrorTable = {{
    {-UVAR_EOP_MULTI_FEED, 2, {-UVAR_END_OF_PAGE, -UVAR_MULTI_FEED, 0, 0, 0, 0}},
    {-UVAR_EOP_BLANK_PAGE, 2, {-UVAR_END_OF_PAGE, -UVAR_BLANK_PAGE, 0, 0, 0, 0}},
    {0, 0, {0, 0, 0, 0, 0, 0}},
}};

const char *ZVObj::ErrorText(int32_t code)
{
    for (const ErrorTableRow &row : ErrorTable) {
        if (row.code == code || row.code == kErrorTableEnd)
            return row.text;
    }
    return "";
}

std::size_t ExpandStatusCodes(std::span<const int64_t> codes, std::span<int64_t> out)
{
    const std::size_t capacity = std::min<std::size_t>(out.size(), 6);
    std::fill(out.begin(), out.end(), 0);
    std::size_t n = 0;
    auto put = [&](int64_t code) {
        if (n < capacity)
            out[n++] = code;
    };
    for (int64_t code : codes) {
        if (code >= kCompoundCodeLimit) {
            put(code);
            continue;
        }
        for (const MultipleErrorRow &row : MultipleErrorTable) {
            if (row.code == 0)
                break;
            if (row.code == code) {
                for (int32_t i = 0; i < row.count; ++i)
                    put(row.members[i]);
                break;
            }
        }
    }
    return n;
}

int64_t ChooseFailureResult(int64_t chosen, int32_t lastStatus, int32_t lastMessage)
{
    if (chosen != 0)
        return chosen;
    if (lastStatus != 0)
        return lastStatus;
    if (lastMessage != 0)
        return lastMessage;
    return -UVAR_UNKNOW_ERROR;
}

} // namespace zvlld
