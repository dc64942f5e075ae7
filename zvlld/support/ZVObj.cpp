// ZVObj.cpp - code tables of the driver and the rules that use them.
#include "support/ZVObj.h"

#include <algorithm>
#include <cstring>

namespace zvlld {

// Reference wording of each code; the order and the spelling are the
// system's own and are kept as they are.
const std::array<ErrorTableRow, ZVObj::kErrorTableRows> ZVObj::ErrorTable = {{
    {0, "OK"},
    {-2000, "Driver Busy"},
    {-2001, "Scanner Busy"},
    {-2003, "HandShake Time Out"},
    {-2005, "Parameter Check Error"},
    {-2006, "Allocate Memory Failed"},
    {-2008, "Scanner locked"},
    {-2009, "Scanner Warm up"},
    {-2010, "Read Abort"},
    {-2013, "Paper Jam"},
    {-2044, "Staple detected"},
    {-2014, "ADF Cover Open"},
    {-2033, "Occur skew"},
    {-3101, "Multiple feed"},
    {-2018, "not find winaspi"},
    {-2019, "not find scanner"},
    {-2021, "Back to Home Position Failed"},
    {-2022, "end of page"},
    {-2023, "System error"},
    {-2024, "Write NVRAM error"},
    {-2999, "unknow error"},
    {-3003, "Flatbed DRAM Error"},
    {-3004, "ADF DRAM Error"},
    {-3005, "Flatbed Lamp Error"},
    {-3006, "ADF Lamp Error"},
    {173, "Read data time out"},
    {172, "Send data time out"},
    {-3007, "Flatbed cover open"},
    {-2015, "No paper in ADF"},
    {-60000, "EOP+Multifeed"},
    {-60001, "EOP+Blank peper"},
    {ZVObj::kErrorTableEnd, ""},
}};

const std::array<MultipleErrorRow, 3> MultipleErrorTable = {{
    {-60000, 2, {-2022, -3101, 0, 0, 0, 0}},
    {-60001, 2, {-2022, -2039, 0, 0, 0, 0}},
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
    return ZV_UNKNOW_ERROR;
}

} // namespace zvlld
