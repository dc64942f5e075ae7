/*
 * map_extension.h - the side's detection maps carried over the look-ahead
 * rows, so that switching the backing classifies the rows of a document
 * that goes on below the strip as it does the strip's own.
 *
 *   extendDetectionMaps  in switch-background mode, when the region of
 *                        interest or the background line pair decides and
 *                        look-ahead rows were given: as many sample rows as
 *                        those rows make (at most the room the samples keep
 *                        below the strip) get luminance samples, visible
 *                        edges (with the strip's side bands, nSideBand of
 *                        the records; and the background-region filter when the
 *                        side uses it), and, on a side with infrared or on a
 *                        non-uniform black backing, infrared edges merged
 *                        into them; the sample height grows by those rows.
 *                        With the region of interest, the new rows start as
 *                        document between the padded columns and the
 *                        backing grows into them through edge-free pixels,
 *                        as on the strip's rows.
 *
 * Returns the sample rows added: 0 when there was nothing to do, or when a
 * step failed ("Warning!! - Can't get the line pairs background info of
 * bottom image." is logged and the maps classify as they were).
 */
#ifndef LUMIVEX_CROPDESKEW_MAP_EXTENSION_H
#define LUMIVEX_CROPDESKEW_MAP_EXTENSION_H

#include <cstdint>

#include "cropdeskew/detection/source_view.h"
#include "cropdeskew/engine/info_records.h"

namespace lv::cdc {

int32_t extendDetectionMaps(const CDCBackgroundInfo &bg, const CDCInputInfo &in, CDCInfo &info, int side,
                            const SourceView &src, bool useRoi, bool useLinePair);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_MAP_EXTENSION_H */
