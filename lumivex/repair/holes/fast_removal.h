/*
 * fast_removal.h - the lighter punch-hole removal on a 100 dpi dark map
 * (no export reaches it): compact dark spots near the page edges, each
 * painted with its frame's dominant colour and a little noise.
 */
#ifndef LUMIVEX_REPAIR_HOLES_FAST_REMOVAL_H
#define LUMIVEX_REPAIR_HOLES_FAST_REMOVAL_H

#include <cstdint>
#include <random>
#include <vector>

namespace lv::phr {

inline constexpr int32_t kFastListCapacity = 100;

/* A candidate: working pixels while searching, page pixels to repair. */
struct FPHR_HOLE {
    int32_t Left, Top, Right, Bottom, Width, Height;
};

struct FPHRHoleList {
    FPHR_HOLE holes[kFastListCapacity];
    int32_t count = 0;
};

/* Offsets (dy * w + dx) of a disc's points and of the rest of its square. */
struct FPHRDisc {
    std::vector<int32_t> inside, outside;
};

/* The dark map: 255 dark, 0 light; rows w bytes apart. */
struct FPHRMap {
    uint8_t *dark;
    int32_t w, h;
};

/* Packed rows: 8 bits gray or 24 bits R, G, B (1 bit: whole bytes). */
struct FPHRPage {
    uint8_t *pixels;
    int32_t width, height;
    int bitsPerPixel;
};

struct FPHRRect {
    int32_t left, top, right, bottom;
    int32_t across, down; /* run lengths of the rows and the columns */
};

/*
 * FPHRMain
 *   scanMode 1 bilevel, 2 gray, other colour; out as the other removals
 *   (allocated and cleared when *out is null).
 * Return: 0, or -1 when memory runs out, a candidate list is full or the
 *   page or its resolutions are empty (an output already handed out keeps
 *   the unrepaired copy). A bilevel page is copied and not searched.
 */
int FPHRMain(const FPHRPage &page, int32_t xRes, int32_t yRes, int32_t scanMode, int32_t backgroundColour,
             uint8_t **out);
/* Appends to the general, 17-disc and 25-disc lists; 0, or -1 when a
 * list is full. */
int FPHRCheckHole(int32_t x, int32_t y, const FPHRMap &map, const FPHRDisc &disc25, const FPHRDisc &disc17,
                  FPHRHoleList lists[3]);
/* Paints one box; 0, or -1 for a bilevel page or a frame wholly off the
 * page. noise gives the offsets -5..5. */
int FPHRHoleRepair(const FPHR_HOLE &box, const FPHRPage &page, std::minstd_rand *noise);
/* Outlines a rectangle in a 3-byte image of rows pixels, cut at its edges. */
int FPHRDrawRect(const FPHRRect &r, const uint8_t colour[3], uint8_t *image, int32_t pixelsPerRow, int32_t rows);

} // namespace lv::phr

#endif /* LUMIVEX_REPAIR_HOLES_FAST_REMOVAL_H */
