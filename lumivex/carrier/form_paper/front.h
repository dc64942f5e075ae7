/*
 * front.h - the continuous form-paper front: one strip of one side per
 * call, checked and converted for the engine (engine.h), the engine's
 * answer as the library's result and status.
 *
 *   cfpContFormPaper   one strip or flush call
 *   cfpCheckImage      1 while a side holds a document
 *   lv::cfp::FormPaperRun  holds the family's runner flag for its lifetime
 *   (cfpInitialize, cfpTerminate, cfpReset, cfpStop: families/carrier.h)
 *
 * The runner flag is a mutex with a condition and an owner: only the
 * thread that took it releases it (cfpStop from another thread, as the
 * library's initialisation and termination call it, leaves a run alone),
 * and a waiter sleeps on the condition holding no lock.
 *
 * Results and statuses:
 *   0 / 0      the document is complete
 *   0 / -1036  strip accepted, the document goes on
 *   0 / -1024  no page detected: the whole accumulated image returned
 *   -4003 / -1013  bad side or no output pointer
 *   -4003 / -1007  bad size, cut mode, length, overlap or holes
 *   -4002 / -1014  depth or channel order not supported
 *   -4001 / -1012  low memory
 */
#ifndef LUMIVEX_CARRIER_FORM_PAPER_FRONT_H
#define LUMIVEX_CARRIER_FORM_PAPER_FRONT_H

#include <cstdint>

/* One call's arguments (lengths in inches). */
struct CFPRequest {
    long lSide = 0;
    long lDoFinished = 0;
    long lDoCrop = 0;
    long lCutMode = 0; // 0 nominal length, 1 blank gap, 2 cut line
    const uint8_t *pSrc = nullptr;
    void **pDst = nullptr;
    float fPaperLength = 0, fOverlappedT = 0, fOverlappedB = 0;
    long lBitsPerPixel = 8;
    long lChannelSeq = 0, lDstChannelSeq = 0;
    long lWidth = 0, lHeight = 0, lBytesPerLine = 0;
    long lXResolution = 0, lYResolution = 0;
    long lDoSetBackground = 0, lBackgroundLum = 0, lBackgroundLumDiff = 0;
    long lDoDetectHoles = 0, lHolesNum = 0;
};

struct CFPAnswer {
    long lDoGetDstImage = 0;
    long lDstWidth = 0, lDstHeight = 0, lDstBytesPerLine = 0;
};

long cfpContFormPaper(const CFPRequest &req, CFPAnswer *pAnswer, long *pStatus);
int cfpCheckImage(int side);
void cfpRun();

namespace lv::cfp {

class FormPaperRun {
public:
    FormPaperRun() { cfpRun(); }
    ~FormPaperRun();
    FormPaperRun(const FormPaperRun &) = delete;
    FormPaperRun &operator=(const FormPaperRun &) = delete;
};

/* True while some thread holds the runner flag (tests). */
bool formPaperBusy();

} // namespace lv::cfp

#endif /* LUMIVEX_CARRIER_FORM_PAPER_FRONT_H */
