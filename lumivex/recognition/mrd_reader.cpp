// The zone reader's frame: every step on one working record, in order,
// and every image of the run released on every exit.
#include "recognition/mrd_reader.h"

#include <memory>

#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "recognition/mrd_fields.h"
#include "recognition/mrd_form.h"
#include "recognition/mrd_network.h"
#include "recognition/mrd_prepare.h"
#include "recognition/mrd_recognise.h"
#include "recognition/mrd_records.h"
#include "recognition/mrd_result.h"

using namespace lv::recog::mrd;

namespace {

// Runs one zone read from source image to result record. Scaling and preprocessing leave the
// strips in MRDPrepared and the character boxes in the working record; the located lines then get
// their position tables, form detection picks one of three step sets, and those steps fill the
// record that MRDBuildResult turns into the result. The steps meet in that one record, so their
// order is fixed: each relies on what earlier ones stored.
constexpr const char *kSource = "MRDMain";
constexpr uint32_t kLog = 0x80000001;

// Owns the run's images and working record; releases them on every exit.
struct Run {
    std::unique_ptr<MRDWORKDATA> work = std::make_unique<MRDWORKDATA>();
    uint8_t *scaled = nullptr;
    MRDPrepared prepared;
    // make_unique already zeroes the record; this call is still needed for the -1 that marks a
    // line as not located.
    Run() { MRDClearWorkData(work.get()); }
    ~Run()
    {
        FreeMemory(scaled);
        FreeMemory(prepared.bilevelStrip);
        FreeMemory(prepared.grayStrip);
        FreeMemory(prepared.rotatedGray);
        // Must run while work is still alive: the unique_ptr destroys only the record itself, not
        // the box arrays and candidate rows it points to.
        MRDFreeWorkData(work.get());
    }
};

// The box table of a located line; a line longer than any form
// is taken as not located.
bool locate(MRDLine &line)
{
    // The span is limited because table holds kLineRoom entries: first 0 and last 43 pass with 44
    // positions, last 44 is refused.
    if (line.first < 0 || line.last < 0 || line.last < line.first || line.last - line.first >= kLineRoom ||
        line.last >= line.boxCount)
        return false;
    // Entries point into boxes, so that array must stay in place from here on. Entries past the
    // line's end keep the null of clearing, which the recognisers skip.
    for (int32_t k = 0; k <= line.last - line.first; ++k)
        line.table[k] = &line.boxes[line.first + k];
    return true;
}

struct FormSteps {
    int32_t (*recognise)(const uint8_t *, const uint8_t *, int32_t, int32_t, MRDWORKDATA *);
    int32_t (*firstChoice)(MRDWORKDATA *);
    int32_t (*search)(MRDWORKDATA *);
    const char *failure;
};

FormSteps stepsOf(int32_t form)
{
    switch (form) {
    case MRD_FORM_CARD:
        return {MRDIDCRDAction, MRDIDCRFAction, MRDIDCRSFAction, "[%s:%d] MRD C-type transform data fail log is %d.\n"};
    case MRD_FORM_VISA_A:
    case MRD_FORM_VISA_B:
        return {MRDVRDAction, MRDVRFAction, MRDVRSFAction, "[%s:%d] MRD V-type transform data fail log is %d.\n"};
    // Every form code other than the card and the two visas, not just the passport's, takes the
    // passport steps.
    default:
        return {MRDPRDAction, MRDPRFAction, MRDPRSFAction, "[%s:%d] MRD P-type transform data fail log is %d.\n"};
    }
}

} // namespace

bool MRDIsThreeLineSize(int32_t w, int32_t h)
{
    // 700 x 400 and 480 x 700 count as three-line sizes, 700 x 600 does not.
    return w < 750 && (h < 500 || (w < 500 && h < 750));
}

int32_t MRDMachineReadableDetection(const uint8_t *source, int32_t width, int32_t height, int32_t resolution,
                                    int32_t mode, MRDRESULT *result)
{
    MDBG(kLog, "", "", "[%s:%d] Machine Readable Detection start.\n", kSource, __LINE__);
    if (!model().loaded) {
        MDBG(kLog, "", "", "[%s:%d] Database load in failed.\n", kSource, __LINE__);
        return ERR_FAIL;
    }
    Run run;
    MRDWORKDATA *work = run.work.get();
    MDBG(kLog, "", "", "[%s:%d] MRD method Scale Image.\n", kSource, __LINE__);
    int32_t w = 0, h = 0;
    // A failed scaling is not returned at once. Size 0 x 0 counts as three-line, and with no
    // scaled image preprocessing is skipped, so the first line stays unlocated and the read ends
    // with ERR_NOTSUPPORT.
    if (MRDScaleImage(source, width, height, resolution, mode, &run.scaled, &w, &h) != 0)
        w = h = 0;
    const bool threeLines = MRDIsThreeLineSize(w, h);
    MDBG(kLog, "", "", "[%s:%d] MRD method Preprocess Image.\n", kSource, __LINE__);
    if (run.scaled != nullptr)
        MRDPreprocessImage(run.scaled, w, h, mode, work, threeLines, &run.prepared);
    const char *missing[3] = {"[%s:%d] MRD First Line fail.\n", "[%s:%d] MRD Second Line fail.\n",
                              "[%s:%d] MRD Third Line fail.\n"};
    // More than a check: locate() also fills the tables from which the recognisers take each
    // position's box.
    for (int l = 0; l < (threeLines ? 3 : 2); ++l) {
        if (!locate(work->lines[l])) {
            MDBG(kLog, "", "", missing[l], kSource, __LINE__);
            return ERR_NOTSUPPORT;
        }
    }
    const MRDPrepared &p = run.prepared;
    MDBG(kLog, "", "", "[%s:%d] MRD method Form Detection.\n", kSource, __LINE__);
    const int32_t form = MRDFormDetect(p.grayStrip, p.bilevelStrip, p.stripWidth, p.stripHeight, work);
    if (form < 0) {
        MDBG(kLog, "", "", "[%s:%d] MRD Form detect fail log is %d.\n", kSource, __LINE__, form);
        return form;
    }
    // Stored in the record because MRDBuildResult receives no separate form argument.
    work->form = form;
    MDBG(kLog, "", "", "[%s:%d] MRD method Form Detection is %d.\n", kSource, __LINE__, form);
    MDBG(kLog, "", "", "[%s:%d] MRD method Info detection start.\n", kSource, __LINE__);
    const FormSteps steps = stepsOf(form);
    // The recogniser goes first: it resets the field candidates, dropping any row pointers without
    // releasing them. The return values of the three steps are not looked at.
    steps.recognise(p.grayStrip, p.bilevelStrip, p.stripWidth, p.stripHeight, work);
    steps.firstChoice(work);
    steps.search(work);
    MDBG(kLog, "", "", "[%s:%d] MRD method Info tranform.\n", kSource, __LINE__);
    if (const int32_t rc = MRDBuildResult(result, work); rc != 0) {
        MDBG(kLog, "", "", steps.failure, kSource, __LINE__, rc);
        return rc;
    }
    MDBG(kLog, "", "", "[%s:%d] MRD method Info detection end.\n", kSource, __LINE__);
    MDBG(kLog, "", "", "[%s:%d] Machine Readable Detection end.\n", kSource, __LINE__);
    return 0;
}
