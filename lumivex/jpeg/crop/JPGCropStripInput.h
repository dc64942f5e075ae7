// JPGCropStripInput.h: the streaming crop's input, read 128 lines at a
// time so that memory stays bounded whatever the page length.
//
//   kJpgCropStrip        lines per strip
//   jpgCropFail          logs a failed step of the streaming crop
//   JpgInternalBuffer    a buffer of the host's internal allocator
//   JpgStripDecoder      a JFIF stream decoded strip after strip
//   JpgNodeRows          the consecutive rows of one stored node
#pragma once

#include <cstdint>

#include "JPGCropIds.h"
#include "frame/op_result.h"
#include "module/JPGDecodeRequest.h"

inline constexpr int64_t kJpgCropStrip = 128;

// Logs "Error!!<what>" with the result and status, and gives them.
lv::OpResult jpgCropFail(int64_t result, int64_t status, const char *what);

class JpgInternalBuffer {
public:
    JpgInternalBuffer() = default;
    JpgInternalBuffer(const JpgInternalBuffer &) = delete;
    JpgInternalBuffer &operator=(const JpgInternalBuffer &) = delete;
    ~JpgInternalBuffer();
    // Frees the buffer held and takes a new one of `bytes` (1..INT32_MAX).
    bool allocate(int64_t bytes, bool zero = false);
    uint8_t *p = nullptr;
};

// A JFIF stream decoded strip after strip by the codec chosen for the call;
// its image id is released on every path.
class JpgStripDecoder {
public:
    JpgStripDecoder(const uint8_t *stream, uint64_t size, bool lib) : stream_(stream), size_(size), lib_(lib) {}
    ~JpgStripDecoder() { close(); }
    JpgStripDecoder(const JpgStripDecoder &) = delete;
    JpgStripDecoder &operator=(const JpgStripDecoder &) = delete;

    // Starts at the top of the image (again) and gives its geometry.
    lv::OpResult open(int64_t *bits, int64_t *width, int64_t *height, int64_t *xRes, int64_t *yRes);
    // The next `lines` lines (clipped to the image) into dst, `stride` apart.
    lv::OpResult read(uint8_t *dst, int64_t lines, int64_t stride);
    int64_t position() const { return pos_; }
    void close();

private:
    // The decode request from the current line: `lines` into *dst in
    // channel sequence `seq` (no destination when a decode is opened).
    JpgDecodeRequest request(uint8_t **dst, int64_t lines, int64_t seq);

    const uint8_t *stream_;
    uint64_t size_;
    bool lib_;
    uint8_t id_ = 0;
    int64_t bits_ = 0, height_ = 0, pos_ = 0;
};

// Consecutive rows of one stored node: raw rows where they lie, or a JFIF
// node decoded 128 lines at a time.
class JpgNodeRows {
public:
    JpgNodeRows(const JPGIMAGE &node, bool jfif, int64_t stride, bool lib)
        : node_(node), jfif_(jfif), stride_(stride), decoder_(node.pMemory, uint64_t(node.nImageSize), lib)
    {}
    // A JFIF node must have the page's depth, stride and its own height.
    lv::OpResult open(int64_t channels);
    // The next row; null after a failure (then `outcome` says why) or past
    // the node's end.
    const uint8_t *next();
    // The next row, or the failure that kept it (a node shorter than asked
    // is damaged data).
    const uint8_t *next(lv::OpResult *failure);
    lv::OpResult outcome;

private:
    const JPGIMAGE &node_;
    bool jfif_;
    int64_t stride_;
    JpgStripDecoder decoder_;
    JpgInternalBuffer buffer_;
    int64_t line_ = 0, have_ = 0, used_ = 0;
};
