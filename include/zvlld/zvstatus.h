/*
 * zvstatus.h - status code names of the driver's API.
 *
 * Every exported ZV call returns a signed 64-bit status: 0 for success or a
 * negative code. The enumeration names the magnitudes; a call returns the
 * negated value (UVAR_NOT_FOUND_SCANNER 2019 is returned as -2019). Five
 * members are negative already. The older driver interface reports the
 * magnitudes themselves, positive. This is the driver's one table of codes:
 * the driver names every code it returns or reads from here.
 *
 * UVAR_STATUS_TABLE holds one row per code: its name, its value and its
 * text, the code's reference wording. Expand it with a macro of three
 * arguments to list the codes.
 */
#ifndef ZVLLD_ZVSTATUS_H
#define ZVLLD_ZVSTATUS_H

/* Builds the driver's status codes from one list of rows, so that the enumeration below and other
   expansions of the list agree on name, value and text. The macro passed as ROW decides what each
   row turns into, and the table itself emits no separators. Rows are not sorted by value (64003 is
   followed by 60000, then by negative values) and numbers may be skipped, as 2043 is, so a lookup
   must compare values rather than index or bisect. Every row but the last needs its trailing
   backslash, and notes between rows must be block comments, since a line comment would swallow all
   the rows after it. */
#define UVAR_STATUS_TABLE(ROW)                                                                         \
    ROW(UVAR_SUCCESS, 0, "OK")                                                                         \
    ROW(UVAR_DRIVER_BUSY, 2000, "Driver Busy")                                                         \
    ROW(UVAR_SCANNER_BUSY, 2001, "Scanner Busy")                                                       \
    ROW(UVAR_PORT_BUSY, 2002, "Port busy")                                                             \
    ROW(UVAR_HANDSHAKE_TIMEOUT, 2003, "HandShake Time Out")                                            \
    ROW(UVAR_SCANNER_CONNECT_FAILED, 2004, "Scanner connection failed")                                \
    ROW(UVAR_PARAMETER_CHECK_ERROR, 2005, "Parameter Check Error")                                     \
    ROW(UVAR_ALLOCATE_MEMORY_FAILED, 2006, "Allocate Memory Failed")                                   \
    ROW(UVAR_LAMP_ERROR, 2007, "Lamp error")                                                           \
    ROW(UVAR_LOCK_ERROR, 2008, "Scanner locked")                                                       \
    ROW(UVAR_SCANNER_WARM_UP, 2009, "Scanner Warm up")                                                 \
    ROW(UVAR_READ_ABORT, 2010, "Read Abort")                                                           \
    ROW(UVAR_REGISTER_RW_FAILED, 2011, "Register access failed")                                       \
    ROW(UVAR_MEMORY_RW_FAILED, 2012, "Memory access failed")                                           \
    ROW(UVAR_PAPER_JAM, 2013, "Paper Jam")                                                             \
    ROW(UVAR_ADF_COVER_OPEN, 2014, "ADF Cover Open")                                                   \
    ROW(UVAR_NO_PAPER_IN_ADF, 2015, "No paper in ADF")                                                 \
    ROW(UVAR_NOT_FOUND_XPA_KIT, 2016, "Transparency kit not found")                                    \
    ROW(UVAR_XPA_KIT_POWER_OFF, 2017, "Transparency kit powered off")                                  \
    ROW(UVAR_NOT_FOUNT_WINASPI, 2018, "not find winaspi")                                              \
    ROW(UVAR_NOT_FOUND_SCANNER, 2019, "not find scanner")                                              \
    ROW(UVAR_CALIBRATION_ERROR, 2020, "Calibration error")                                             \
    ROW(UVAR_HOME_SENSOR_ERROR, 2021, "Back to Home Position Failed")                                  \
    ROW(UVAR_END_OF_PAGE, 2022, "end of page")                                                         \
    ROW(UVAR_SYSTEM_ERROR, 2023, "System error")                                                       \
    ROW(UVAR_WRITE_NVM_ERROR, 2024, "Write NVRAM error")                                               \
    ROW(UVAR_PAPER_IN_MULTI_TRAY, 2025, "Paper in the multi tray")                                     \
    ROW(UVAR_FRONT_DOOR_OPEN, 2026, "Front door open")                                                 \
    ROW(UVAR_END_OF_PAGE_MULTI_FEED, 2027, "End of page of a multifed sheet")                          \
    ROW(UVAR_ENDORSER_ADF_COVER_OPEN, 2028, "Endorser ADF cover open")                                 \
    ROW(UVAR_ENDORSER_PAPER_JAM, 2029, "Endorser paper jam")                                           \
    ROW(UVAR_ADF_SLIDER_OPEN, 2030, "ADF slider open")                                                 \
    ROW(UVAR_NEED_PREPARE_DATA, 2031, "Data still to be prepared")                                     \
    ROW(UVAR_WAIT_MEDIA, 2032, "Waiting for media")                                                    \
    ROW(UVAR_SKEW_ERROR, 2033, "Occur skew")                                                           \
    ROW(UVAR_FUNCTION_SENSOR_ERROR, 2034, "Function sensor error")                                     \
    ROW(UVAR_LOGICAL_UNIT_ERROR, 2035, "Logical unit error")                                           \
    ROW(UVAR_ULTRASONIC_ERROR, 2036, "Ultrasonic sensor error")                                        \
    ROW(UVAR_AFE_RW_TEST_ERROR, 2037, "AFE read/write test error")                                     \
    /* Further codes the driver returns. */                                                            \
    ROW(UVAR_END_OF_FILE, 2038, "The device ended a continuous transfer")                              \
    ROW(UVAR_BLANK_PAGE, 2039, "The device found the page blank")                                      \
    ROW(UVAR_DEVICE_END_8023, 2040, "Device end condition, sense code 0x8023")                         \
    ROW(UVAR_LAMP_CHECK_FAILED, 2041, "Lamp check at the start of a job failed")                       \
    ROW(UVAR_DEVICE_END_8024, 2042, "Device end condition, sense code 0x8024")                         \
    ROW(UVAR_STAPLE_DETECTED, 2044, "Staple detected")                                                 \
    ROW(UVAR_END_OF_SCAN, 2045, "The device's end of scan")                                            \
    ROW(UVAR_UNKNOW_ERROR, 2999, "unknow error")                                                       \
    ROW(UVAR_FB_HOME_SENSOR_ERR, 3001, "Flatbed home sensor error")                                    \
    ROW(UVAR_ADF_HOME_SENSOR_ERR, 3002, "ADF home sensor error")                                       \
    ROW(UVAR_FB_DRAM_ERR, 3003, "Flatbed DRAM Error")                                                  \
    ROW(UVAR_ADF_DRAM_ERR, 3004, "ADF DRAM Error")                                                     \
    ROW(UVAR_FB_LAMP_ERR, 3005, "Flatbed Lamp Error")                                                  \
    ROW(UVAR_ADF_LAMP_ERR, 3006, "ADF Lamp Error")                                                     \
    ROW(UVAR_FB_COVER_OPEN, 3007, "Flatbed cover open")                                                \
    ROW(UVAR_ACCESSARIES_UNPLUGGED, 3008, "Accessory unplugged")                                       \
    ROW(UVAR_PREFEEDING, 3009, "Prefeeding")                                                           \
    ROW(UVAR_ADF_REAR_LAMP_ERR, 3010, "ADF rear lamp error")                                           \
    ROW(UVAR_NEED_CALIBRATION, 3011, "Calibration needed")                                             \
    ROW(UVAR_SCANNER_BUSY_CURRENT_TASK, 3012, "Scanner busy with its current task")                    \
    ROW(UVAR_MULTI_FEED, 3101, "Multiple feed")                                                        \
    ROW(UVAR_MANUAL_CALIBRATION_FAIL, 3201, "Manual calibration failed")                               \
    ROW(UVAR_MANUAL_CALIBRATION_FAIL_LEAD_EDGE_FAIL, 3202, "Manual calibration: leading edge failed")  \
    ROW(UVAR_MANUAL_CALIBRATION_FAIL_SIDE_EDGE_FAIL, 3203, "Manual calibration: side edge failed")     \
    ROW(UVAR_MANUAL_CALIBRATION_FAIL_SHADING_TARGET_FAIL, 3204, "Manual calibration: shading target")  \
    ROW(UVAR_PAPER_JAM2, 3205, "Paper jam 2")                                                          \
    ROW(UVAR_PAPER_JAM3, 3206, "Paper jam 3")                                                          \
    ROW(UVAR_PAPER_JAM4, 3207, "Paper jam 4")                                                          \
    ROW(UVAR_PICK_UP_ROLLER_ERROR, 3208, "Pick-up roller error")                                       \
    ROW(UVAR_ENDORSER_MODULE_ERR, 3209, "Endorser module error")                                       \
    ROW(UVAR_ENDORSER_HEAD_ERR, 3210, "Endorser head error")                                           \
    ROW(UVAR_ADF_NEXT_PAGE_MISS_FEED, 3211, "ADF next page misfed")                                    \
    ROW(UVAR_ADF_NEXT_PAGE_GAP_ERR, 3212, "ADF next page gap error")                                   \
    ROW(UVAR_CUSTOM_PAPER_JAM_MIN, 3301, "Custom paper jam, lowest code")                              \
    ROW(UVAR_CUSTOM_PAPER_JAM_MAX, 3399, "Custom paper jam, highest code")                             \
    ROW(UVAR_CARD_LENGTH_EXCEED, 3400, "Card longer than allowed")                                     \
    ROW(UVAR_IP_FORMAT_INCORRECT, 3500, "IP address format incorrect")                                 \
    ROW(UVAR_IP_GETWAY_INVALID, 3501, "Gateway invalid")                                               \
    ROW(UVAR_IP_MASK_INVALID, 3502, "Subnet mask invalid")                                             \
    ROW(UVAR_IP_INVALID, 3503, "IP address invalid")                                                   \
    ROW(UVAR_IP_DISCONTINUEOUS, 3504, "IP addresses not contiguous")                                   \
    ROW(UVAR_INTERNAL_SOP, 64001, "Internal: start of page")                                           \
    ROW(UVAR_INTERNAL_MULTI_EOPSOP, 64002, "Internal: ends and starts of pages")                       \
    ROW(UVAR_INTERNAL_MULTI_EOP, 64003, "Internal: ends of pages")                                     \
    /* Compound codes: one code for two conditions, expanded into their */                            \
    /* members where codes are listed for the client. */                                              \
    ROW(UVAR_EOP_MULTI_FEED, 60000, "EOP+Multifeed")                                                   \
    ROW(UVAR_EOP_BLANK_PAGE, 60001, "EOP+Blank peper")                                                 \
    /* Notices, and the link's time-outs, returned as positive codes. */                              \
    ROW(UVAR_INFO_WARM_UP, -2000, "Warming up")                                                        \
    ROW(UVAR_INFO_NEED_PREPARE_DATA, -2001, "Preparing data")                                          \
    ROW(UVAR_BUSY_CALIBRATION, -2002, "Busy calibrating")                                              \
    ROW(UVAR_READ_DATA_TIME_OUT, -173, "Read data time out")                                           \
    ROW(UVAR_SEND_DATA_TIME_OUT, -172, "Send data time out")                                           \
    /* The older interface's own code. */                                                             \
    ROW(UVAR_SCANNER_NOT_CONNECTED, 129, "Scanner not connected")

/* Keeps the name and value of a row and drops its text, so UVAR_PAPER_JAM becomes "UVAR_PAPER_JAM
   = 2013,". The comma belongs here because the table puts nothing between its rows; the one left
   after the last row is allowed in an enumerator list. The macro is needed for the next line only
   and is undefined right after it, while UVAR_STATUS_TABLE stays defined for files that include
   this header. */
#define UVAR_STATUS_ENUMERATOR(name, value, text) name = value,
/* The sign must be read together with the interface a code came from. Negating UVAR_INFO_WARM_UP
   (-2000) gives 2000, the same number the older interface reports for UVAR_DRIVER_BUSY; 2001 and
   2002 are shared in the same way with the scanner and port busy codes. The negative members also
   force a signed underlying type, and 64003 does not fit in 16 signed bits, so a code must not be
   stored in a short. UVAR_CUSTOM_PAPER_JAM_MIN and UVAR_CUSTOM_PAPER_JAM_MAX name only the ends of
   a range: a value between them, such as 3350, equals no enumerator and has to be tested against
   both bounds. */
enum UVAR_STATUS { UVAR_STATUS_TABLE(UVAR_STATUS_ENUMERATOR) };
#undef UVAR_STATUS_ENUMERATOR

#endif /* ZVLLD_ZVSTATUS_H */
