// JpegDecodeThread.h - the job thread that turns the scanner's JPEG pages
// back into raw lines.
//
// Per page it gathers the compressed bytes in the JFIF writer, completes
// the stream with a header at the page close (when the scanner sends bare
// data), decodes it strip by strip through the driver's JPEG entry point,
// pads a short page with the scanner's background where the job asks for
// it, and writes the lines on as data packets, followed by the page's
// image information, end marker and page close. A duplex job alternates
// between the front and the rear pipe pair page by page.
//
//   JpegDecodeSetup, RunJpegDecode, JpegDecodeThread
//   PaddingLines, BGPADDINGTYPE   the background fill of short pages
#pragma once

#include "device/InquiryData.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zvlld {

class CExtPipe;
class CLumivex;

enum BGPADDINGTYPE : uint32_t {
    BGPADDING_FRONT_ADF = 0,
    BGPADDING_REAR_ADF = 1,
    BGPADDING_FLATBED = 2,
};

struct JpegDecodeSetup {
    CExtPipe *frontIn = nullptr, *frontOut = nullptr;
    CExtPipe *rearIn = nullptr, *rearOut = nullptr;
    bool duplexJob = false;
    CLumivex *lumivex = nullptr;
    // Size of the strip buffer: a whole number of 16-line units of the page.
    uint32_t decodeBufferSize = 0;
    // Largest data payload accepted (the job's transfer size); the work
    // buffer holds the larger of the two.
    uint32_t workBufferSize = 0;
    // The device scan parameters.
    uint32_t pixelNum = 0, lineNum = 0, bitsPerPixel = 0, xRes = 0, yRes = 0;
    uint32_t scanMode = 0, ctrlMode = 0, extParam0 = 0, scanMethod = 0;
    // The scanner sends bare JPEG data (feature 67, or inquiry byte 96 bits
    // 0-1 other than 1): the driver builds the header.
    bool needHeader = false;
    // Feature 63: short pages are padded to lineNum.
    bool padShortPages = false;
    ZV_InquiryData_UNION inquiry{};
    std::string serial;              // names the debug dumps
    std::function<bool()> cancelled; // read at every page close
};

/*
 * RunJpegDecode()
 *   Runs until a page close with blJobFinished on a simplex page or a rear
 *   page, or until a pipe fails.
 *   Return: 0 at the job's end; -UVAR_READ_ABORT when a pipe was aborted;
 *           -UVAR_PARAMETER_CHECK_ERROR for a setup without its pipes, its
 *           JPEG interface or a strip buffer
 *   Notes:
 *     (1) After a failure or a cancel the compressed data of the job are
 *         still read and dropped, so the device read thread never blocks.
 *     (2) Device values that size the strips (bytes per line, a strip of
 *         no line) fail the page instead of dividing by zero; the decoder's
 *         line length must be the one the image information announces.
 */
int32_t RunJpegDecode(JpegDecodeSetup &setup);

// Thread entry: `argument` is a JpegDecodeSetup. Returns null.
void *JpegDecodeThread(void *argument);

/*
 * PaddingLines()
 *   Fills `bytes` bytes with the background colour of the side (inquiry
 *   bytes 103-105 front feeder, 106-108 rear feeder, 109-111 flatbed): gray
 *   scan modes (low 24 bits 2) with the average, colour (4) with RGB
 *   triples; other modes leave the buffer as it is.
 */
void PaddingLines(uint8_t *buffer, uint32_t bytes, BGPADDINGTYPE type, const ZV_InquiryData_UNION &inquiry,
                  uint32_t scanMode);

} // namespace zvlld
