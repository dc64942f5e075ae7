/*
 * lumivex.h - exported functions of the image library libLumivex.
 *
 * Lifecycle and settings
 *   InitializeLib, InitializeLibEx, InitializeLibEx2, TerminateLib,
 *   GetLibInitializeCount, SetDebugMode, IdentifyProductSetting,
 *   SetLumivexINIPath, SetAndroidAssetManager
 * Version
 *   GetLumivexVersion, GetLibVersion, CompareVersion
 * Memory and diagnostics
 *   FreeMemory, Tovrel_UploadData_Interface
 * JPEG
 *   JpegDecoder, JpegDecoderEXIF, JpegEncoder, JpegEncoderEXIF
 * JPEG crop
 *   JpegCropEx, JpegCrop, JpegCropContEx, JpegCropCont
 * Bilevel clean-up
 *   DoDespeckle, FormLinesRemoval
 * Blank page
 *   BlankPageDetection, BlankPageDetectionIR
 * Threshold
 *   lThreshold
 * Orientation and resolution
 *   AutoResolution, AutoOrientation
 * Filters
 *   DoFilter
 * Colour and document analysis
 *   AutoColorDetection, BackgroundProcess, DocumentType, GrayQuality,
 *   AutoContrast
 * Extra images of one scan
 *   MultiStream, GetMultipleImage
 * Colour dropout and keep
 *   AdvColorDrop, AdvColorDrop2, AdvColorDrop2_IR, AdvColorDrop3, AdvColorKeep
 * Crop and deskew
 *   DeskewCrop, DeskewCropCont, GetDeskewCropContImage,
 *   DeskewCropOnlyDetectAngle, DeskewCropOnlyDetectAngle_MB, EdgeCleanup,
 *   SwitchBackground
 * Identity cards
 *   TaiwanIDCard, DetectChinaIDCard
 * Recognition
 *   PatchCode, BarcodeDetection, OMRAutoDetection, OMRCorrection,
 *   MachineReadableDetection, MachineReadableDetectionFreeMemory
 * Continuous form paper
 *   ContFormPaperJpeg, ContFormPaper
 * Two sides of a sheet in one image
 *   Merge2Side
 * Punch holes
 *   PunchHoleRemoval, PunchHoleDetection, PunchHoleRepair
 * Page geometry repair
 *   BookScanCorrection, ColorRegistration, ImageMagnification,
 *   ImageMagnificationProofread
 *
 * Clients load the library with dlopen and look the functions up by
 * name; every export has C linkage and never lets an exception escape.
 * Image operations return a result code and write a status code
 * through their last argument (lvcodes.h).
 *
 * Output buffers. An image operation that writes an image through *pDes
 * takes there NULL (it allocates the output; release it with FreeMemory),
 * a block this library handed out (an earlier output: it knows its size
 * and grows it to the output, which may move it), or, where its notes say
 * it works in place, pSrc itself. Any other buffer is the caller's own,
 * whose size the library cannot know: it is refused with -4003 and status
 * -1007 before any work, and neither written, grown nor freed. Where the
 * caller's own buffer is the contract, the size goes with it: the JPEG
 * decoders' strip (lines x InImage.BytesPerLine bytes), the JPEG encoder's
 * and crops' capacity argument, the angle list's count.
 */
#ifndef LUMIVEX_LUMIVEX_H
#define LUMIVEX_LUMIVEX_H

#include <stdint.h>

#include "lumivex/lvcodes.h"
#include "lumivex/nidata.h"
#include "lumivex/punchhole.h"
#include "lumivex/recognition.h"

#define LUMIVEX_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/*
 * InitializeLibEx2
 *   key           carries no behaviour
 *   deviceString  "vid_%04X&pid_%04X" of the scanner, or NULL
 *   reserved1/2   not used
 *   out           NULL, or receives 0xFFFFFFFF on success
 * Return: 0
 * Notes
 *   1. Reference-counted: the first call reads the debug settings, binds
 *      libjpeg-turbo and resets every family; every call identifies the
 *      scanner again.
 *   2. InitializeLib(key) and InitializeLibEx(key, out) forward to it.
 */
LUMIVEX_API long InitializeLibEx2(const char *key, const char *deviceString, void *reserved1, void *reserved2,
                                  uint32_t *out);
LUMIVEX_API long InitializeLib(const char *key);
LUMIVEX_API long InitializeLibEx(const char *key, uint32_t *out);

/*
 * TerminateLib
 * Return: 0
 * Notes
 *   1. Lowers the count; the call that brings it to 0 releases everything,
 *      data shared by all clients included. A call at count 0 is logged
 *      as a warning and still releases.
 */
LUMIVEX_API long TerminateLib(void);
/* The current initialisation count. */
LUMIVEX_API int GetLibInitializeCount(void);

/*
 * SetDebugMode
 *   debugWord  low 28 bits the level (1 and 2 mean 3; above 4 adds
 *              allocation tracking); 0x40000000 image dumps
 *   folder     debug folder, or NULL to keep it; "" means the library's
 *              own folder; created 0700 when missing
 * Return: 0
 */
LUMIVEX_API long SetDebugMode(uint32_t debugWord, const char *folder);
/* Resets the product-setting record; stores status 0. Returns 0. */
LUMIVEX_API long IdentifyProductSetting(const char *identifier, const char *dataFile, long *pStatus);
/* Folder (or full path) of Lumivex.ini; NULL or "" forgets it. */
LUMIVEX_API void SetLumivexINIPath(const char *path);
/* Does nothing on this platform. */
LUMIVEX_API void SetAndroidAssetManager(void);

/*
 * GetLibVersion, GetLumivexVersion
 *   length, buffer  the buffer and its size
 * Return: characters written of "1.3.8.0", always terminated; for a NULL
 *         buffer or a length below 1: 0 (GetLibVersion), -4003
 *         (GetLumivexVersion)
 */
LUMIVEX_API long GetLumivexVersion(long length, char *buffer);
LUMIVEX_API int GetLibVersion(int length, char *buffer);
/* 1 when the library is the same as major.minor.build.revision or newer,
 * 0 when it is older. */
LUMIVEX_API int CompareVersion(int major, int minor, int build, int revision);

/* Releases a buffer the library handed out. NULL does nothing. Returns 0. */
LUMIVEX_API long FreeMemory(void *block);

/*
 * Tovrel_UploadData_Interface
 *   body, bodyLength   bytes to upload unchanged
 *   logType, fileName  names in the request (only "-._0-9A-Za-z" kept)
 *   ipAddress, port    dotted IPv4 address and port, or NULL for the
 *                      configured server
 * Return: 0 (fire and forget; failures are only logged)
 * Notes
 *   1. Uploads only when the installation's own Lumivex.ini, beside the
 *      library, sets UploadEnable=1.
 */
LUMIVEX_API long Tovrel_UploadData_Interface(const void *body, long bodyLength, const char *logType,
                                             const char *fileName, const char *ipAddress, int port);

/* JPEG decoding and encoding of whole images or strips. A decode of
 * damaged data (cut short or corrupted, as far as the decoder can tell)
 * answers 0 with status -1007 and its undecodable rest filled: no whole
 * image. Whole coded data without the end-of-image marker are a whole
 * image (status 0). A decode writes its lines into a buffer the caller
 * gives in *pDes, which must hold the lines decoded
 * (OutImage.Jpeg.JPEGDecodeLines, or the image's height) x
 * InImage.BytesPerLine bytes; NULL has the decoder allocate them
 * (FreeMemory). The encoders take a buffer of the caller's own only with
 * its capacity in *pulJFIFSize. */
LUMIVEX_API long JpegDecoder(void *pSrc, void **pDes, pLNIDATA pNi, unsigned long *pulJpegSize, long *pStatus);
LUMIVEX_API long JpegDecoderEXIF(void *pSrc, void **pDes, pLNIDATA pNi, pLEXIFINFO pExifInfo,
                                 unsigned long *pulJpegSize, long *pStatus);
LUMIVEX_API long JpegEncoder(void *pSrc, void **pDes, pLNIDATA pNi, unsigned long *pulJFIFSize, long *pStatus);
LUMIVEX_API long JpegEncoderEXIF(void *pSrc, void **pDes, pLNIDATA pNi, pLEXIFINFO pExifInfo,
                                 unsigned long *pulJFIFSize, long *pStatus);

/*
 * JpegCropEx
 *   pSrc            a raw strip (InImage.Line rows, BytesPerLine apart) or,
 *                   with InImage.ScanMode bit 7, a JPEG stream of
 *                   ulSrcJFIFSize bytes; NULL when the call brings nothing
 *   pDes            address of the output, NULL while strips are only fed;
 *                   a NULL output is allocated by the library (free it with
 *                   FreeMemory, also after a failure)
 *   pNi             the page; OutImage.InternalUse carries its crop id from
 *                   call to call (start every page with 0); NULL clears the
 *                   counters of this export and does nothing else
 *   pDocInfo        receives the skew angle (may be NULL)
 *   pulDesJFIFSize  in: capacity of a buffer given in *pDes (required with
 *                   one, unless it is pSrc itself); out: JPEG output size
 *   ulSrcJFIFSize   size of a JPEG strip
 *   plDesStripHeight  receives the lines delivered (may be NULL)
 * Return: 0, or the result of the failing step with its status
 * Notes
 *   1. A page brought whole with pDes in its first call is cropped at
 *      once, unless OutImage.AutoCrop bit 0x04 (fixed size) asks for the
 *      strip path; a page fed in strips (pDes NULL) is then read with
 *      calls that give pDes, each answering status -1036 while strips
 *      follow and 0 with the last.
 *   2. JPEG output when Gray.Compression (8-bit) or Color.Compression
 *      (24/32-bit) is 2, marked by OutMode bit 7; bit 7 is cleared
 *      otherwise. OutMode bit 13 asks for compact JPEG strips.
 *   3. On a flatbed (ScanType 0) with AutoCrop bit 0x80 the output calls
 *      after the first hand out the further documents of the page; the
 *      status tells how many still wait.
 *   4. pSrc and pDes both NULL reset the page; any failure resets it too,
 *      leaving InternalUse 0.
 *   5. The page starts at the strip's first byte: a region offset
 *      (InImage.x or y not 0) is refused with -4002 / -1007.
 *   6. JpegCrop is JpegCropEx without pDocInfo.
 */
LUMIVEX_API long JpegCropEx(void *pSrc, void **pDes, pLNIDATA pNi, pLDOCUMENTINFO pDocInfo,
                            unsigned long *pulDesJFIFSize, long *pStatus, unsigned long ulSrcJFIFSize,
                            long *plDesStripHeight);
LUMIVEX_API long JpegCrop(void *pSrc, void **pDes, pLNIDATA pNi, unsigned long *pulDesJFIFSize, long *pStatus,
                          unsigned long ulSrcJFIFSize, long *plDesStripHeight);

/*
 * JpegCropContEx
 *   as JpegCropEx, for continuous scanning, plus
 *   pSrcRequest           the start of the next strip (may be NULL)
 *   ulSrcRequestJFIFSize  its size when the strips are JPEG
 *   lSrcRequestLines      its rows when the strips are raw
 * Notes
 *   1. The page is cropped as one strip of a continuous scan, looking
 *      ahead into the request where the document runs on.
 *   2. Its counters are its own; JpegCropCont is JpegCropContEx without
 *      pDocInfo.
 */
LUMIVEX_API long JpegCropContEx(void *pSrc, void **pDes, pLNIDATA pNi, pLDOCUMENTINFO pDocInfo,
                                unsigned long *pulDesJFIFSize, long *pStatus, unsigned long ulSrcJFIFSize,
                                void *pSrcRequest, unsigned long ulSrcRequestJFIFSize, long lSrcRequestLines,
                                long *plDesStripHeight);
LUMIVEX_API long JpegCropCont(void *pSrc, void **pDes, pLNIDATA pNi, unsigned long *pulDesJFIFSize, long *pStatus,
                              unsigned long ulSrcJFIFSize, void *pSrcRequest, unsigned long ulSrcRequestJFIFSize,
                              long lSrcRequestLines, long *plDesStripHeight);

/*
 * DoDespeckle
 *   pSrc      a 1-bit page (InImage.ScanMode 0 or 1), rows of
 *             (Pixel + 7) / 8 bytes without gaps; never modified unless
 *             *pDes is pSrc
 *   pDes      *pDes == pSrc cleans in place; otherwise the buffer there
 *             (one of this library, or NULL for a new one) is grown to
 *             the page and receives the result; free it with FreeMemory
 *   pNi       OutImage.Noise: isZeroBlack (non-zero: 0 bits are black),
 *             ratio (window radius r of a (2r + 1)^2 window clipped to
 *             the page), dotsNumber (a black pixel whose window holds at
 *             most this many black pixels, itself included, turns white)
 *   reserved  not used
 * Return: 0; -4003 with -1008 for a page that is not 1-bit, with -1007
 *         for an empty one, with -1013 for a NULL pNi; -4007 with -1018
 *         for a NULL pSrc or pDes; -4001 with -1012 when memory is short
 * Notes
 *   1. The result has 0 for black and 1 for white whatever the source's
 *      polarity; OutImage.ImageWidth/ImageHeight become Pixel/Line and
 *      OutImage.BW.BytesPerLine (Pixel + 7) / 8.
 */
LUMIVEX_API long DoDespeckle(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus);
/* Removes the form lines that OutImage.FormLineRemoval names from a 1-bit
 * page into *pDes (-4007/-1018 without a source): a new buffer when *pDes
 * is NULL (free it with FreeMemory), a block of this library grown to
 * InImage.Line x InImage.BytesPerLine bytes when smaller (it may move; the
 * output keeps the source's stride, OutImage.BW.BytesPerLine), pSrc itself
 * written in place; a buffer of the caller's own is refused (-4003 /
 * -1007). */
LUMIVEX_API long FormLinesRemoval(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus);

/*
 * BlankPageDetection
 *   pSrc      the page: InImage.ScanMode 1 (packed bits, rows of
 *             BytesPerLine bytes, 1 = white), 2 gray, 4 R G B, 8/16
 *             four-byte pixels; gray and colour rows follow each other
 *             without gaps; only read
 *   pNi       InImage Pixel, Line, XRes (at least 50), BackgroundColor
 *             (clamped: <= 60 becomes 0, >= 180 becomes 255, written
 *             back); OutImage.BlankThreshold (sensitivity 0..255) and
 *             OutImage.RefBlankSize (non-zero: judge by the page's Group 4
 *             size against this size in bytes)
 *   unused    the second and fourth arguments are not read
 * Return: 0 with status -1003 (blank), 0 (not blank) or -1024
 *         (undecided: blank but for a line from side to side along the
 *         top or bottom edge where the edge's shadow may lie, note 4; a
 *         caller that drops blank pages keeps it); on a failure a
 *         negative result: -4007 with -1018 for a NULL pSrc, -4003
 *         with -1007 for a NULL pNi or a record whose sizes pass the
 *         library's range; with status 0: -4001 when memory is short,
 *         -4000 when the page cannot be judged (an unsupported ScanMode,
 *         a resolution below 50 dpi, no pixels, no usable histogram)
 * Notes
 *   1. A page is never reported blank when it could not be judged.
 *   2. OutImage.ImageWidth/ImageHeight become Pixel/Line.
 *   3. The page may be cropped or show the scanner's backing around the
 *      document (BackgroundColor says which level): the document is
 *      judged, not the backing nor the document's outer 2 mm against it.
 *   4. Thin marks count wherever they fall: a rule 0.25 mm wide or wider
 *      (two pixels, 0.34 mm, at 150 dpi) is content, specks of dust up to
 *      0.15 mm are not. A line from side to side near the top or bottom
 *      edge is content when the paper lies on both sides of it; on a
 *      white backing (BackgroundColor >= 180) the shadow of the page's
 *      edge, with the backing beyond it, is not. Where the shadow and a
 *      rule look alike (a line within 2.5 mm of a cropped page's top or
 *      bottom, lighter than print black, level 60 and over, or within
 *      its outer millimetre; a line in the frame the point search leaves
 *      out, up to 9.6 mm from the image's top or bottom, of a page on a
 *      backing as light as its paper), a page holding nothing else is
 *      undecided (-1024), and so is an empty sheet whose edge casts its
 *      shadow there.
 *   5. At the default sensitivity (BlankThreshold 50) a mark of a word or
 *      more 60 levels or more under the paper (a pencil note) is content,
 *      cropped or on any backing, in gray and in colour; so it is to
 *      BlankPageDetectionIR (graphite shows in the infrared).
 */
LUMIVEX_API long BlankPageDetection(void *pSrc, void *unused1, pLNIDATA pNi, void *unused2, long *pStatus);

/*
 * BlankPageDetectionIR
 *   as BlankPageDetection, with pIRSrc the infrared plane of the same page
 *   (one byte a pixel, Pixel x Line, rows without gaps). Its levels above
 *   the plane's threshold (128, or higher by its histogram, and no more
 *   than 30 levels under the paper's level there) count as paper: the
 *   plane is expected to show the paper bright (AdvColorDrop2_IR expects
 *   the opposite plane). What the infrared passes through is paper to
 *   this form: blue ballpoint ink, red (and other dye) stamps and colour
 *   print without carbon are invisible to it, and a page holding only such
 *   marks is reported blank; carbon marks (print, toner, pencil) count.
 *   OutImage.BlankPageDetect bit 0x80 says the page was not cropped. A
 *   NULL pIRSrc gives -4007 with -1018.
 */
LUMIVEX_API long BlankPageDetectionIR(void *pSrc, void *pIRSrc, void *unused1, pLNIDATA pNi, void *unused2,
                                      void *unused3, long *pStatus);

/*
 * Crop and deskew of scanned pages. A flatbed page (ScanType 0) goes
 * through the multi-document crop: every document found is cut out, the
 * first comes back at once with the number still waiting as the status,
 * and GetMultipleImage hands out the others. The flatbed paths read the
 * region InImage.x, y, Pixel x Line of rows BytesPerLine apart, with the
 * same results as for that region packed on its own; a record whose
 * region rows (x + Pixel pixels) do not fit BytesPerLine is refused with
 * -4007 / -1018, and an output buffer of the caller's own in *pDes with
 * -4003 / -1007. A flatbed page of four-byte pixels (ScanMode 8: R, G,
 * B, pad; 16: pad, R, G, B) gives the documents, boxes and angles the
 * same page in three-byte colour (ScanMode 4) gives; its documents come
 * back in the page's own layout, the pad byte 0. InImage.BackgroundColor
 * declares the flatbed's lid as the scan reads it: below 61 black (a lid
 * that scans at 21 to 99 is brought down to black in the working images
 * only), 61 to 150 gray, its level then read off the page's outermost
 * ring where that lies within 24 of the declared level (else from the
 * edges beside the documents). DeskewCrop refuses a lid declared above
 * 150 with -4002 / -1014. Two documents turned within 1.26 degrees of
 * each other that lie in line (both ends within 4 mm, measured in the
 * frame of one of them, which lets two cards side by side turned a degree
 * apart join with ends up to 6 mm out of line) less than 11.6 mm apart
 * are taken for two pieces of one document and come out as one where no
 * lid shows between them, or where it does but their sides run on as one
 * outline's (ends within 0.6 mm, turns within 0.34 degree) and they are
 * not two ID cards.
 *
 * DeskewCrop               a whole page in one call
 * DeskewCropCont           analyses one image of a side: output size in
 *                          OutImage.ImageWidth/ImageHeight, skew angle in
 *                          pDocInfo; pSrc and pDes both NULL reset the
 *                          engine between jobs
 * GetDeskewCropContImage   then writes that image's document into *pDes
 *                          (allocated when NULL; release with FreeMemory);
 *                          exactly one read per analysis
 * The lines asked for: *plSrcRequestLines counts the lines at the top of
 * the side's next image that still belong to this image's document (the
 * lowest corner of one turned by 1.5 degrees or more, 0 otherwise). Hand
 * them to the read (pSrcRequest, lSrcRequestLines; fewer when the next
 * image is shorter) and leave them out of the next image. The status of
 * both calls (and of DeskewCrop's sheet-fed page) tells what the image
 * held: 0 a document, whole; -1024 no document of its own (backing alone,
 * or a document too small to crop), the whole image comes out; -1036
 * (DeskewCropCont) a document that runs on past the image's end: its part
 * in this image comes out, and the rest, at the top of the next image, is
 * no part of that image's document; -1023 (both calls, and DeskewCrop's
 * sheet-fed page, which then turns no small document upright) two
 * documents or more, backing across the whole image between them: the
 * output spans them all and is no one document's. A document whose
 * lowest corner lies past the image's end, be it by a row, runs on unless
 * the lines asked for hold that corner.
 * OutImage.AutoCrop bit 4 selects this engine (clear: carrier sheet and
 * two-side merge); bit 0
 * crops; Rotate 1 deskews, 3/4/5 deskew and turn by 90/270/180 degrees.
 * Inside a recognised carrier sheet the crop cuts out the document the sheet
 * carries, wherever it lies across the sheet (AutoCrop bit 7: and wherever
 * it lies below the header); a document narrower than one inch is not cut
 * to its width, nor one shorter than 1.2 inches to its length: each keeps
 * the sheet's (its nominal length where the sleeve matches the backing),
 * and one shorter than about 0.8 inch keeps both. With bit 7 the whole
 * sheet, or the document at a wrong size, comes out on backings of about
 * 40 to 70, 90 to 120 and from 160 on (README).
 */
LUMIVEX_API long DeskewCrop(void *pSrc, void **pDes, pLNIDATA pNi, pLDOCUMENTINFO pDocInfo, long *pStatus);
/*
 * DeskewCrop_FB_NoUpperCover
 *   pSrc          the flatbed scan taken with the cover open (lamp on)
 *   pSrcLightOff  the same area with the lamp off: 8 bits, Pixel bytes
 *                 per line, Line lines
 *   reserved      not read
 * Return: as DeskewCrop's flatbed path; -4002 with -1007 for a sheet-fed
 *   page or a backing of 128 or more; -4003 with -1006 for a page that is
 *   neither gray nor 24-bit colour
 * Notes
 *   1. The lamp-off scan is taken from every channel of the lamp-on one
 *      (below 0 gives 0), which leaves the documents on black; then the
 *      documents are found and handed out as by DeskewCrop.
 */
LUMIVEX_API long DeskewCrop_FB_NoUpperCover(void *pSrc, void *pSrcLightOff, void **pDes, pLNIDATA pNi,
                                            pLDOCUMENTINFO pDocInfo, void *reserved, long *pStatus);
LUMIVEX_API long DeskewCropCont(void *pSrc, void **pDes, pLNIDATA pNi, pLDOCUMENTINFO pDocInfo, long *pStatus,
                                long *plSrcRequestLines);
LUMIVEX_API long GetDeskewCropContImage(void *pSrc, void **pDes, pLNIDATA pNi, void *pSrcRequest, long *pStatus,
                                        long lSrcRequestLines);

/*
 * SwitchBackground
 *   pSrc      a page scanned on a backing other than the usual one
 *   pDes      address of the output: the cropped, deskewed document
 *             (allocated when NULL; release with FreeMemory)
 *   pNi       as for DeskewCrop; InImage.ScanType 0 is a flatbed page,
 *             any other a sheet-fed one
 *   pDocInfo  the skew angle found and the bad-pixel count (may be NULL)
 * Return: 0, or a result code with the status in *pStatus; a flatbed page
 *   gets the new background around its documents, the status counting
 *   the documents further to the first (after its checks: a depth other
 *   than 8 or 24 bits -4003 / -1008, a backing of 128 or more
 *   -4002 / -1007); a flatbed page of four-byte pixels is cropped as for
 *   DeskewCrop, its document in the page's own layout
 * Notes
 *   1. The sheet-fed page is cropped in one pass over the whole page; a
 *      document of at most 4 x 4 inches with Rotate 2 or 6 is then turned
 *      upright by AutoOrientation, whose answer becomes the result. A
 *      page holding two documents, backing across it between them,
 *      answers 0 with -1023 and their span, not turned (as DeskewCrop).
 */
LUMIVEX_API long SwitchBackground(void *pSrc, void **pDes, pLNIDATA pNi, pLDOCUMENTINFO pDocInfo, long *pStatus);

/*
 * Continuous (fan-fold) form paper, one strip of one side per call, cut
 * into pages at the nominal length, a blank gap, a cut line or the
 * sprocket holes' rhythm.
 *
 * ContFormPaperJpeg
 *   pSrc          the strip (raw, or a JPEG stream of *pulJFIFSize bytes
 *                 when InImage.ScanMode bit 7 is set), or NULL to take what
 *                 is left after the last strip
 *   pDes          address of the page (allocated when NULL, grown when too
 *                 small: pass NULL or a page of this library; release with
 *                 FreeMemory); with pSrc NULL too the side is reset
 *   pNi           the strip; NULL resets both sides. OutImage.AutoCrop bit
 *                 0 crops pages to the paper's width; the settings key
 *                 CFPCutMode (else OutImage.Reserved[0]) picks the cut: 0
 *                 nominal length, 1 blank gap, 2 cut line
 *   plDoGetImage  1 when a page came back (may be NULL)
 *   pulJFIFSize   a JPEG strip's size in, a JPEG page's size out
 *   fPaperLength  page length, 1 to 20 inches; fOverlappedT/B inches of
 *                 the neighbouring pages repeated (0 to 1)
 *   lFinished     non-zero from the last strip on
 *   lHolesNum     sprocket holes per page (5 to 49), 0 for none
 * Return: 0 with status -1036 while the run goes on, 0 / 0 when it is
 *   complete, 0 / -1024 when no page was found (the whole image returned);
 *   -4003 / -1013 bad side or pointer, -4003 / -1007 bad sizes or lengths,
 *   -4002 / -1014 unsupported depth or order, -4001 / -1012 low memory
 * ContFormPaper is the same for raw strips (note the order of lFinished).
 */
LUMIVEX_API long ContFormPaperJpeg(void *pSrc, void **pDes, pLNIDATA pNi, long *plDoGetImage, long *pStatus,
                                   unsigned long *pulJFIFSize, float fPaperLength, float fOverlappedT,
                                   float fOverlappedB, long lFinished, long lHolesNum);
LUMIVEX_API long ContFormPaper(void *pSrc, void **pDes, pLNIDATA pNi, long *plDoGetImage, long *pStatus, long lFinished,
                               float fPaperLength, float fOverlappedT, float fOverlappedB, long lHolesNum);

/*
 * Merge2Side
 *   pSrc, pSrc2  the front and the rear image of a duplex sheet (InImage's
 *                geometry, ScanType 2, x and y 0, gray or colour)
 *   pDes         address of the merged image: NULL on entry to have it
 *                allocated, or a block of this library (grown when too
 *                small; release with FreeMemory); a buffer of the caller's
 *                own is refused, the merged size being unknown beforehand
 *   pNi          OutImage.Merge2Side bit 0 asks for the merge (0x06 the
 *                rear's turn, 0x08/0x10 side order, 0x20 orientation per
 *                side, 0x40 vertical flip, 0x80 one side above the other);
 *                AutoCrop, Rotate, EdgeCleanup, Edge, AdjCrop, AO and
 *                BadPixelRemoval as for the crop; OutImage.ImageWidth and
 *                ImageHeight receive the merged size (in: the fixed size
 *                with AutoCrop bit 2)
 * Return: 0 with status 0 (or -1024: nothing to merge); all three buffers
 *   NULL reset the merge and return 0; -4003 / -1013 no pNi, -4002 / -1007
 *   a region offset or a ScanType other than 2, -4007 / -1018 a missing
 *   buffer or rows shorter than their pixels (BytesPerLine), -4003 /
 *   -1006 bilevel, -4003 / -1015 Merge2Side bit 0 clear, -4003 / -1007
 *   a caller's own output buffer; -4004 / -1011 for an exception in the
 *   merge (-4001 / -1012 when memory ran out); the merge's own codes
 *   otherwise. A failed call resets the merge.
 */
LUMIVEX_API long Merge2Side(void *pSrc, void **pDes, pLNIDATA pNi, void *pSrc2, long *pStatus);

/*
 * One document found by the angle-only detection (48 bytes, little-endian):
 * its number, the deskewed size, the source position of its top-left
 * corner and its skew angle in 1/128 degree.
 */
typedef struct AngleDetectEntry {
    int64_t index;
    int64_t width;
    int64_t height;
    int64_t x;
    int64_t y;
    int64_t angle;
} AngleDetectEntry;

/*
 * DeskewCropOnlyDetectAngle      the sheet-fed page's document into the first
 *                                entry of the caller's list at *pDes
 *                                (*plMaxPagesBufferIn entries); status 1,
 *                                or -1023 when the page holds two
 *                                documents, backing across it between
 *                                them (the entry then spans both), or
 *                                -1024 when no document, or none large
 *                                enough to be one, is found (the list
 *                                left as it was)
 * DeskewCropOnlyDetectAngle_MB   the same for a page given as bands
 * A flatbed page (ScanType 0) lists every document found (size, position
 * and angle); the status is their number, or -1023 when the list has
 * no room for them all or two documents lying in line may be listed as
 * one entry (the list holds what was found); a page of four-byte pixels gives the list of its
 * three-byte twin (see DeskewCrop). The bands of a flatbed page are
 * checked before any work: a band without image or lines, or bands that
 * do not hold the region's lines from InImage.y on, give -4007 / -1018;
 * the multi-document crop takes a band list of two bands or more, and a
 * flatbed page whose region lies in a single band is refused with
 * -4002 / -1014 (DeskewCropOnlyDetectAngle takes it as one buffer).
 * The lid is read as for DeskewCrop, and one declared at 151 to 215 is
 * gray too; a lid declared lighter than 215 is refused with -4002 / -1014
 * (white paper would read as the lid). A page on which no document is
 * found (nor the lid's level) answers 0 with status -1024 and leaves the
 * list as it was; a document that fills the page is listed as the page.
 */
LUMIVEX_API long DeskewCropOnlyDetectAngle(void *pSrc, void **pDes, pLNIDATA pNi, long *plMaxPagesBufferIn,
                                           long *pStatus);
LUMIVEX_API long DeskewCropOnlyDetectAngle_MB(long lBandCount, pLMULTIBANDIMAGE pBands, void **pDes, pLNIDATA pNi,
                                              long *plMaxPagesBufferIn, long *pStatus);

/*
 * EdgeCleanup
 *   pSrc      a cropped page; the region InImage.x, y, Pixel x Line is
 *             cleaned
 *   pDes      address of the output: a NULL output is allocated (free it
 *             with FreeMemory), a block of this library is replaced by
 *             one of the output's size (and released); rows are
 *             (ImageWidth x bits + 7) / 8 bytes; a buffer of the caller's
 *             own is refused (-4003 / -1007)
 *   reserved  not used
 * OutImage.EdgeCleanup chooses the steps, run in this order, each on the
 * output of the one before: bit 2 cuts an ID card to its size (a duplex
 * rear side takes the size of its front), bit 1 erodes dark
 * borders (with bit 7: torn edges), bit 4 fills rounded and bit 5 cut
 * corners with the background colour (bit 1 clear), bit 0 paints the
 * OutImage.Edge margins; bit 6 takes the fill colour from the document.
 * 24- and 32-bit pages are written in the layout OutImage.OutMode asks
 * for (4 R G B, 8 R G B X, 16 X R G B).
 * Return: 0 with status 0 (-1024 when a step left the page as it was);
 *   -4003 for a NULL pNi or pStatus (nothing written), for a JPEG mode
 *   (-1014) or steps a black-and-white page does not support (-1006);
 *   -4007 with -1018 for a NULL pSrc or pDes; a step's own failure.
 *   OutImage.ImageWidth/ImageHeight receive the output size; with no step
 *   to run nothing is written.
 */
LUMIVEX_API long EdgeCleanup(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus);

/*
 * DoFilter
 *   pSrc      the page; the region InImage.x, y, Pixel x Line is filtered
 *   pDes      address of the output: a NULL output is allocated (free it
 *             with FreeMemory), a block of this library is grown to Line
 *             x the source's stride (the larger of BytesPerLine and the
 *             packed row); an output equal to pSrc or the region's first
 *             byte filters in place; a buffer of the caller's own is
 *             refused (-4003 / -1007)
 *   pNi       OutImage.Filter: 1 blur, 2 sharpen, 3 unsharp mask, any
 *             other value filters nothing; OutImage.Mask the strength
 *             (capped at 15); InImage.XRes/YRes choose the kernel size
 *   reserved  not used
 * Return: 0, or a result code with the status in *pStatus
 * Notes
 *   1. 8, 24 and 32 bits per pixel; colour pages of ScanMode 4, 8 and 16
 *      are filtered on luma only, other colour modes channel by channel.
 *   2. Sets OutImage.ImageWidth/ImageHeight to the region's size.
 */
LUMIVEX_API long DoFilter(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus);

/*
 * BackgroundProcess
 *   pSrc      gray or colour page (8, 24 or 32 bits); the region
 *             InImage.x, y, Pixel x Line is processed
 *   pDes      address of the output: a NULL output is allocated with the
 *             source's stride (free it with FreeMemory), a block of this
 *             library is grown to Line x stride bytes; an output equal to
 *             pSrc or the region's first byte works in place; a buffer of
 *             the caller's own is refused (-4003 / -1007)
 *   pNi       OutImage.BackgroundSmooth: 0x04 colour correction, 0x30
 *             document type (0x10 text, 0x20 photo, 0x30 mixed, 0 auto),
 *             0xC2 the kind: 0x40 the paper's colour group to the fill
 *             colour, 0xC0 every background colour to the fill colour,
 *             0xC2 every background colour to the page's own paper colour
 *             (the fill colour is not used), others plain (smoothing; with
 *             OutImage.Mask 0 or 1 as 0xC2); 0x01 hatch removal in the
 *             plain kind; OutImage.Mask the sensitivity; the fill colour
 *             is OutImage.Gray.BackgroundColor (8 bits) or
 *             OutImage.Color.BackgroundColorR/G/B
 *   reserved  not used
 * Return: 0 (status -1024 when the page is under one inch: an unchanged
 *   copy), or a result code with the status in *pStatus
 * Notes
 *   1. Marks 60 or more levels darker than the paper (a pencil note as
 *      much as text) keep their scanned values in every kind; gray and
 *      colour pages are judged on the same luminance.
 *   2. Light shading (40 to 55 levels darker than the paper) goes or stays
 *      by whether it lies in the paper's lightness box or forms a colour
 *      of its own; near those edges, and near the smallest colour area
 *      (0.88 square inch), a page and its gray copy can be decided apart.
 */
LUMIVEX_API long BackgroundProcess(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus);

/*
 * DocumentType
 *   pSrc      gray or colour page; the region inside OutImage.Edge's
 *             margins is classified
 *   pNi       Model names the settings section of DTTESSALYPhotoThreshold
 *             (read once per process) for the brand classifier
 * Return: 0 with the status -1041 text, -1042 photo, -1043 mixed (also a
 *   card-size region), 0 plain; or a result code with its status
 */
LUMIVEX_API long DocumentType(void *pSrc, void *reserved1, pLNIDATA pNi, void *reserved2, long *pStatus);

/*
 * GrayQuality
 *   pSrc      8-bit gray or 24-bit colour page (InImage.ScanMode above 1);
 *             the region InImage.x, y, Pixel x Line is rendered
 *   pDes      address of the 8-bit output, Pixel bytes per row: NULL has
 *             the library allocate it, a buffer of AllocateMemory is grown
 *             to Pixel x Line when smaller; free it with FreeMemory
 *   pNi       OutImage.Gray.Mode: 0 document rendering (highlight and
 *             shadow from the histogram; AutoPercent of the Model's section
 *             in Lumivex.ini sets the quota, 100 = 1 %), 1 photo
 *             enhancement, other values a plain conversion;
 *             OutImage.Gray.ColorFilter (0 luminance, 1 red, 2 green, 3
 *             blue), OutImage.Gray.BackgroundLevel (highlight cap, 0: 230)
 *   reserved  address of a 64-bit value; 51 switches automatic contrast on
 *             in document mode
 * Return: 0, or a result code with the status in *pStatus
 * Notes
 *   1. Sets OutImage.ImageWidth/ImageHeight; photo mode leaves only the
 *      low 7 bits of InImage.ScanMode.
 */
LUMIVEX_API long GrayQuality(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus);

/* AutoContrast: GrayQuality with automatic contrast on. */
LUMIVEX_API long AutoContrast(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus);

/*
 * AutoColorDetection
 *   pSrc      24-bit colour page (red, green, blue; InImage.ScanMode 4 or
 *             more), rows of InImage.BytesPerLine bytes
 *   pDes      NULL, or the address of the output: a buffer of the
 *             library's allocator is grown as needed (free it with
 *             FreeMemory); a NULL output asks for the decision only
 *   pNi       OutImage.ACThreshold the colour threshold (1-99, else the
 *             model's); OutImage.OutMode 0x4000 judges against a coloured
 *             paper, 0x2 gray output, 0x1 black-and-white output
 *             (OutImage.BW: Mode 0 fixed BWThreshold, else the dynamic
 *             threshold; Compression 1 G4 TIFF, 2 raw G4; BytesPerLine 0
 *             is taken as (Pixel + 7) / 8)
 *   reserved  not used
 * Return: 0 with status -1002 (colour page: the output holds a copy of
 *   the source) or -1001 (not colour: the output, when given, holds the
 *   rendering, OutImage.ImageWidth the page's width, bilevel rows padded
 *   white); -4005 with -1012 when memory runs out, with -1011 when the
 *   bilevel rendering failed, with the gray rendering's own status when
 *   it failed; or a refusal (-4003 with -1004 for a gray page, -1008 for
 *   another depth)
 */
LUMIVEX_API long AutoColorDetection(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus);

/*
 * MultiStream
 *   pSrc      8-bit gray or 24-bit colour page (InImage.ScanMode above 1),
 *             rows of InImage.BytesPerLine bytes
 *   pNi       OutImage.OutMode 0x2 a gray image of a colour page
 *             (OutImage.Gray.Mode 0 document, 1 photo, else a plain
 *             conversion by Gray.ColorFilter), 0x1 a black-and-white image
 *             (OutImage.BW: Mode 0 fixed BWThreshold, else the dynamic
 *             threshold; Compression 1 G4 TIFF, 2 raw G4, colour pages
 *             only; BytesPerLine 0 is taken as (Pixel + 7) / 8 and stored)
 * Return: 0 with the number of images queued in *pStatus (a gray page
 *   gives its black-and-white image); they replace any still waiting and
 *   are handed out by GetMultipleImage, the gray one first. -4001 with
 *   -1012, or a failed rendering's result with -1011 (images made before
 *   it stay queued); refusals -4003 with -1009 (black-and-white source)
 *   or -1008 (another depth), -4007 with -1018 (no source)
 */
LUMIVEX_API long MultiStream(void *pSrc, void *reserved1, pLNIDATA pNi, void *reserved2, long *pStatus);

/*
 * GetMultipleImage
 *   pSrc      not used
 *   pDes      address of the output: a buffer of the library's allocator
 *             is grown (NULL: allocated) to hold the image; free it with
 *             FreeMemory
 *   pNi       OutImage.OutMode: 1 the next black-and-white image, 2 the
 *             next gray one, 0 the next of any kind (OutMode is then set
 *             to its kind); receives OutImage.ImageWidth/ImageHeight
 *   pDocInfo  receives the skew angle of a document of the multi-document
 *             crop (may be NULL)
 * Return: 0 with the number of images still waiting in *pStatus; -4003
 *   with -1009 when none of the kind asked for waits (the others stay);
 *   -4005 with -1009 and *pDes NULL when nothing waits; -4001 with -1012
 *   when the output cannot be had (the image stays queued)
 */
LUMIVEX_API long GetMultipleImage(void *pSrc, void **pDes, pLNIDATA pNi, pLDOCUMENTINFO pDocInfo, long *pStatus);

/*
 * AdvColorDrop
 *   pSrc      24-bit colour page (InImage.ScanMode 4 or above, the whole
 *             byte); the region InImage.x, y, Pixel x Line
 *   pDes      address of the output: NULL has the library allocate it,
 *             a block of this library is grown to it when smaller (free
 *             it with FreeMemory): gray Pixel x Line,
 *             or bilevel BW.BytesPerLine x Line (BytesPerLine set from the
 *             width when 0)
 *   pNi       OutImage.OutMode 2 gray, 1 bilevel; the settings of that
 *             kind: AdvDrop (1 drop, else a plain conversion), ColorFilter
 *             (0 none, 1 red, 2 green, 3 blue: the channel exceeding both
 *             others by DropThreshold; 4 the custom colour
 *             RDropValue/GDropValue/BDropValue within DropTolerance
 *             degrees of hue); gray: BackgroundLevel (paper from this level
 *             on; 0: 230), BackgroundColor (dropped custom colour), Mode
 *             (0 document rendering, 1 photo enhancement afterwards);
 *             bilevel: Mode (1 dynamic threshold, else BWThreshold),
 *             Compression (1 TIFF G4, 2 raw G4)
 * Return: 0, or a result code with the status in *pStatus
 */
LUMIVEX_API long AdvColorDrop(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus);

/*
 * DropColor, CustomColorStructure: the list of colours of AdvColorDrop3,
 * byte-packed like the image records. Entries lie 69 bytes apart.
 */
#pragma pack(push, 1)
typedef struct DropColor {
    uint8_t Drop_R, Drop_G, Drop_B; /* all 0: an empty entry */
    uint8_t Tolerance;              /* 0.54 degree of hue and 0.5 % of value per unit */
    uint8_t BackgroundLevel;        /* gray of a dropped pixel; paper level of the rest */
    uint8_t Reserved[64];           /* not read by the library */
} DropColor, *pLDropColor;

typedef struct CustomColorStructure {
    pLDropColor DropColor; /* entry array */
    uint8_t DropNum;       /* entries in use, 1 to 3 (0: none) */
} CustomColorStructure, *pLCustomColorStructure;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(DropColor) == 69, "DropColor is 69 bytes");
static_assert(sizeof(CustomColorStructure) == 9, "CustomColorStructure is 9 bytes");
#else
_Static_assert(sizeof(DropColor) == 69, "DropColor is 69 bytes");
_Static_assert(sizeof(CustomColorStructure) == 9, "CustomColorStructure is 9 bytes");
#endif

/*
 * AdvColorDrop3
 *   pSrc      24- or 32-bit colour page (InImage.ScanMode 4 or above;
 *             32 bits: colour in bytes 1 to 3 with ScanMode bit 0x10)
 *   pDes      as AdvColorDrop
 *   pNi       as AdvColorDrop; OutMode must be exactly 1 or 2. By the
 *             dropout byte (AdvDrop) and ColorFilter of that kind:
 *             filter 0, or AdvDrop 1 with filters 1 to 3: the colour the
 *             request names, as AdvColorDrop; filter 4 with AdvDrop not 0:
 *             the colours of pCustom; AdvDrop 0x41 (fast) or 0x81
 *             (quality) with filters 1, 2, 3 or 5: the automatic dropout
 *             of AdvColorDrop2 at the scan's resolution; AdvDrop 0 with a
 *             filter, and other dropout bytes, are refused with -4002 and
 *             status -1014
 *   pCustom   up to three colours (DropNum above 3: -4003 with -1007;
 *             NULL: -4003 with -1013), each dropped within its window of
 *             Tolerance x 0.54 degree of hue and a value window, written
 *             as its BackgroundLevel in gray output and as paper in
 *             bilevel output; the lightest result of the colours wins.
 *             Empty entries (red, green and blue 0) are removed from the
 *             caller's array and DropNum is lowered
 * Return: 0, or a result code with the status in *pStatus
 */
LUMIVEX_API long AdvColorDrop3(void *pSrc, void **pDes, pLNIDATA pNi, pLCustomColorStructure pCustom, long *pStatus);

/*
 * AdvColorKeep
 *   As AdvColorDrop, but keeps the colour (and dark neutral marks) and
 *   turns every other colour into paper; a primary colour filter is
 *   rewritten in the caller's record as the custom colour of that primary
 *   with a tolerance of 20 degrees. No Group 4 step; the gray page is not
 *   rendered afterwards.
 */
LUMIVEX_API long AdvColorKeep(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus);

/*
 * AdvColorDrop2
 *   pSrc        24-bit (ScanMode 4) or 32-bit (ScanMode 8 or 16) colour
 *               page, the region InImage.x, y, Pixel x Line
 *   pDes        address of the output: NULL has the automatic dropout
 *               allocate it (free it with FreeMemory); a buffer of
 *               AllocateMemory is grown to gray Pixel x Line or bilevel
 *               rows of (Pixel + 7) / 8 bytes
 *   colourList  R, G, B triples ended by 255, 255, 255 (custom colours)
 *   pNi         OutImage.OutMode 1 bilevel or 2 gray; of that kind:
 *               ColorFilter 0, or AdvDrop 1 with a filter other than 4:
 *               the dropout of AdvColorDrop; AdvDrop 0 with a filter:
 *               refused; filter 4: the first colour of the list; other
 *               filters (1 red, 2 green, 3 blue, 5 automatic) with AdvDrop
 *               0x41 (fast) or 0x81 (quality): the automatic dropout, whose
 *               DropThreshold (at most 20) sets how much is dropped;
 *               bilevel Compression 1 (TIFF G4) or 2 (raw G4)
 * Scans finer than 300 dpi in both directions are dropped at 300 dpi and
 * brought back to their size.
 * Return: 0, or a result code with the status in *pStatus
 */
LUMIVEX_API long AdvColorDrop2(void *pSrc, void **pDes, pLNIDATA pNi, void *colourList, long *pStatus);

/*
 * AdvColorDrop2_IR
 *   As AdvColorDrop2 at the scan's resolution, with pIRSrc the infrared
 *   plane of the region (one byte a pixel, Pixel x Line, rows without gaps;
 *   or NULL). Its levels above the plane's threshold (128, or higher by its
 *   histogram) count as backing: the plane is expected to show the
 *   document dark (BlankPageDetectionIR expects the opposite plane); the
 *   automatic dropout then takes the paper colour from the document's
 *   columns only. AdvDrop 1 runs the dropout of AdvColorDrop whatever the
 *   filter.
 */
LUMIVEX_API long AdvColorDrop2_IR(void *pSrc, void *pIRSrc, void **pDes, pLNIDATA pNi, void *colourList, void *reserved,
                                  long *pStatus);

/*
 * lThreshold
 *   pSrc     8-bit gray or 24/32-bit colour page (InImage.ScanMode with a
 *            gray or colour bit)
 *   pDes     address of the 1-bit output: NULL has the library allocate
 *            it, a buffer of FreeMemory/AllocateMemory is grown to
 *            OutImage.BW.BytesPerLine x Line when smaller; free it with
 *            FreeMemory
 *   pNi      OutImage.BW.DyThreshold (0: product default) and
 *            OutImage.BW.BytesPerLine (0: (Pixel + 7) / 8) are filled in;
 *            the output size comes back in OutImage.ImageWidth (the page's
 *            width, or 8 x BytesPerLine when the caller's rows are shorter)
 *            and ImageHeight; a G4 stream (BW.Compression 1 or 2) is coded
 *            at that width
 *   reserved not used
 * Return: 0; -4003 with -1006 for a bilevel or empty ScanMode, with -1008
 *   for one without gray or colour bits; -4005 with -1007 for a page
 *   narrower or shorter than 8 pixels below 200 dpi, 12 to 249, 16 to 349,
 *   18 to 449 and 20 from 450 dpi (both modes); -4002, -4001 and -4007 as
 *   the common checks and the engine give them
 * Notes
 *   1. Each block of the page is thresholded by a rule chosen from the
 *      edges around it; 1 bits are white, and so are the bits of a row
 *      past the page's width.
 *   2. A page with nothing apart from its paper (no edge in mode 0, no
 *      pixel outside the paper's band in mode 10) is cut at 128 as it was
 *      scanned, in both modes.
 */
LUMIVEX_API long lThreshold(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus);

/*
 * AutoResolution
 *   pSrc     a 300-dpi page (InImage.XRes 300), 8 or 24 bits
 *   pDes     address of the output: NULL has the library allocate it, a
 *            buffer of the library is grown when smaller; free it with
 *            FreeMemory
 *   pNi      OutImage.OutMode chooses the output: 1 bilevel (threshold
 *            128, lines of (width + 7) / 8 bytes, BW.BytesPerLine set),
 *            2 gray, 4 colour; the size comes back in ImageWidth/Height
 *   pStatus  receives the resolution chosen: 200 for pages of 157 mm and
 *            more, else 300
 * Return: 0; -4002 with status -1014 for another resolution; -4002 for a
 *   conversion it does not make (a gray page asked for in colour comes back
 *   unchanged at 300 dpi); -4001 when memory runs out
 */
LUMIVEX_API long AutoResolution(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus);
/* Finds which way up the page is (status -1019, -1020, -1021, -1022, or
 * -1024 when unknown) and turns it upright into *pDes (Rotate 6: finds
 * only): into a new buffer when *pDes is NULL, in place when *pDes is
 * pSrc; a buffer of the caller's own is refused with -4003/-1007.
 * -4003/-1013 without pNi, -4003/-1007 for an empty page or a region
 * past its rows, -4007/-1018 without a source or with rows shorter than
 * the region. A 1-bit page turned a quarter in place needs (Line + 7) / 8
 * bytes a row: a block of this library is grown, a caller's own too
 * small gives -4001. */
LUMIVEX_API long AutoOrientation(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus);

/*
 * PatchCode
 *   pSrc          the page to read (InImage: region x, y, Pixel, Line;
 *                 BitsPerPixel 1, 8, 24 or 32; ScanMode 4, 8 or 16 give
 *                 the colour byte orders R G B, R G B X, X R G B); NULL
 *                 when creating
 *   pDes          creating: where the sheet is stored (NULL: allocated,
 *                 release with FreeMemory; a block of this library is
 *                 grown to the sheet; a buffer of the caller's own is
 *                 refused with -4003 / -1007); InImage gives its size,
 *                 depth and resolution
 *   plCreateType  NULL, or a 64-bit type: -1025..-1034 (Patch 1..10) and
 *                 -1044..-1049 (Kodak Patch 1, 2, 3, 4, T, 6) draw that
 *                 sheet, any other value reads
 * Return: 0; reading stores the type found in the status (0: none,
 *   -1024: the page is under one inch or too narrow to read); creating
 *   stores 0 (-1024: a sheet under 3.45 inches, left undrawn) and sets
 *   OutImage.ImageWidth/ImageHeight (and BW.BytesPerLine for 1 bit).
 *   -4003 / -1013 pNi NULL; -4007 / -1018 no pDes to create into or no
 *   pSrc to read, or a BytesPerLine shorter than the region's rows;
 *   -4002 / -1006 another depth
 * Notes
 *   1. A sheet carries its bars at the top and, mirrored, at the bottom.
 *      The reader reads them down the top half of the page and up the
 *      bottom half, and takes a type only where both copies give it: a
 *      sheet with one copy torn, smudged or cut off (or a page with the
 *      bars at one end only) reads 0.
 */
LUMIVEX_API long PatchCode(void *pSrc, void **pDes, pLNIDATA pNi, int64_t *plCreateType, long *pStatus);

/*
 * BarcodeDetection
 *   pSrc      the page: InImage.Pixel x Line, rows BytesPerLine apart, 1, 8
 *             or 24 bits (R, G, B); the region offset x, y is not applied
 *   ppResult  the caller's list pointer (NULL or a list of an earlier
 *             call whose texts the caller has freed): grown to the
 *             barcodes found; FreeMemory each text, then the list
 *   pRegion   where to look and which symbology (recognition.h)
 *   pStatus   required
 * Return: 0 with status 0 (the list is left as it was when nothing is
 *   found or no decoder is present); -4007 / -1018 pSrc or ppResult NULL;
 *   -4003 / -1013 pNi or pRegion NULL; -4003 / -1007 a region larger than
 *   the page or rows shorter than the page; -4003 pStatus NULL; -4001 /
 *   -1012 low memory
 * Notes
 *   1. The decoder is libzbar ("libzbar.so.0"), loaded at the first call
 *      when it is installed.
 */
LUMIVEX_API long BarcodeDetection(void *pSrc, BarcodeResult **ppResult, pLNIDATA pNi, BarcodeRegion *pRegion,
                                  long *pStatus);

/*
 * OMRAutoDetection
 *   pSrc      an 8-bit gray or 24-bit (R, G, B) page; bytes per pixel are
 *             BytesPerLine / Pixel
 *   pOMRInfo  the caller's record, every pointer NULL, mode set
 *             (recognition.h); its arrays are the caller's (FreeMemory)
 *   pStatus   required
 * Return: 0; -4007 / -1018 pSrc NULL; -4003 / -1013 pNi or pOMRInfo NULL;
 *   -4003 / -1006 a bilevel ScanMode, -1008 one without the bits 0x1E,
 *   -1007 a page under 2 x 2; -4002 with status -4003 when BytesPerLine <
 *   Pixel; -4002 with status 0 when no solid box is found; -4001 / -1012
 */
LUMIVEX_API long OMRAutoDetection(void *pSrc, void *pDes, pLNIDATA pNi, OMRRESULT *pOMRInfo, void *reserved,
                                  long *pStatus);

/*
 * OMRCorrection
 *   pSrc           the scanned form page (as for OMRAutoDetection)
 *   pDes           receives the corrected page (FreeMemory): the
 *                  template's full size, gray or R, G, B; pixels no cell
 *                  reaches are white; NULL or a block of this library on
 *                  entry (a buffer of the caller's own: -4003 / -1007).
 *                  A block of this library is grown and reused (pSrc
 *                  itself is left alone and a new block given); the
 *                  output is made only once the marks match the
 *                  template, and a failure leaves *pDes as it was
 *   pTemplatePath  the form's JSON template file
 * Return: 0; the checks of OMRAutoDetection (-4007 / -1018 also for pDes
 *   NULL); -4008 / -1040 no template file; -1 (status 0) a template
 *   format error, also a template without a page size or without its
 *   four corner sort points, or with a sort point off its page; -4002 /
 *   -1024 template corners sharing a side; -4003 / -1007 a template page
 *   larger than the largest image (2 GiB); -4005 / -1009 a page whose
 *   marks do not match the template: fewer than two marks, corner marks
 *   not placed as the template's corners are (a corner mark missing or
 *   not found), or fewer than half of the other sort points found;
 *   -4001 / -1012. OutImage.OutMode is 2 (8 bits or fewer) or 4, also on
 *   failure; ImageWidth/ImageHeight the corrected page's size
 */
LUMIVEX_API long OMRCorrection(void *pSrc, void **pDes, pLNIDATA pNi, const char *pTemplatePath, long *pStatus);

/*
 * MachineReadableDetection
 *   pSrc      an 8-bit gray (ScanMode 2) or 24-bit colour (ScanMode 4) page
 *             of Pixel x Line at XRes; padded rows (BytesPerLine) are packed
 *             before reading
 *   pDes      the caller's record (recognition.h): cleared here without
 *             releasing what it held, so release it between reads with
 *             MachineReadableDetectionFreeMemory
 *   reserved  not used
 * Return: 0 / status 0; -4003 with -1013 (pNi NULL, status set when given),
 *   nothing stored without pStatus; -4007 / -1018 pSrc or pDes NULL;
 *   -4003 / -1006 ScanMode 0 or 1; -4003 / -1008 BitsPerPixel not 8 or 24
 *   (or 8 on a ScanMode 4 page); -4003 / -1007 BytesPerLine shorter than
 *   a row; the reader's code with status -1015: -4005 the zone model
 *   "MRDAllDatabase" beside the library missing or bad, -4002 no zone
 *   found or no form, -4001 memory
 * Notes
 *   1. The model is loaded from the library's own folder on first use;
 *      reads take turns. It was made from OCR-B, the face zones are
 *      printed in, and ten other monospaced faces: in faces it was not
 *      made from, more fields come from the search (4) or stay unread.
 *   2. Forms read: passports (P, two lines of 44), visas (V, two lines of
 *      44 or of 36) and identity cards (I, A or C, three lines of 30).
 *      Two-line cards of 36 (TD2, "I<...") are not read (-4002). A card's
 *      third line is looked for only on an image that scales to under
 *      750 x 500 pixels at 200 dpi (or under 500 x 750): a card with more
 *      than about 5 mm of bed around it is not read (-4002); crop it
 *      first.
 *   3. A zone is read only when each line the reader finds holds all of
 *      its text: a line cut short (fillers of a face whose glyphs touch
 *      run into one box) would count as another form's (-4002).
 *   4. A field read as printed passed its rule: a country code of the
 *      list; a check digit, with at most one character in doubt and, for
 *      the dates, a date (YYMMDD, fillers for a part not known). A
 *      character is in doubt when the networks disagree on it, or when
 *      they keep 5 % of their belief for another character the check
 *      digit counts alike (G and 6, U and 0, C and 2): the check digit
 *      cannot settle that doubt. A field that fails gets the candidate
 *      search's readings instead: the printed reading with at most one
 *      character changed to another the reader took for possible, each
 *      passing the rule; pDes->searched has the field's MRD_SEARCHED_*
 *      bit set (recognition.h), and a field without any is empty (count
 *      0). On a passport or a card whose composite check digit matches
 *      no combination of the readings it covers (a card's covers line 1
 *      from the document number on and line 2), the fields it covers
 *      carry their bits as well, those read as printed included.
 */
LUMIVEX_API long MachineReadableDetection(void *pSrc, MRDRESULT *pDes, pLNIDATA pNi, void *reserved, long *pStatus);
/* Releases the record's three buffers and clears it; 0. Twice is harmless. */
LUMIVEX_API long MachineReadableDetectionFreeMemory(MRDRESULT *pDes);

/*
 * TaiwanIDCard
 *   pSrc1, pSrc2  the card's two scanned sides (either may be NULL)
 *   pDes1, pDes2  where each side's cropped image is stored: each given
 *                 source needs its own; NULL pointers are allocated
 *                 (release with FreeMemory)
 *   pNi           as for DeskewCrop (the crop with the ID-card edge step);
 *                 InImage.ScanType 2 crops both sides, 1 or 3 one side;
 *                 OutImage.OutMode/ImageWidth/ImageHeight come back from
 *                 the last crop
 * Return: 0 with status -1038 (front) or -1039 (rear) after a one-side
 *   crop that recognised the side, 0 with status 0 after a two-side crop;
 *   -4007 / -1018 for a missing source or output pointer; -4003 / -1013
 *   for pNi NULL or two sides in a one-side scan; -4002 / -1014 for
 *   ScanType 0; -4002 / -1007 for ScanMode bit 7, Merge2Side bit 0 or
 *   AutoCrop bit 7; a failing crop's result and status
 * Notes
 *   1. When the first side is the front, the rear is cropped first so
 *      that it sets the card's size, then the front.
 *   2. Outputs this call allocated are released (pointers NULL) when the
 *      call fails or the crop is empty.
 */
LUMIVEX_API long TaiwanIDCard(void *pSrc1, void *pSrc2, void **pDes1, void **pDes2, pLNIDATA pNi, void *unused,
                              long *pStatus);

/*
 * DetectChinaIDCard
 *   pSrc   packed rows (BytesPerLine is not used) of InImage.Pixel x Line:
 *          ScanMode 2 gray or 4 colour
 *   pDes, unused, pStatus  not used; the status is never written
 * Return: 1 either side of a China identity card, upright or upside down;
 *   0 not one; -4003 pSrc or pNi NULL; -4002 another ScanMode; -4001 low
 *   memory; or the resampler's failure code
 */
LUMIVEX_API long DetectChinaIDCard(void *pSrc, void *pDes, pLNIDATA pNi, void *unused, long *pStatus);

/*
 * PunchHoleRemoval, PunchHoleDetection, PunchHoleRepair
 *   pSrc      packed rows of InImage.Pixel x Line from the first byte (the
 *             region offsets are not applied): ScanMode 2 with
 *             BitsPerPixel 8, or ScanMode 4 with BitsPerPixel 24
 *   pDes      Removal, Repair: the repaired copy; *pDes NULL receives a
 *             new image (release with FreeMemory), a block of this library
 *             is grown to Pixel x Line x bytes per pixel, pSrc itself is
 *             repaired in place; a buffer of the caller's own is refused
 *             (-4003 / -1007). Detection: must not be NULL, not written
 *   reserved  not used
 *   pBoxes    Detection fills the record (punchhole.h) with four new lists;
 *             Repair fills the holes it lists and, having succeeded,
 *             releases its lists (the pointers are left as they were: fill
 *             the record again before the next repair)
 *   The holes are filled from the paper around them; the fill colour is
 *   InImage.BackgroundColor, or at 255 the model's PHRBackgroundColorR/G/B
 *   settings (255 when missing), the colour the backing shows through a
 *   hole.
 * Return: 0 / status 0; -4003 with nothing stored for pStatus NULL;
 *   -4003 / -1013 pNi NULL; -4007 / -1018 pSrc, pDes or pBoxes NULL;
 *   -4003 / -1006 ScanMode 0 or 1; -4003 / -1008 BitsPerPixel not 8 or 24
 *   or not the depth of ScanMode; -4003 / -1007 Pixel, Line or XRes 0,
 *   BytesPerLine shorter than a row or a record no buffer could back;
 *   -4002 / -1014 Removal and Detection at an XRes below 50 (the page is
 *   looked at enlarged to 200 dpi: below 50 dpi that copy would be more
 *   than 16 times the page and show no hole the page could); the family's
 *   code with status -1015: -4001 low memory or a list of Repair's record
 *   holding more than 384 entries, -4003 ScanMode 8 or 16, -4005 a NULL
 *   list in Repair's record
 * Notes
 *   1. Out.ImageWidth/ImageHeight become Pixel and Line after a removal
 *      or a repair. A hole is repaired in a work area of 30 mm a side at
 *      XRes, never larger than the page.
 *   2. Holes are looked for within 19 mm of the page's edges, as closed
 *      shapes 2.5 to 15 mm across. Square holes are found only in rows of
 *      more than four along 70 % of an edge (binder punches): a square
 *      hole of a two- or four-hole punch stays, with status 0 (on a white
 *      backing, where its shadow rounds it, it may be filled as a round
 *      hole), as does a hole cut by the page's edge or one that touches
 *      print as dark as the backing (the two make one shape).
 */
LUMIVEX_API long PunchHoleRemoval(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus);
LUMIVEX_API long PunchHoleDetection(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus,
                                    PUNCHHOLEINFO *pBoxes);
LUMIVEX_API long PunchHoleRepair(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus,
                                 PUNCHHOLEINFO *pBoxes);

/*
 * BookScanCorrection
 *   pSrc      an open book scanned face down: ScanMode 2 gray or 4 colour
 *             (8 or 24 bits), InImage.XRes its resolution
 *   pDes      address of the output: NULL is allocated (free it with
 *             FreeMemory), pSrc itself corrects in place, a block of this
 *             library is grown; a buffer of the caller's own is refused
 *             (-4003 / -1007); packed rows of the source's mode, the
 *             source's size
 *   reserved  not used
 * Return: 0 with status 0 (also for a page without a binding line, which
 *   is copied unchanged); -4003 for pStatus NULL (nothing written), pNi
 *   NULL (-1013), a bilevel ScanMode (-1006) or a depth other than 8 or
 *   24 (-1008); -4007 / -1018 for pSrc or pDes NULL; the engine's failure
 *   with status -1015 (-4001 low memory, -4003 ScanMode 3)
 * Notes
 *   1. The binding line is found at 100 dpi; the shadow along it is lifted
 *      to the level of the paper beside it. Sets OutImage.ImageWidth and
 *      ImageHeight to the source's size.
 */
LUMIVEX_API long BookScanCorrection(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus);

/*
 * ColorRegistration
 *   pSrc      colour page (ScanMode 4 or above) of R G B pixels, rows
 *             InImage.BytesPerLine apart (at least 3 x Pixel)
 *   pDes      address of the output: NULL has a new buffer stored there
 *             (free it with FreeMemory), a block of this library is grown
 *             to BytesPerLine x Line bytes, pSrc itself receives the
 *             result in place; same layout as pSrc
 *   reserved  not used
 * Return: 0 with status 0; -4003 for pStatus NULL (nothing written), pNi
 *   NULL or a record whose rows cannot hold its pixels (-1007), ScanMode
 *   below 4 (-1004), a buffer of the caller's own in *pDes (-1007);
 *   -4007 / -1018 for pSrc or pDes NULL; -4001 / -1012 low memory
 * Notes
 *   1. Coloured fringes along dark text and lines become gray; real
 *      colour and the two outermost rows and columns are kept. Sets
 *      OutImage.ImageWidth and ImageHeight to Pixel and Line.
 */
LUMIVEX_API long ColorRegistration(void *pSrc, void **pDes, pLNIDATA pNi, void *reserved, long *pStatus);

/*
 * ImageMagnification
 *   pSrc      packed rows of InImage.Pixel x Line: ScanMode 2 with 8 bits
 *             or ScanMode 4 with 24 bits
 *   pDes      address of the output pointer, NULL or a block of this
 *             library; receives a new buffer (free it with FreeMemory),
 *             packed rows of OutImage.ImageWidth; a block of this
 *             library it held is released then (pSrc itself is left
 *             alone); on failure it keeps what it held; a buffer of the
 *             caller's own is refused (-4003 / -1007)
 *   pParam    four unsigned 16-bit words: AlgorithmID (1 ADF data, 2
 *             flatbed data, other values copy the page), a word passed
 *             on, Resolution (dpi), ImgSide (logged)
 *   reserved  not used
 * Return: 0 with status 0, also when the page is copied unchanged (no
 *   data for its feed mode and resolution, paper too large); -4003 for
 *   pStatus, pNi (-1013) or pParam NULL; -4007 / -1018 for pSrc or pDes
 *   NULL; -4002 / -1008 for a depth other than 8 or 24 or one that
 *   disagrees with ScanMode; the engine's failure with status -1015
 *   (-4002 another ScanMode, -4001 low memory, -4005 a block that must
 *   drop lines where print stands in every path it could take: note 2)
 * Notes
 *   1. The data sets are read from the library's own folder when the
 *      library is loaded ("FarneIMPD.ini", "FarneIMPDFB.ini" and their
 *      per-resolution files). A set whose standard block size lies more
 *      than a tenth off its blocks, or whose variations are not its block
 *      sizes less that size, is not taken: its pages pass unchanged.
 *   2. The correction moves whole blocks of the chart's grid, laid from
 *      the page's centre, and does not resample them: inner blocks take
 *      the data's standard size, a whole pixel (up to one pixel a block
 *      off the true 24 mm: 0.7 % at 150 dpi, 0.2 % at 600), while the
 *      partial blocks at the edges and the inside of every block keep the
 *      scan's scale. A block larger than the standard size drops columns
 *      or rows near its end, a smaller one repeats some there: lines of
 *      paper, or paths through the paper one pixel a row, never a pixel
 *      that would join two strokes; where every path would take the whole
 *      of a stroke or rule somewhere (rules two pixels apart), the page is
 *      refused (-4005) rather than handed back with it cut out. No line
 *      of print is lost or doubled. The scale left is so at most the
 *      rounding (one pixel a block) plus the scan's own scale over the two
 *      partial blocks (up to 48 mm of the page's extent): on a page scaled
 *      by 3 %, 0.7 % (150 dpi), 0.5 % (200), 0.4 % (300), 0.3 % (400) and
 *      0.2 % (600), plus 0.7 % across an A4 page or 1.4 % across an A6
 *      one; a line lands up to 2.5 mm off. docs/limits.md gives the
 *      figures measured per resolution.
 */
LUMIVEX_API long ImageMagnification(void *pSrc, void **pDes, pLNIDATA pNi, void *pParam, void *reserved, long *pStatus);

/*
 * ImageMagnificationProofread
 *   pSrc      a scanned block chart (24 mm blocks, dark grid lines on
 *             white): packed 8-bit rows of InImage.Pixel x Line
 *   pParam    byte 8 the chart type (1 ADF, 2 flatbed), an unsigned 16-bit
 *             word at byte 11 the resolution (150, 200, 300, 400 or 600)
 *   reserved  not used
 * Return: 0 with status 0; -4003 for pStatus, pNi (-1013) or pParam
 *   NULL, or an empty page (-1007); -4007 / -1018 for pSrc NULL; -4002 /
 *   -1008 for a depth other than 8; the engine's failure with status
 *   -1015: -4002 another chart type, -4001 another resolution, -4008 the
 *   data could not be written
 * Notes
 *   1. The measured data are written to the library's own folder
 *      ("FarneIMPD.ini" or "FarneIMPDFB.ini" and the file of the
 *      resolution) and take effect at the library's next first
 *      initialisation.
 */
LUMIVEX_API long ImageMagnificationProofread(void *pSrc, pLNIDATA pNi, void *pParam, void *reserved, long *pStatus);

#ifdef __cplusplus
}
#endif

#endif /* LUMIVEX_LUMIVEX_H */
