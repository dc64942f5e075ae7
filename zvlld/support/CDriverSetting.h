// CDriverSetting.h - a private copy of a DRIVERSETTING_VER200 record (save
// path, cache path, granted device descriptors).
//
// The driver keeps one process-wide pointer to such an object; nothing in
// the system creates one, so it stays null. Driver initialisation and
// termination release it when it is set, and the log takes its save path
// from it when it exists.
//
//   CDriverSetting
//   Dup_DRIVERSETTING_VER200, Free_DRIVERSETTING_VER200
//   Dup_cstring, Dup_ints, RemoveLastSeparator
//   GetDriverSetting, ReleaseDriverSetting   the process-wide pointer
#pragma once

#include "zvlld/zvrecords.h"

#include <cstdint>

namespace zvlld {

class CDriverSetting {
public:
    CDriverSetting() = default;
    ~CDriverSetting();
    CDriverSetting(const CDriverSetting &) = delete;
    CDriverSetting &operator=(const CDriverSetting &) = delete;

    /*
     * Initialize()
     *   Input:  record  a DRIVERSETTING_VER200
     *   Return: true when a copy was stored; false for a null record, a
     *           version other than 200, a size below 282 or a failed copy
     */
    bool Initialize(const void *record);

    const char *GetSavePath() const;
    const char *GetCachePath() const;
    uint32_t GetGrantDevCount() const;
    // The caller keeps index below GetGrantDevCount().
    int32_t GetGrantDevFd(int index) const;

private:
    DRIVERSETTING_VER200 *m_setting = nullptr;
};

/*
 * Dup_DRIVERSETTING_VER200()
 *   Return: a new zeroed 282-byte record with version, size and count
 *           copied, both paths duplicated without one trailing "/" or "\",
 *           and the descriptors duplicated; null when either path is null or
 *           an allocation fails (nothing is left allocated then)
 */
DRIVERSETTING_VER200 *Dup_DRIVERSETTING_VER200(const DRIVERSETTING_VER200 *record);
void Free_DRIVERSETTING_VER200(DRIVERSETTING_VER200 *record);
char *Dup_cstring(const char *text);
int32_t *Dup_ints(const int32_t *values, uint32_t count);
void RemoveLastSeparator(char *text);

// The process-wide object (null unless one was made).
const CDriverSetting *GetDriverSetting();
void ReleaseDriverSetting();

} // namespace zvlld
