// CDriverSetting.cpp - copy of the driver-settings record.
#include "support/CDriverSetting.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace zvlld {

namespace {
// Checks a client's settings record and keeps a deep copy of it, so the caller's strings and
// descriptor list need not outlive the call. The record, its strings and the list come from malloc
// or calloc and Free_DRIVERSETTING_VER200 releases them with free, so an allocation added here
// must do the same. This pointer owns the process-wide object; whoever took it from
// GetDriverSetting must not use it after ReleaseDriverSetting.
std::unique_ptr<CDriverSetting> g_driverSetting;
} // namespace

const CDriverSetting *GetDriverSetting() { return g_driverSetting.get(); }

void ReleaseDriverSetting() { g_driverSetting.reset(); }

char *Dup_cstring(const char *text)
{
    if (!text)
        return nullptr;
    const std::size_t n = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

int32_t *Dup_ints(const int32_t *values, uint32_t count)
{
    if (!values || count == 0)
        return nullptr;
    auto *copy = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * count));
    if (copy)
        std::memcpy(copy, values, sizeof(int32_t) * count);
    return copy;
}

void RemoveLastSeparator(char *text)
{
    if (!text)
        return;
    const std::size_t n = std::strlen(text);
    // Takes off one separator only: "/a//" becomes "/a/", and "/" becomes an empty string.
    if (n > 0 && (text[n - 1] == '/' || text[n - 1] == '\\'))
        text[n - 1] = '\0';
}

void Free_DRIVERSETTING_VER200(DRIVERSETTING_VER200 *record)
{
    if (!record)
        return;
    // free accepts null, so a half-built record from Dup_DRIVERSETTING_VER200 can be handed in
    // too, because calloc left its unset pointers null.
    std::free(record->SavePath);
    std::free(record->CachePath);
    std::free(record->GrantDevFd);
    std::free(record);
}

DRIVERSETTING_VER200 *Dup_DRIVERSETTING_VER200(const DRIVERSETTING_VER200 *record)
{
    if (!record || !record->SavePath || !record->CachePath)
        return nullptr;
    auto *copy = static_cast<DRIVERSETTING_VER200 *>(std::calloc(1, sizeof(DRIVERSETTING_VER200)));
    if (!copy)
        return nullptr;
    copy->Version = record->Version;
    copy->Size = record->Size;
    copy->SavePath = Dup_cstring(record->SavePath);
    copy->CachePath = Dup_cstring(record->CachePath);
    copy->GrantDevCount = record->GrantDevCount;
    if (record->GrantDevCount != 0) {
        // A nonzero count with a null list gives null here as well, so such a record is refused.
        copy->GrantDevFd = Dup_ints(record->GrantDevFd, record->GrantDevCount);
        if (!copy->GrantDevFd) {
            Free_DRIVERSETTING_VER200(copy);
            return nullptr;
        }
    }
    if (!copy->SavePath || !copy->CachePath) {
        Free_DRIVERSETTING_VER200(copy);
        return nullptr;
    }
    RemoveLastSeparator(copy->SavePath);
    RemoveLastSeparator(copy->CachePath);
    return copy;
}

CDriverSetting::~CDriverSetting() { Free_DRIVERSETTING_VER200(m_setting); }

bool CDriverSetting::Initialize(const void *record)
{
    if (!record)
        return false;
    DRIVERSETTING_VER200 in;
    std::memcpy(&in, record, sizeof in);
    if (in.Version != ZV_RECORD_VERSION || in.Size < sizeof(DRIVERSETTING_VER200))
        return false;
    DRIVERSETTING_VER200 *copy = Dup_DRIVERSETTING_VER200(&in);
    if (!copy)
        return false;
    // The old record goes only once the new copy is complete, so a failed call leaves the earlier
    // settings in force.
    Free_DRIVERSETTING_VER200(m_setting);
    m_setting = copy;
    return true;
}

const char *CDriverSetting::GetSavePath() const { return m_setting ? m_setting->SavePath : nullptr; }
const char *CDriverSetting::GetCachePath() const { return m_setting ? m_setting->CachePath : nullptr; }
uint32_t CDriverSetting::GetGrantDevCount() const { return m_setting ? m_setting->GrantDevCount : 0; }

int32_t CDriverSetting::GetGrantDevFd(int index) const { return m_setting->GrantDevFd[index]; }

} // namespace zvlld
