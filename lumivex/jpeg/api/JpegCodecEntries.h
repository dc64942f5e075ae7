// JpegCodecEntries.h - the bodies of the JpegDecoder and JpegEncoder entry
// points, written once for the image library and for the driver. What
// differs between the two is data: each library fills a JpgEntryEdition
// (names in its log lines, its memory probe, how strip lines are counted,
// what libjpeg's finish status means, its dumps) and calls the bodies with
// it from its exported functions.
//
//   JpgEntryEdition   how one library's entries differ from the other's
//   jpgDecoderEntry   JPEG stream -> raw lines, whole or in strips
//   jpgEncoderEntry   raw image -> baseline JPEG stream
#pragma once

#include <cstdint>

#include "lumivex/nidata.h"

struct JpgEntryEdition {
    // Log lines are "[source:line] label text": the entry's In and Out lines
    // carry entrySource and the export's name, the others bodySource and
    // the label of the step that writes them.
    const char *entrySource;
    const char *bodySource;
    const char *decoderName;        // "JpegDecoder"
    const char *encoderName;        // "JpegEncoder"
    const char *decodeLabel;        // the decode step
    const char *decodeLibJpegLabel; // its libjpeg part
    const char *encodeLabel;
    const char *encodeLibJpegLabel;

    // Strip lines are counted in the low 16 bits of InImage.Line.
    bool sixteenBitLines;
    // Damage libjpeg reports only when a decode is finished (data past the
    // last line) still marks the decode damaged.
    bool finishDamageKept;
    // Log lines only one of the libraries writes: libjpeg's finish
    // exceptions and the lines read at a strip out of order; the refused
    // colour compression of an encode; the encoder's output.
    bool logsLibJpegDetail;
    bool logsRefusedColourCompression;
    bool logsEncoderOutput;

    // The host's memory probe over `bytes` bytes of a stream, and over the
    // source image an encode reads; the host's debug level decides whether
    // it runs.
    long (*probeStream)(const void *buffer, uint64_t bytes, long *pStatus);
    long (*probeImage)(const void *buffer, const LVINIMAGE &in, long *pStatus);
    // The request lines an encode logs.
    void (*logImageRequest)(const char *function, const NIDATA &ni);
    // Dumps (null: the library makes none): the stream a decode starts on,
    // a whole decoded image, an encoder's source and its stream.
    void (*dumpDecoderSource)(const void *source, uint64_t size, const NIDATA &ni);
    void (*dumpDecoded)(const void *image, const NIDATA &ni);
    void (*dumpEncoderSource)(const void *source, const NIDATA &ni);
    void (*dumpEncoded)(const void *stream, uint64_t size, const NIDATA &ni);
};

/*
 * jpgDecoderEntry()
 *   Input:  pSrc         the JPEG stream; pulJpegSize its length
 *           pDes         address of the output (null output: allocated by
 *                        the host); pDes null: only the geometry is read
 *           pNi          OutImage.OutMode chooses the channel order,
 *                        OutImage.Jpeg the strip (JPEGDecodeLines 0: whole)
 *   Output: InImage geometry of the whole image, OutImage.ImageWidth/Height;
 *           OutImage.InternalUse holds an open strip decode between calls
 *   Return: 0; -4003 bad values or strip sizes; -4007 no stream; the
 *           codec's result otherwise
 *   Notes:  (1) pSrc and pDes both null drop an open strip decode.
 */
long jpgDecoderEntry(const JpgEntryEdition &ed, void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulJpegSize,
                     long *pStatus);

/*
 * jpgEncoderEntry()
 *   Input:  pSrc         the raw image; the region InImage.x/y/Pixel/Line
 *           pDes         address of the output; a null output is allocated
 *           pulJFIFSize  in: capacity of a caller's output (required when
 *                        *pDes is given); out: the stream length
 *   Output: pCapacity    (optional) the capacity of the output buffer
 *   Return: 0; -4003, -4002, -4007 for bad input; -4000 when nothing was
 *           produced; the codec's result otherwise
 */
long jpgEncoderEntry(const JpgEntryEdition &ed, void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulJFIFSize,
                     long *pStatus, uint64_t *pCapacity);
