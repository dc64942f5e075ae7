/*
 * output_steps.h - which of the output builder's optional steps a strip's
 * read-back runs, from the info records of its side.
 *
 *   initialPadColour   the pad colour the output starts with: the
 *                      caller's colour (an 8-bit output: its luminance
 *                      0.299 R + 0.587 G + 0.114 B, rounded); in padding
 *                      mode 0 on a side whose backing was measured, the
 *                      backing's level in all three channels, so the
 *                      document keeps the backing around it
 *   chooseOutputSteps  before rendering: the dust columns' substitutes
 *                      (only when the strip fills bad pixels, and not for
 *                      an upright document as tall as the strip within half
 *                      an inch), the calibration-line marks (when
 *                      the strip fills the calibration line and the marks
 *                      belong to this side's strip), the output mask (when
 *                      cut corners are looked for or the pad takes the
 *                      document's colour), and, in switch-background mode,
 *                      the rule that tells backing from document (region of
 *                      interest, else background line pair, else the
 *                      output window)
 *   checkOutputBuild   the builder's checks, in order, before anything
 *                      is rendered: no-output mode -102 ("Error!! No
 *                      output image."), a source without columns -2
 *                      ("Error!! Wrong parameters."), an empty window -7
 *                      ("Error!! No output image."), a destination without
 *                      pixels or line length -2 ("Error!! Bad output
 *                      image."), an infrared plane without its line length
 *                      -2 ("Error!! Bad IR image."), an infrared plane on a
 *                      side without infrared or none on a side with it -2
 *                      ("Error!! Wrong parameters."); a failure marks the
 *                      side failed; 1 when the build may go on
 *   finishOutputSteps  after rendering: with padding mode 2 the pad takes
 *                      the document's own background colour, with noise
 *                      (the switching builder always, the plain one only
 *                      when no dark-border erosion follows, which gets the
 *                      padding mode itself); the colour found is stored as
 *                      the side's detected background colour and the pad
 *                      colour now in the output (an 8-bit output: its
 *                      luminance three times) is given back; the side
 *                      counts as not failed after a rendered output
 *
 *   refreshBackingLevel after the borders: the side's backing level from
 *                      the band above a continued document (its result is
 *                      the read-back's: 1, or 103 when no band was usable)
 *
 * A strip's infrared plane serves the mask (bright in the infrared image:
 * backing-like); the read-back has no infrared destination yet, so no
 * infrared output is asked for.
 */
#ifndef LUMIVEX_CROPDESKEW_OUTPUT_STEPS_H
#define LUMIVEX_CROPDESKEW_OUTPUT_STEPS_H

#include <cstdint>
#include <vector>

#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/output_builder.h"

namespace lv::cdc {

struct OutputSteps {
    std::vector<uint8_t> mask;           // window size, one byte per pixel, when asked
    std::vector<const uint8_t *> irRows; // the strip's infrared rows, for the mask
    BackingRule backing;
    bool switching = false;
    int padMode = 0; // 2: pad with the document's colour
    bool repad = false;
};

void initialPadColour(const CDCBackgroundInfo &bg, int side, const uint8_t callerColour[3], bool grayOutput,
                      uint8_t pad[3]);

void chooseOutputSteps(const CDCBackgroundInfo &bg, const CDCInputInfo &in, CDCInfo &info, int side,
                       const SourceView &src, const Geometry &g, int32_t xres, int erodeMode, OutputTarget *out,
                       OutputSteps *steps);

/* dstBytesPerLine: the line length of the destination (0 when none is
 * given); sideHasIR: the side's strips carry infrared. */
int checkOutputBuild(CDCInfo &info, int side, const SourceView &src, const Geometry &g, bool sideHasIR,
                     int64_t dstBytesPerLine);

/* Returns true when the pad was redone with a detected colour; finalPad
 * then holds the pad colour in the output. */
bool finishOutputSteps(const SourceView &src, const Geometry &g, const OutputTarget &out, bool padded, CDCInfo &info,
                       int side, int32_t xres, int32_t yres, const OutputSteps &steps, CDCBackgroundInfo *bg,
                       uint8_t finalPad[3]);

int refreshBackingLevel(const SourceView &src, const CDCInputInfo &in, const CDCInfo &info, int side,
                        CDCBackgroundInfo *bg);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_OUTPUT_STEPS_H */
