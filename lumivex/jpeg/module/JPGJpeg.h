// JPGJpeg.h: the JPEG module's state shared by both codecs.
//
//   JpgLibJpegSlot        the libjpeg state of one image id
//   jpgSlot               the slot of an id (1..64)
//   jpgInitialize         module start: own-codec lock, module lock
//   jpgTerminate          module end
//   jpgLock, jpgUnlock    the module lock (crop id assignment)
//   jpg*Run, jpg*Stop     running flags of the entry points
//   jpgReset              ends one image id or all of them, in both codecs
//   jpgAssign             ends the image in an id byte and takes a new id
//   jpgGetLVMessage       own-codec message code -> library result/status
//   jpgDoRunIntelJpeg     no second external JPEG library: always 0
#pragma once

#include <cstddef>
#include <cstdint>

#include "libjpeg/JPGLibJpegBinding.h"

inline constexpr int kJpgIdCount = 65; // index = id; 0 is never used
inline constexpr int kJpgMaxId = 64;
inline constexpr int kJpgLibJpegMaxId = 32; // ids the libjpeg path accepts

enum : int32_t {
    kCoderNone = 0,
    kCoderCompress = 1,
    kCoderDecompress = 2
};

struct JpgLibJpegSlot {
    jpeg_decompress_struct ljJDS;
    jpeg_compress_struct ljJCS;
    JpgErrorRecord ljJDSErr;
    JpgErrorRecord ljJCSErr;
    char strljLastErrorMsg[JMSG_LENGTH_MAX];
    int64_t lljMsgCode;
    int64_t lljStatusCode;
    int32_t nljCoderType;
    int64_t lljChannelSeq;
    int64_t lljImagePosY;
    // Stream buffer: the stream copy when decoding; libjpeg's output buffer
    // when encoding (libjpeg may replace it with one of its own malloc).
    unsigned char *pbyljBuffer;
    unsigned long ulljBufferSize;
    // The buffer the module allocated for the slot, freed with the module's
    // allocator whatever libjpeg did to pbyljBuffer.
    unsigned char *pbyljOwnBuffer;
    // Row buffer of the image (internal allocator): rearranged pixels, and
    // when encoding the last line written, repeated if the image ends short.
    unsigned char *pbyljRow;
};

JpgLibJpegSlot &jpgSlot(int id);

// Where the error hooks of the slot's libjpeg objects report.
inline JpgLibJpegReport jpgSlotReport(JpgLibJpegSlot &s)
{
    return {s.strljLastErrorMsg, &s.lljMsgCode, &s.lljStatusCode};
}

void jpgInitialize();
void jpgTerminate();
void jpgLock(int32_t noLock);
void jpgUnlock(int32_t noLock);
void jpgDecoderRun();
void jpgEncoderRun();
void jpgCropRun();
void jpgDecoderStop();
void jpgEncoderStop();
void jpgCropStop();
int jpgDecoderIsRunning();
int jpgEncoderIsRunning();
int jpgCropIsRunning();

/*!
 *  jpgReset()
 *    Input:  pbyImageId  id byte of the image to end (may be null)
 *            lResetAll   non-zero: every id
 *    Notes:  (1) Destroys the id's libjpeg object and frees its stream
 *                buffer (only once the module has been reset once), then
 *                releases the id in the own codec; writes 0 into the byte.
 *            (2) Null pointer and lResetAll 0: nothing happens.
 */
void jpgReset(uint8_t *pbyImageId, int64_t lResetAll);

/*!
 *  jpgAssign()
 *    Input:  pbyImageId  id byte; the image it names is ended first
 *    Output: pStatus     status (may be null)
 *    Return: 0 with the new id in the byte; -4000/-1007 when every id is
 *            taken; -4003/-1007 for a null id pointer
 */
int64_t jpgAssign(uint8_t *pbyImageId, int64_t *pStatus);

/*!
 *  jpgGetLVMessage()
 *    Input:  nMsg     own-codec message code
 *    Output: pStatus  library status (written when not null)
 *    Return: library result code
 *    Notes:  (1) -301 (damaged entropy-coded data) is success with status
 *                -1007: the image is delivered as far as it goes.
 */
int64_t jpgGetLVMessage(int32_t nMsg, int64_t *pStatus);

int jpgDoRunIntelJpeg();
