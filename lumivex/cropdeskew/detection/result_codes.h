/*
 * result_codes.h - the crop/deskew engine's own result codes.
 *
 * Every step of the engine answers with one of these; the strip facade
 * maps them to the library's result and status (cdcMapStripCode). Positive
 * codes are successes that carry news; the negative ones are failures.
 */
#ifndef LUMIVEX_CROPDESKEW_RESULT_CODES_H
#define LUMIVEX_CROPDESKEW_RESULT_CODES_H

namespace lv::cdc {

enum ResultCode : int {
    kCdcOk = 0,
    kCdcOrientationUnknown = 2,  // a card whose orientation could not be told
    kCdcNotFound = -1,           // a search that found nothing
    kCdcBadValue = -2,           // an argument or a size outside its range
    kCdcException = -3,          // a step that failed inside
    kCdcNotSupported = -4,       // a depth, mode or layout the step does not take
    kCdcWrongProcedure = -6,     // called out of order (a read with no page pending)
    kCdcBadOutput = -7,          // the output the caller asked for has no pixels
    kCdcLowMemory = -9,          // a working buffer could not be had
    kCdcNullParameter = -10,     // a required pointer was null
    kCdcDone = 1,                // a step that did its work
    kCdcTooSmall = 2,            // a document too small to crop: the whole strip is the output
    kCdcNoEdge = 102,            // no document edge: the whole strip is the output
    kCdcNoBackground = 103,      // no backing band found
    kCdcRunsOn = 107,            // the document runs on past the strip's end: the output is its part in the strip
    kCdcSeveralDocuments = 108,  // backing across the strip between two documents: the output holds both
    kCdcNoOutput = -102,         // the output window is empty
};

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_RESULT_CODES_H */
