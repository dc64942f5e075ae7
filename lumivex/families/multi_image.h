/* multi_image.h - the multi-image result queue read by GetMultipleImage. */
#ifndef LUMIVEX_FAMILIES_MULTI_IMAGE_H
#define LUMIVEX_FAMILIES_MULTI_IMAGE_H

/* Frees every queued image and node and empties the queue. */
void MultiImageQueueFreeAll();

#endif /* LUMIVEX_FAMILIES_MULTI_IMAGE_H */
