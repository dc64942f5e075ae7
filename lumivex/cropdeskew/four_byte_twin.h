/*
 * four_byte_twin.h - a flatbed page of four-byte pixels as the
 * multi-document crop takes it.
 *
 *   lv::cdc::hasFourBytePixels  the record's page has four-byte pixels
 *   lv::cdc::FourByteTwin       the page's three-byte twin and its record
 *
 * The multi-document crop finds documents on gray and three-byte colour
 * pages. A page of ScanMode 8 (R, G, B, pad) or 16 (pad, R, G, B) is
 * cropped as its twin: the same pixels without the pad byte, described as
 * ScanMode 4. The engine then finds the same documents, with the same
 * boxes and angles, as on the three-byte page; the documents it cuts are
 * turned back into the page's own layout, the pad byte 0.
 */
#ifndef LUMIVEX_CROPDESKEW_FOUR_BYTE_TWIN_H
#define LUMIVEX_CROPDESKEW_FOUR_BYTE_TWIN_H

#include <cstdint>
#include <vector>

#include "families/multidoc.h"
#include "lumivex/nidata.h"

namespace lv::cdc {

/* ScanMode 8 or 16 (the low 7 bits). */
bool hasFourBytePixels(const LVINIMAGE &in);

class FourByteTwin {
public:
    /*
     * page    what MCDPackedPage made of the four-byte page: Line packed
     *         rows of Pixel pixels, or (page null) bands of packed rows
     * ni      the caller's record
     * The twin's record is the caller's with ScanMode 4 (bit 7 kept),
     * 24 bits, packed rows and no region offset. Its OutMode asks the
     * engine for what the caller's asks of the page: 0 stays 0, the page's
     * own mode becomes 4, and any other mode one the twin's page does not
     * have, which the engine refuses as it refuses it for the page.
     */
    FourByteTwin(const MCDPackedPage &page, const NIDATA &ni);
    ~FourByteTwin();
    FourByteTwin(const FourByteTwin &) = delete;
    FourByteTwin &operator=(const FourByteTwin &) = delete;

    /* False when the twin has no pixels: memory ran out, or the packed
     * page held neither rows nor bands. */
    bool ready() const { return pixels_ != nullptr; }
    /* The record the engine reads and rewrites. */
    NIDATA *record() { return &record_; }
    /* The twin's page, or null with its bands. */
    const uint8_t *page() const { return bands_.empty() ? pixels_ : nullptr; }
    const MULTIBANDIMAGE *bands() const { return bands_.empty() ? nullptr : bands_.data(); }
    long bandCount() const { return long(bands_.size()); }

    /* What the engine wrote into the twin's record, into the caller's: the
     * backing it settled on and, where the caller left OutMode 0, the
     * page's own mode as the output's. */
    void returnRecord(NIDATA &ni) const;

    /* A three-byte document of the engine, width x height, into the
     * page's layout: into *out when it holds a buffer (the pad bytes are
     * not written), else into a new one (AllocateMemory, pad byte 0).
     * False when that buffer could not be had. */
    bool toPageLayout(const uint8_t *rgb, uint64_t width, uint64_t height, uint8_t **out) const;
    /* Every document the store holds into the page's layout, pad byte 0.
     * False when memory ran out (the caller releases the store). */
    bool toPageLayout(MCDStore &store) const;

private:
    NIDATA record_;
    uint8_t pageMode_;
    uint8_t *pixels_ = nullptr;
    std::vector<MULTIBANDIMAGE> bands_;
};

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_FOUR_BYTE_TWIN_H */
