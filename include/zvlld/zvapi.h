/*
 * zvapi.h - the driver's exported functions.
 *
 * A client loads one driver build, binds these names and drives one scanner
 * through them. Every call passes the client's fixed 32-bit control ID
 * first; device calls pass a pointer to the 32-bit device handle second
 * (only ZVInitializeDevice writes it). Every call returns a signed 64-bit
 * status: 0 or a negative code (zvstatus.h).
 *
 * Buffers the driver hands out (records returned through void** arguments,
 * device lists) go back with ZVMemFree.
 */
#ifndef ZVLLD_ZVAPI_H
#define ZVLLD_ZVAPI_H

#include <stdint.h>

#include "zvlld/zvrecords.h"
#include "zvlld/zvstatus.h"

#ifdef __cplusplus
#define ZV_EXTERN_C extern "C"
#else
#define ZV_EXTERN_C
#endif
#define ZVAPI ZV_EXTERN_C __attribute__((visibility("default")))

typedef int64_t ZVSTATUS;

/* Element type of ZVGeneralOperation; only its element size matters. */
typedef int32_t DDS_DATA_TYPE;

/* Records whose layouts belong to the operations that use them. */
typedef struct CONTROLRAWDATA_VER200 CONTROLRAWDATA_VER200;
typedef struct CONTROLRAWDATARESULT_VER200 CONTROLRAWDATARESULT_VER200;
typedef struct IMPRINTERPARAMETER IMPRINTERPARAMETER;

/*
 * Scan data callback, called by the driver's client read thread.
 *   buffer   data owned by the driver, valid only during the call; may be null
 *   bytes    bytes in buffer; 0xFFFFFFFF when the call reports an error
 *   lines    lines in buffer, -1 when unknown or on error
 *   pixels   pixels per line, -1 when unknown or on error
 *   status   the status list of the page (compound codes expanded)
 * Return: 1 stop reading (the page ends), 2 cancel the scan, else continue.
 * The raw lines of a page that arrived before its error come in calls of
 * their own before the error's call.
 */
typedef int64_t (*ImageBackFunc)(uint32_t controlId, uint32_t *handle, void *buffer, uint32_t bytes, int64_t lines,
                                 int64_t pixels, STATUSLIST_VER200 *status);

/* Driver lifetime and devices. */
ZVAPI ZVSTATUS ZVInitializeDriverEx(uint32_t controlId, void *settings);
ZVAPI ZVSTATUS ZVInitializeDriver(uint32_t controlId);
ZVAPI ZVSTATUS ZVTerminateDriver(uint32_t controlId);
ZVAPI ZVSTATUS ZVInitializeDevice(uint32_t controlId, const char *deviceId, uint32_t *handle);
ZVAPI ZVSTATUS ZVTerminateDevice(uint32_t controlId, uint32_t *handle);
ZVAPI ZVSTATUS ZVDeviceStatus(uint32_t controlId, uint32_t *handle);
ZVAPI ZVSTATUS ZVGetDeviceAbility(uint32_t controlId, uint32_t *handle, void **record);
ZVAPI ZVSTATUS ZVGetDeviceList(uint32_t controlId, DEVLIST **list, int64_t *count);
ZVAPI ZVSTATUS ZVMemFree(uint32_t controlId, void *buffer);
ZVAPI ZVSTATUS ZVSetDebugMode(uint32_t controlId, uint32_t level, const char *path);

/* Parameters, jobs and scans. */
ZVAPI ZVSTATUS ZVSetParameter(uint32_t controlId, uint32_t *handle, SCANPARAMETER_VER200 *parameters);
ZVAPI ZVSTATUS ZVSetHWProcess(uint32_t controlId, uint32_t *handle, HWIMAGEPROCPARAMETER_VER200 *parameters,
                              int32_t side);
ZVAPI ZVSTATUS ZVSetGamma(uint32_t controlId, uint32_t *handle, uint8_t *table, int32_t size, int32_t bits,
                          int32_t filter, int32_t head);
ZVAPI ZVSTATUS ZVRequestImageInfo(uint32_t controlId, uint32_t *handle, void **record);
ZVAPI ZVSTATUS ZVSensorStatus(uint32_t controlId, uint32_t *handle, int64_t *sensor, uint8_t *data, int32_t itemType);
ZVAPI ZVSTATUS ZVReleasePaper(uint32_t controlId, uint32_t *handle, int64_t direction, int64_t pages,
                              int64_t extraSetting);
ZVAPI ZVSTATUS ZVStartJob(uint32_t controlId, uint32_t *handle);
ZVAPI ZVSTATUS ZVStopJob(uint32_t controlId, uint32_t *handle);
ZVAPI ZVSTATUS ZVStartScan(uint32_t controlId, uint32_t *handle, ImageBackFunc callback, int64_t blockSize);
ZVAPI ZVSTATUS ZVStopScan(uint32_t controlId, uint32_t *handle, int64_t cancel);

/* Image sending. */
ZVAPI ZVSTATUS ZVSendImageInfo(uint32_t controlId, uint32_t *handle, void *info);
ZVAPI ZVSTATUS ZVStartSend(uint32_t controlId, uint32_t *handle);
ZVAPI ZVSTATUS ZVSendImageData(uint32_t controlId, uint32_t *handle, const void *data, uint32_t size);
ZVAPI ZVSTATUS ZVStopSend(uint32_t controlId, uint32_t *handle);
ZVAPI ZVSTATUS ZVStartRead(uint32_t controlId, uint32_t *handle, ImageBackFunc callback, int64_t blockSize);
ZVAPI ZVSTATUS ZVStopRead(uint32_t controlId, uint32_t *handle);
ZVAPI ZVSTATUS ZVReadUltraSonicRawData(uint32_t controlId, uint32_t *handle, void *buffer, uint32_t length);

/* General operations and raw data. */
ZVAPI ZVSTATUS ZVGeneralOperation(uint32_t controlId, uint32_t *handle, uint8_t operation, uint32_t tag,
                                  DDS_DATA_TYPE type, uint32_t count, void *data);
ZVAPI ZVSTATUS ZVSendControlRawData(uint32_t controlId, uint32_t *handle, const CONTROLRAWDATA_VER200 *control,
                                    CONTROLRAWDATARESULT_VER200 *reply);
ZVAPI ZVSTATUS ZVReadRawData(uint32_t controlId, uint32_t *handle, uint8_t *buffer, uint32_t size);

/* Non-volatile memory. */
ZVAPI ZVSTATUS ZVReadNVMData(uint32_t controlId, uint32_t *handle, void **data, int64_t tag, int64_t *reserved);
ZVAPI ZVSTATUS ZVWriteNVMData(uint32_t controlId, uint32_t *handle, int64_t tag, int64_t type, void *data,
                              int64_t writeToDevice);
ZVAPI ZVSTATUS ZVTestNVM(uint32_t controlId, uint32_t *handle);
ZVAPI ZVSTATUS ZVInitializeNVM(uint32_t controlId, uint32_t *handle, const void *init);

/* Buttons, calibration and raw commands. */
ZVAPI ZVSTATUS ZVReadPushButton(uint32_t controlId, uint32_t *handle, void **record);
ZVAPI ZVSTATUS ZVSendRawDataControl(uint32_t controlId, uint32_t *handle, const void *control);
ZVAPI ZVSTATUS ZVShadingCalibration(uint32_t controlId, uint32_t *handle, uint8_t value);
ZVAPI ZVSTATUS ZVReadFlashRAMInfo(uint32_t controlId, uint32_t *handle, void *info);
ZVAPI ZVSTATUS ZVReadFlashRAMData(uint32_t controlId, uint32_t *handle, uint8_t *buffer, uint32_t length);
ZVAPI ZVSTATUS ZVResetCalibrationData(uint32_t controlId, uint32_t *handle, uint32_t *cycles);
ZVAPI ZVSTATUS ZVDoCalibrationData(uint32_t controlId, uint32_t *handle);
ZVAPI ZVSTATUS ZVSCSICommand(uint32_t controlId, uint32_t *handle, SCSICOMMANDPARAMETER parameter);
ZVAPI ZVSTATUS ZVUSBBypass(uint32_t controlId, uint32_t *handle, uint8_t *data, USBBYPASSPARAMETER parameter);
ZVAPI ZVSTATUS ZVIOLock(uint32_t controlId, uint32_t *handle);
ZVAPI ZVSTATUS ZVIOUnlock(uint32_t controlId, uint32_t *handle);

/* Imprinter and internal storage. */
ZVAPI ZVSTATUS ZVGetImprinterAbility(uint32_t controlId, uint32_t *handle, void **ability);
ZVAPI ZVSTATUS ZVSetImprinterParameter(uint32_t controlId, uint32_t *handle, const IMPRINTERPARAMETER *parameter,
                                       const uint8_t *digitGlyphs, const uint8_t *image, const uint8_t *dateTimeGlyphs,
                                       const uint8_t *multiPages);
ZVAPI ZVSTATUS ZVInternalStorage(uint32_t controlId, uint32_t *handle, uint32_t function, uint8_t *data,
                                 uint32_t *size);

#endif /* ZVLLD_ZVAPI_H */
