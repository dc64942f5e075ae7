// ImageProcessThread.h - the job thread that converts the scanner's line
// data into the client's image with the stage chain of each side.
//
// It reads packets from its input pipe(s), pushes every data packet through
// the side's CImageProcess, rewrites each page's image information so that
// it describes the converted image, and writes everything on. Three
// variants, chosen by job start:
//   Simplex          one side, one pipe pair
//   SharedStream     two-buffer duplex: headers on the front input, every
//                    data packet's rear payload (headerless) on the rear
//                    input; the rear output is headerless too
//   SeparateStreams  each side's pages with their own headers, alternating
//                    front and rear pipe pairs page by page (after JPEG
//                    decoding, and in end-of-file duplex)
//
//   ImageProcessSetup, RunImageProcessing, ImageProcesingThread
//   ImageInfoScanModeCode   the scan-mode code of the image information
#pragma once

#include <cstdint>
#include <functional>

namespace zvlld {

class CExtPipe;
class CImageProcess;

struct ImageProcessSetup {
    enum class Variant {
        Simplex,
        SharedStream,
        SeparateStreams
    };
    Variant variant = Variant::Simplex;
    CExtPipe *frontIn = nullptr, *frontOut = nullptr;
    CExtPipe *rearIn = nullptr, *rearOut = nullptr;
    CImageProcess *front = nullptr;
    CImageProcess *rear = nullptr; // null: the rear passes unchanged
    bool duplexJob = false;        // SeparateStreams: pages alternate sides
    // The converted image as the client asked for it.
    uint32_t pixelNum = 0, bytesPerLine = 0, scanMode = 0, bitsPerPixel = 0;
    uint32_t workBufferSize = 0;     // largest data payload accepted
    std::function<bool()> cancelled; // read at every page close
};

/*
 * RunImageProcessing()
 *   Runs until a page close with blJobFinished ends the job (for
 *   SeparateStreams: on a simplex page or a rear page), or a pipe fails.
 *   Return: 0 at the job's end; -UVAR_READ_ABORT when a pipe was aborted;
 *           -UVAR_PARAMETER_CHECK_ERROR for a setup without its pipes
 *   Notes:
 *     (1) A stage failure goes out once as a data header with dwSize 0 and
 *         the processor's last error; later data of the job are dropped
 *         while control packets still flow. A payload larger than the work
 *         buffer fails the same way with -UVAR_SYSTEM_ERROR.
 *     (2) SharedStream writes both sides of a packet with the larger of
 *         the two outputs, the shorter one zero-filled, so the headerless
 *         rear output always matches the front header.
 */
int32_t RunImageProcessing(ImageProcessSetup &setup);

// Thread entry: `argument` is an ImageProcessSetup. Returns null.
void *ImageProcesingThread(void *argument);

// The image information's scan-mode code for a client mode and depth;
// `received` where the table has no code for the depth.
uint32_t ImageInfoScanModeCode(uint32_t scanMode, uint32_t bitsPerPixel, uint32_t received);

} // namespace zvlld
