/*
 * lvcodes.h - result and status codes of the image library.
 *
 * Every image operation returns a result code ("Msg" in the log) and
 * writes a status code through its last argument. The usual pairs:
 *   ERR_ILLEGALINPUTBUFFER with SS_ILLEGALINPUTBUFFER,
 *   ERR_BADVALUE with SS_NULLPARAMETER, SS_ILLEGALDATA, SS_COLORONLY,
 *     SS_MODEUNSUPPORTED or SS_BITSUNSUPPORTED,
 *   ERR_LOWMEMORY with SS_LOWMEMORY, ERR_NOTSUPPORT with
 *   SS_FUNCTIONUNSPPORTED, ERR_EXCEPTION with SS_EXCEPTION,
 *   ERR_UNKNOWN with SS_PROCESSFAILED, ERR_FILEERROR with SS_FILEERROR.
 * A few operations report a count (0 or more) in the status instead;
 * negative statuses are always codes of this table.
 */
#ifndef LUMIVEX_LVCODES_H
#define LUMIVEX_LVCODES_H

/* Result codes (returned). 0 is success; there is no -4006. */
enum LVResultCode {
    LV_OK = 0,
    ERR_UNKNOWN = -4000,            /* the engine failed in an unforeseen way */
    ERR_LOWMEMORY = -4001,          /* memory could not be allocated */
    ERR_NOTSUPPORT = -4002,         /* input, setting or resolution not supported */
    ERR_BADVALUE = -4003,           /* an argument or a NIDATA field is invalid */
    ERR_EXCEPTION = -4004,          /* memory test failed or the JPEG library raised an error */
    ERR_FAIL = -4005,               /* a needed step failed (library, data file, sequence, settings) */
    ERR_ILLEGALINPUTBUFFER = -4007, /* the source buffer or the output pointer is missing */
    ERR_FILEERROR = -4008           /* a data file could not be opened */
};

/* Status codes (written through pStatus). */
enum LVStatusCode {
    SS_OK = 0,
    SS_NOTCOLOR = -1001,
    SS_COLOR = -1002,
    SS_BLANKPAGE = -1003,
    SS_COLORONLY = -1004,
    SS_MODEUNSUPPORTED = -1006,
    SS_ILLEGALDATA = -1007,
    SS_BITSUNSUPPORTED = -1008,
    SS_NODATA = -1009,
    SS_ORIENTATIONFAILED = -1010,
    SS_EXCEPTION = -1011,
    SS_LOWMEMORY = -1012,
    SS_NULLPARAMETER = -1013,
    SS_FUNCTIONUNSPPORTED = -1014,
    SS_PROCESSFAILED = -1015,
    SS_ILLEGALINPUTBUFFER = -1018,
    SS_ORIENTATION0 = -1019,   /* angle code 0 */
    SS_ORIENTATION270 = -1020, /* angle code 34560 */
    SS_ORIENTATION180 = -1021, /* angle code 23040 */
    SS_ORIENTATION90 = -1022,  /* angle code 11520 */
    SS_DOCUMENTLIST = -1023,   /* more documents than the caller's list (or one output) holds */
    SS_ORIENTATIONUNKNOWN = -1024,
    /* -1025..-1034 and -1044..-1049: the sixteen patch-code types */
    SS_PATCHCODE_FIRST = -1025,
    SS_PATCHCODE_LAST = -1034,
    SS_CONTINUE = -1036, /* more strips follow */
    SS_TAIWANIDCARDFRONT = -1038,
    SS_TAIWANIDCARDREAR = -1039,
    SS_FILEERROR = -1040,
    SS_DOCTYPE_TEXT = -1041,
    SS_DOCTYPE_PHOTO = -1042,
    SS_DOCTYPE_MIXED = -1043,
    SS_KODAKPATCH_FIRST = -1044,
    SS_KODAKPATCH_LAST = -1049
};

/* Angle codes are in 1/128 degree. */
enum LVAngleCode {
    LV_ANGLE_0 = 0,
    LV_ANGLE_90 = 11520,
    LV_ANGLE_180 = 23040,
    LV_ANGLE_270 = 34560
};

#endif /* LUMIVEX_LVCODES_H */
