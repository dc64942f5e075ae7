// Status.cpp - status tables of the two driver interfaces.
#include "Status.h"

#include "Binding.h"
#include "Debug.h"

#include <array>
#include <utility>

namespace mrz {

namespace {

constexpr std::array<const char *, 12> kStatusNames = {
    "SANE_STATUS_GOOD",       "SANE_STATUS_UNSUPPORTED", "SANE_STATUS_CANCELLED", "SANE_STATUS_DEVICE_BUSY",
    "SANE_STATUS_INVAL",      "SANE_STATUS_EOF",         "SANE_STATUS_JAMMED",    "SANE_STATUS_NO_DOCS",
    "SANE_STATUS_COVER_OPEN", "SANE_STATUS_IO_ERROR",    "SANE_STATUS_NO_MEM",    "SANE_STATUS_ACCESS_DENIED",
};

struct CodeMap {
    int64_t code;
    int status;
};

constexpr CodeMap kZvCodes[] = {
    {0, SANE_STATUS_GOOD},
    {-2000, SANE_STATUS_DEVICE_BUSY},
    {-2001, SANE_STATUS_DEVICE_BUSY},
    {-2009, SANE_STATUS_DEVICE_BUSY},
    {-2006, SANE_STATUS_NO_MEM},
    {-2010, SANE_STATUS_CANCELLED},
    {-2013, SANE_STATUS_JAMMED},
    {-2025, SANE_STATUS_JAMMED},
    {-2014, SANE_STATUS_COVER_OPEN},
    {-2026, SANE_STATUS_COVER_OPEN},
    {-2015, SANE_STATUS_NO_DOCS},
    {-2019, SANE_STATUS_INVAL},
};

constexpr CodeMap kOlderCodes[] = {
    {0, SANE_STATUS_GOOD},           {129, SANE_STATUS_INVAL},         {2019, SANE_STATUS_INVAL},
    {2000, SANE_STATUS_DEVICE_BUSY}, {2001, SANE_STATUS_DEVICE_BUSY},  {2002, SANE_STATUS_DEVICE_BUSY},
    {2009, SANE_STATUS_DEVICE_BUSY}, {-2000, SANE_STATUS_DEVICE_BUSY}, {2006, SANE_STATUS_NO_MEM},
    {2010, SANE_STATUS_CANCELLED},   {2013, SANE_STATUS_JAMMED},       {2025, SANE_STATUS_JAMMED},
    {2029, SANE_STATUS_JAMMED},      {3205, SANE_STATUS_JAMMED},       {3206, SANE_STATUS_JAMMED},
    {3207, SANE_STATUS_JAMMED},      {3301, SANE_STATUS_JAMMED},       {3399, SANE_STATUS_JAMMED},
    {2014, SANE_STATUS_COVER_OPEN},  {2028, SANE_STATUS_COVER_OPEN},   {2015, SANE_STATUS_NO_DOCS},
};

// A frontend can only name the SANE statuses: every driver code the table
// does not know is an I/O error, logged with its number for the user's
// report.
template <size_t N>
int lookUp(const CodeMap (&table)[N], int64_t code)
{
    for (const CodeMap &m : table)
        if (m.code == code)
            return m.status;
    DBG(1, "driver status %lld has no SANE counterpart: %s\n", static_cast<long long>(code),
        get_error_string(SANE_STATUS_IO_ERROR));
    return SANE_STATUS_IO_ERROR;
}

constexpr int64_t kLumivexLowMemory = -4001;

} // namespace

const char *get_error_string(int status)
{
    if (status >= 0 && static_cast<size_t>(status) < kStatusNames.size())
        return kStatusNames[static_cast<size_t>(status)];
    return "SANE_STATUS_UNKNOWN";
}

int LLDToSaneErrorCode(int64_t code, bool newApi)
{
    return newApi ? lookUp(kZvCodes, code) : lookUp(kOlderCodes, code);
}

int GetSaneStatus(int type, int64_t *inOutCode)
{
    DBG(2, "=>GetSaneStatus()\n");
    int64_t code = inOutCode ? *inOutCode : 0;
    int status = SANE_STATUS_IO_ERROR;
    switch (type) {
    case ERR_TYPE_LUMIVEX:
        status = code == 0 ? SANE_STATUS_GOOD : code == kLumivexLowMemory ? SANE_STATUS_NO_MEM : SANE_STATUS_IO_ERROR;
        if (status == SANE_STATUS_IO_ERROR)
            DBG(1, "image library status %lld: %s\n", static_cast<long long>(code), get_error_string(status));
        break;
    case ERR_TYPE_NEWAPI: status = LLDToSaneErrorCode(code, true); break;
    case ERR_TYPE_API:
        // The older driver keeps its last status; without a way to ask for
        // it the failure is an I/O error.
        code = OlderLastStatus();
        if (inOutCode)
            *inOutCode = code;
        status = code == 0 ? SANE_STATUS_IO_ERROR : LLDToSaneErrorCode(code, false);
        break;
    default: break;
    }
    DBG(2, "<=GetSaneStatus(), status = %s\n", get_error_string(status));
    return status;
}

int SaneStatusForFrontend(int status, bool askingAllowed)
{
    if (status >= SANE_STATUS_GOOD && status <= SANE_STATUS_ACCESS_DENIED)
        return status;
    if (askingAllowed && status == kMultifeedQuestion)
        return status;
    DBG(1, "status %d is no SANE status: %s\n", status, get_error_string(SANE_STATUS_IO_ERROR));
    return SANE_STATUS_IO_ERROR;
}

} // namespace mrz
