// CLumivex.h - the driver's wrapper of its compiled-in image-library JPEG
// part.
//
// Driver initialisation starts it after the scanner manager and the buffer
// registry exist, handing it the driver's debug level and save path;
// termination ends it after every job has stopped.
//
// This is the minimal form the driver's lifetime needs: it records the
// settings it was started with. The scan job pipeline, which owns the JPEG
// work, gives it its real start and stop.
#pragma once

#include <cstdint>
#include <string>

namespace zvlld {

class CLumivex {
public:
    CLumivex() = default;
    ~CLumivex();
    CLumivex(const CLumivex &) = delete;
    CLumivex &operator=(const CLumivex &) = delete;

    /*
     * Initialize()
     *   Logs "*** Use Lumivex static library." and starts the JPEG part with
     *   the driver's debug level and save path.
     *   Return: true on success; false (after logging
     *           "*** Lumivex initialize fail lRet = %d") otherwise
     */
    bool Initialize();
    // Ends the JPEG part; safe to call more than once.
    void Terminate();

    bool IsInitialized() const { return m_initialized; }
    uint32_t DebugLevel() const { return m_debugLevel; }
    const std::string &SavePath() const { return m_savePath; }

    // Tests only: the next Initialize fails with this code (0: succeeds).
    static void FailNextInitializeForTest(long code);

private:
    bool m_initialized = false;
    uint32_t m_debugLevel = 0;
    std::string m_savePath;
};

} // namespace zvlld
