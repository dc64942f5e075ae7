// JpegCropCounters.h: the per-page counters of the JPEG crop exports.
//
//   JpegCropCounters        strips taken and outputs given, per crop id
//   jpegCropCounters        the tables of JpegCropEx and JpegCrop
//   jpegCropContCounters    the tables of JpegCropContEx and JpegCropCont
//
// Entry 0 belongs to no page. The tables are process-wide; pages with
// different crop ids may be worked on from different threads, so every
// entry is an atomic word.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "crop/JPGCropIds.h"

struct JpegCropCounters {
    std::array<std::atomic<int64_t>, kJpgCropMaxId + 1> stripsTaken{};
    std::array<std::atomic<int64_t>, kJpgCropMaxId + 1> outputsGiven{};

    // Every entry of both tables to 0.
    void clearAll();
    // Both counters of one id to 0; ids above 32 are ignored.
    void clear(uint8_t id);
    // The counters of a page that the pipeline moved to another id follow it.
    void move(uint8_t from, uint8_t to);
};

JpegCropCounters &jpegCropCounters();
JpegCropCounters &jpegCropContCounters();
