/*
 * multi_image_queue.h - the library's queue of extra output images.
 *
 *   lvcolour::MultiImageQueueStart  replaces the queue by an empty one (the
 *                                   images of the old queue are freed)
 *   lvcolour::MultiImageQueueAdd    appends an image; the queue owns it
 *   lvcolour::MultiImageQueueCount  images waiting
 *
 * The queue is process-wide and locked: MultiStream fills it, the export
 * GetMultipleImage (INT_GetMultipleImage, families/multi_image.h) hands its
 * images out one per call, and library termination frees what is left
 * (MultiImageQueueFreeAll). Only finished images are added: a rendering
 * that failed never leaves its image behind.
 */
#ifndef LUMIVEX_COLOUR_MULTI_IMAGE_QUEUE_H
#define LUMIVEX_COLOUR_MULTI_IMAGE_QUEUE_H

#include <cstdint>

namespace lvcolour {

/* Image kinds: the bits of OutImage.OutMode they answer. */
inline constexpr uint8_t kMultiImageBilevel = 1;
inline constexpr uint8_t kMultiImageGray = 2;

void MultiImageQueueStart();

/*
 * MultiImageQueueAdd
 *   image          from AllocateMemory; freed with FreeMemory when taken
 *                  or dropped (also when this call throws)
 *   bytes          what the image holds: rows x stride for a bitmap, the
 *                  stream's length for a Group 4 image
 *   width, height  the size reported to the taker
 *   kind           kMultiImageBilevel or kMultiImageGray
 */
void MultiImageQueueAdd(void *image, uint32_t bytes, uint32_t width, uint32_t height, uint8_t kind);

uint32_t MultiImageQueueCount();

} // namespace lvcolour

#endif /* LUMIVEX_COLOUR_MULTI_IMAGE_QUEUE_H */
