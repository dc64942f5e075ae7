/*
 * carrier_seam.h - what the crop engine offers the carrier family (the
 * carrier sheet, the two-side merge, continuous form paper): the one
 * header of the engine that family includes. It brings the engine's
 * public seam (families/cropdeskew.h) with it.
 *
 * The carrier-sheet engine runs the crop engine's strip driver on record
 * set 1, moves the border points it found with the engine's own border
 * searches, and has the engine's read-back render the window it settled.
 *
 *   records          the five working records and their two sets
 *                    (info_records.h); a strip's parameter records and
 *                    their decoding (strip_records.h); the result a side
 *                    keeps for its read-back, and its lock (side_records.h)
 *   strip driver     one strip's detection and read-back, and the output
 *                    size after the sheet's own crop (strip_driver.h); the
 *                    strip handed through instead (page_reset.h)
 *   border searches  the left, right, top and bottom edge lines and the
 *                    corners (side_crop.h, top_bottom_crop.h,
 *                    crop_deskew.h), the skew angle (skew_angle.h), the
 *                    region of interest (roi_borders.h), the dark-border
 *                    cut (border_cut.h), the edges against a black backing
 *                    (edge_detectors.h)
 *   engine state     the runner flag, the one-shot modes, the page marks,
 *                    the background steps and defaults, channel orders
 *                    (engine_state.h)
 *   model series     a scanner's series and its carrier-sheet settings
 *                    (model_series.h)
 *   edge clean       the dark-border erosion of a merged canvas
 *                    (edge_clean.h)
 *   settings, dumps  the crop settings of Lumivex.ini (crop_settings.h) and
 *                    the crop exports' image dumps (source_dump.h)
 *   carrier entry    the family's functions that the engine's entries call
 *                    from below, and the records they take (carrier_entry.h)
 */
#ifndef LUMIVEX_CROPDESKEW_CARRIER_SEAM_H
#define LUMIVEX_CROPDESKEW_CARRIER_SEAM_H

#include "cropdeskew/crop_settings.h"
#include "cropdeskew/detection/border_cut.h"
#include "cropdeskew/detection/edge_detectors.h"
#include "cropdeskew/detection/skew_angle.h"
#include "cropdeskew/engine/carrier_entry.h"
#include "cropdeskew/engine/crop_deskew.h"
#include "cropdeskew/engine/edge_clean.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/model_series.h"
#include "cropdeskew/engine/page_reset.h"
#include "cropdeskew/engine/roi_borders.h"
#include "cropdeskew/engine/side_crop.h"
#include "cropdeskew/engine/side_records.h"
#include "cropdeskew/engine/strip_driver.h"
#include "cropdeskew/engine/strip_records.h"
#include "cropdeskew/engine/top_bottom_crop.h"
#include "cropdeskew/source_dump.h"
#include "families/cropdeskew.h"

#endif /* LUMIVEX_CROPDESKEW_CARRIER_SEAM_H */
