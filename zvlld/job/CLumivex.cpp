// CLumivex.cpp - see CLumivex.h.
#include "job/CLumivex.h"

#include "lvjpeg/LVExports.h"
#include "support/Dbg.h"

#include <atomic>
#include <string>
#include <vector>

namespace zvlld {

namespace {

// Starts and ends the Lumivex JPEG library and forwards the JPEG calls to it, with a log line on
// either side of each. Initialize publishes the instance in g_driver only after the library start
// and the debug setup have both succeeded. Terminate and the destructor withdraw that pointer
// before they end the library, so a thread asking Driver() from then on gets null.
std::atomic<long> g_failNext{0};
std::atomic<CLumivex *> g_driver{nullptr};

// Runs one entry point between its two driver log lines.
template <class Call>
long Logged(const char *name, Call &&call)
{
    // The result is held in a local so that the closing line is logged after the call has ended,
    // and the library's code is returned unchanged.
    DbgPrintf(1, "=> Lumi image - %s", name);
    const long result = call();
    DbgPrintf(1, "<= Lumi image - %s", name);
    return result;
}

} // namespace

void CLumivex::FailNextInitializeForTest(long code) { g_failNext.store(code); }

CLumivex::~CLumivex()
{
    CLumivex *self = this;
    // The exchange clears the pointer only if it still names this object; destroying another
    // instance leaves the registered one in place.
    g_driver.compare_exchange_strong(self, nullptr);
    TerminateLib();
}

CLumivex *CLumivex::Driver() { return g_driver.load(); }

bool CLumivex::Initialize()
{
    DbgPrintf(1, "*** Use Lumivex static library.");
    // Taking the code and resetting it in one step makes a test failure hit a single Initialize; a
    // nonzero code skips both library calls below.
    long result = g_failNext.exchange(0);
    if (result == 0)
        result = InitializeLib(nullptr);
    if (result == 0) {
        std::string path = DbgSavePath();
        // SetDebugMode gets a writable, zero-terminated copy; with an empty path the buffer still
        // holds the terminator.
        std::vector<char> folder(path.begin(), path.end());
        folder.push_back('\0');
        result = SetDebugMode(DbgLevel(), folder.data());
    }
    if (result != 0) {
        DbgPrintf(1, "*** Lumivex initialize fail lRet = %d", static_cast<int>(result));
        return false;
    }
    g_driver.store(this);
    return true;
}

long CLumivex::Terminate()
{
    CLumivex *self = this;
    g_driver.compare_exchange_strong(self, nullptr);
    return TerminateLib();
}

long CLumivex::Lumi_JpegDecoder(void *pSrc, void **ppDes, NIDATA *pNi, void *pulSize, long *plStatus)
{
    return Logged("JpegDecoder",
                  [&] { return JpegDecoder(pSrc, ppDes, pNi, static_cast<unsigned long *>(pulSize), plStatus); });
}

long CLumivex::Lumi_JpegEncoder(void *pSrc, void **ppDes, NIDATA *pNi, void *pulSize, long *plStatus)
{
    return Logged("JpegEncoder",
                  [&] { return JpegEncoder(pSrc, ppDes, pNi, static_cast<unsigned long *>(pulSize), plStatus); });
}

long CLumivex::Lumi_JpegCrop(void *pSrc, void **ppDes, NIDATA *pNi, void *pulDesSize, long *plStatus,
                             unsigned long ulSrcSize, void *plDesStripHeight)
{
    return Logged("JpegCrop", [&] {
        return JpegCrop(pSrc, ppDes, pNi, static_cast<unsigned long *>(pulDesSize), plStatus, ulSrcSize,
                        static_cast<long *>(plDesStripHeight));
    });
}

long CLumivex::Lumi_JpegCropCont(void *pSrc, void **ppDes, NIDATA *pNi, void *pulDesSize, long *plStatus,
                                 unsigned long ulSrcSize, void *pSrcRequest, unsigned long ulSrcRequestSize,
                                 long lSrcRequestLines, void *plDesStripHeight)
{
    return Logged("JpegCropCont", [&] {
        return JpegCropCont(pSrc, ppDes, pNi, static_cast<unsigned long *>(pulDesSize), plStatus, ulSrcSize,
                            pSrcRequest, ulSrcRequestSize, lSrcRequestLines, static_cast<long *>(plDesStripHeight));
    });
}

long CLumivex::Lumi_JFreeMemory(void *block)
{
    return Logged("FreeMemory", [&] { return FreeMemory(block); });
}

} // namespace zvlld
