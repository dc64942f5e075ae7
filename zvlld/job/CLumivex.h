// CLumivex.h - the driver's wrapper of its compiled-in image-library JPEG
// part (lvjpeg/LVExports.h).
//
// Driver initialisation creates the one instance after the scanner manager
// and the buffer registry exist and starts the JPEG part with the driver's
// debug level and save path; termination ends it after every job has
// stopped. The JPEG threads of a scan job reach the JPEG entry points
// through it; it has no state of its own, so any thread may call it.
#pragma once

#include "lumivex/nidata.h"

namespace zvlld {

class CLumivex {
public:
    CLumivex() = default;
    // Ends the JPEG part once more (a repeated end only resets again).
    ~CLumivex();
    CLumivex(const CLumivex &) = delete;
    CLumivex &operator=(const CLumivex &) = delete;

    /*
     * Initialize()
     *   Logs "*** Use Lumivex static library.", starts the JPEG part and
     *   hands it the driver's debug level and save path.
     *   Return: true on success; false (after logging
     *           "*** Lumivex initialize fail lRet = %d") otherwise
     */
    bool Initialize();
    // Ends the JPEG part; returns TerminateLib's result.
    long Terminate();

    // The JPEG entry points, each between a "=>" and a "<=" driver log line.
    long Lumi_JpegDecoder(void *pSrc, void **ppDes, NIDATA *pNi, void *pulSize, long *plStatus);
    long Lumi_JpegEncoder(void *pSrc, void **ppDes, NIDATA *pNi, void *pulSize, long *plStatus);
    long Lumi_JpegCrop(void *pSrc, void **ppDes, NIDATA *pNi, void *pulDesSize, long *plStatus, unsigned long ulSrcSize,
                       void *plDesStripHeight);
    long Lumi_JpegCropCont(void *pSrc, void **ppDes, NIDATA *pNi, void *pulDesSize, long *plStatus,
                           unsigned long ulSrcSize, void *pSrcRequest, unsigned long ulSrcRequestSize,
                           long lSrcRequestLines, void *plDesStripHeight);
    long Lumi_JFreeMemory(void *block);

    // The driver's instance once initialised (null before and after): the
    // JPEG threads of a job use it.
    static CLumivex *Driver();

    // Tests only: the next Initialize fails with this code (0: succeeds).
    static void FailNextInitializeForTest(long code);
};

} // namespace zvlld
