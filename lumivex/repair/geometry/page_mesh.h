/*
 * page_mesh.h - the dewarping road of book scan correction: page angles,
 * the two 17 x 17 page meshes and the re-sampling through them.
 *
 *   BSCMesh               point (column j, row i) at index j * 17 + i
 *   BSCDetectPageAngles   each page's skew from its text contours
 *   BSCBuildPageMeshes    meshes and extents from contours and the line
 *   BSCDewarpPages        output layout and allocation, both pages warped
 *   BSCWarpPageByMesh     one page's region re-sampled through its mesh
 *   BSCBuildCurvedMesh    a mesh whose top and bottom follow cubic curves
 *   BSCBuildCurveTable, BSCDrawMesh  drawing aids
 */
#ifndef LUMIVEX_REPAIR_GEOMETRY_PAGE_MESH_H
#define LUMIVEX_REPAIR_GEOMETRY_PAGE_MESH_H

#include <cstdint>

#include "book_scan.h"
#include "primitives/contour_store.h"

inline constexpr int BSC_MESH_SIDE = 17;

struct BSCMesh {
    int32_t pt[BSC_MESH_SIDE * BSC_MESH_SIDE][2]; /* x, y */
    int32_t *at(int j, int i) { return pt[j * BSC_MESH_SIDE + i]; }
    const int32_t *at(int j, int i) const { return pt[j * BSC_MESH_SIDE + i]; }
};

/* angles[0], angles[1] in degrees, -45..44; 0 or -4001. */
int32_t BSCDetectPageAngles(int32_t w, int32_t h, const BSCLine &line, const ContourStore &contours, int32_t angles[2]);

/* 0; -1 when a page holds no content or the line turns degenerate in a
 * page's frame (no mesh can be built). */
int32_t BSCBuildPageMeshes(const uint8_t *marks, int32_t w, int32_t h, const ContourStore &contours,
                           const BSCLine &line, const int32_t angles[2], BSCMesh meshes[2], int32_t across[2],
                           int32_t along[2]);

struct BSCDewarpRequest {
    const uint8_t *src;
    int32_t width, height, srcMode;
    uint8_t vertical;
    const BSCMesh *meshes;
    const int32_t *across, *along;
    int32_t desMode;
};
/* Allocates a new zero-filled destination into *des; 0 or -4001. */
int32_t BSCDewarpPages(const BSCDewarpRequest &rq, uint8_t **des, uint32_t *outWidth, uint32_t *outHeight);

struct BSCRegion {
    int32_t width, height, left, top;
};
void BSCWarpPageByMesh(const BSCDewarpRequest &rq, const BSCRegion &region, const BSCMesh &mesh, int32_t desWidth,
                       uint8_t *des);

/* A mesh from x = 0 to the ends, rows 0 to l - 1, whose top edge follows
 * the cubic from (a, b) to (c, d) (flat at 0 left of a) and whose bottom
 * edge the cubic from (e, f) to (g, h) (flat at l - 1 left of e). */
void BSCBuildCurvedMesh(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h,
                        int32_t l, BSCMesh *mesh);
/* Fills entries 0 to e of table (e + 1 entries). */
void BSCBuildCurveTable(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t *table);
void BSCDrawMesh(uint8_t *rgb, int32_t width, int32_t height, const BSCMesh &mesh, uint8_t r, uint8_t g, uint8_t b);

#endif /* LUMIVEX_REPAIR_GEOMETRY_PAGE_MESH_H */
