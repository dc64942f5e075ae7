// JpegEncodeThread.h - the job thread that compresses each page for a
// client that asked for JPEG data the scanner does not deliver itself.
//
// Raw lines from the image-processing (or JPEG decode) thread are handed to
// the driver's JPEG crop entry strip by strip, read where the input pipe
// holds them rather than copied out (a file-backed pipe is copied); at the
// page's image information the finished stream is taken and written on in
// packets of at most the job's transfer size, followed by the information
// (with the encoded height and size), the end marker and the page close. A duplex
// job alternates between the front and the rear pipe pair page by page.
//
//   JpegEncodeSetup, RunJpegEncode, JpegEncodeThread, JpegEncodeQuality
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zvlld {

class CExtPipe;
class CLumivex;

struct JpegEncodeSetup {
    CExtPipe *frontIn = nullptr, *frontOut = nullptr;
    CExtPipe *rearIn = nullptr, *rearOut = nullptr;
    bool duplexJob = false;
    // The plan has a rear side (kPlanRear): the rear pair exists and pages
    // alternate sides.
    bool alternateSides = false;
    CLumivex *lumivex = nullptr;
    // The client scan parameters.
    uint32_t scanMode = 0, bitsPerPixel = 0, pixelNum = 0, bytesPerLine = 0, xRes = 0, yRes = 0;
    uint32_t transferSize = 0;   // largest data packet written
    uint32_t workBufferSize = 0; // largest data packet read
    std::string serial;          // names the debug dumps
    std::function<bool()> cancelled;
};

/*
 * RunJpegEncode()
 *   Runs until a page close with blJobFinished on a simplex page or a rear
 *   page, or until a pipe fails.
 *   Return: 0 at the job's end; -UVAR_READ_ABORT when a pipe was aborted;
 *           -UVAR_PARAMETER_CHECK_ERROR for a setup without its pipes, its
 *           JPEG interface, a transfer size or a line length
 *   Notes:
 *     (1) A failure goes out once as a data header with -UVAR_UNKNOW_ERROR;
 *         the thread then keeps reading and dropping the job's data and
 *         passing its control packets on, so the threads before it never
 *         block on a full pipe and the client still sees every page end.
 */
int32_t RunJpegEncode(JpegEncodeSetup &setup);

// Thread entry: `argument` is a JpegEncodeSetup. Returns null.
void *JpegEncodeThread(void *argument);

// The JPEG quality byte of a client JPEG mode: level x 16 + 10 (level 3
// for 0x3000004, 1 for 0x4000004, 0 otherwise).
uint8_t JpegEncodeQuality(uint32_t scanMode);

} // namespace zvlld
