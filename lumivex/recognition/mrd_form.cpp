// Zone form detection: exact box counts per line and the first letter.
#include "recognition/mrd_form.h"

#include "frame/logger.h"
#include "lumivex/lvcodes.h"
#include "recognition/mrd_network.h"

using namespace lv::recog::mrd;

namespace {

constexpr int32_t kRefused = ERR_NOTSUPPORT;

int32_t decide(char letter, const MRDWORKDATA &work)
{
    const int32_t c1 = work.lines[0].last + 1 - work.lines[0].first;
    const int32_t c2 = work.lines[1].last + 1 - work.lines[1].first;
    const int32_t d3 = work.lines[2].last - work.lines[2].first;
    if (letter == '?')
        return ERR_NOTSUPPORT;
    if (c1 == 44 && letter == 'P')
        return c2 == 44 ? MRD_FORM_PASSPORT : kRefused;
    if (letter == 'V') {
        if (c2 == 44)
            return c1 == 44 ? MRD_FORM_VISA_A : kRefused;
        return c2 == 36 && c1 == 36 ? MRD_FORM_VISA_B : kRefused;
    }
    if (letter == 'C' || letter == 'A' || letter == 'I')
        return c1 == 30 && c2 == 30 && d3 == 29 ? MRD_FORM_CARD : kRefused;
    return ERR_NOTSUPPORT;
}

} // namespace

int32_t MRDFormDetect(const uint8_t *gray, const uint8_t *, int32_t width, int32_t height, MRDWORKDATA *work)
{
    int32_t form = ERR_NOTSUPPORT;
    const MRDCharBox *first = work->lines[0].table[0];
    if (gray != nullptr && first != nullptr) {
        Model &m = model();
        NetworkSet set = m.set();
        set.mode = 5;
        Classification c;
        MRDClassifyCharacter(gray, width, height, first->left, first->top, first->right, first->bottom, &c,
                             m.groupDefault(2), set);
        form = decide(mrdChar(Alphabet::Letters, c.cls), *work);
    }
    if (form == MRD_FORM_VISA_A || form == MRD_FORM_VISA_B) {
        work->visa.lineLength = form == MRD_FORM_VISA_A ? 44 : 36;
        work->visa.optionalLength = form == MRD_FORM_VISA_A ? 16 : 8;
    }
    MDBG(0x80000001, "", "", "[%s:%d] MRD Form detect is %d.\n", "MRDMain", __LINE__, form);
    return form;
}
