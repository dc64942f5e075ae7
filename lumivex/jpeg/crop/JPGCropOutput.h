// JPGCropOutput.h: the streaming crop's output: rows placed in the output
// layout on the pad colour, and one JFIF stream joined from separately
// encoded groups of at most 128 lines.
//
//   jpgCropOutputChannels  bytes per output pixel for an input and an order
//   JpgRowLayout           one output row from one source row
//   jpgCropEncodeGroup     rows encoded by the codec of the call
//   JpgGroupStream         the joined JFIF output
#pragma once

#include <cstdint>

#include "JPGCropStripInput.h"
#include "frame/op_result.h"
#include "jfif/JFIFWriter.h"
#include "module/JPGEncodeRequest.h"

int jpgCropOutputChannels(int64_t inChannels, int64_t outSeq);

// Source pixels in one channel layout become output pixels in another;
// columns the source does not cover hold the pad colour.
struct JpgRowLayout {
    int64_t inCh = 0, outCh = 0;
    int inPos[4] = {}, outPos[4] = {};
    bool same = false;   // copied as they are (gray, or the same layout)
    int64_t width = 0;   // output pixels per row
    int64_t copied = 0;  // source pixels placed in each row
    uint8_t pad[4] = {}; // the pad colour as one output pixel

    // The pad colour (R, G, B): its luminance for gray output, else the
    // three components at the output order's positions.
    void setPad(const int64_t *rgb);
    // `copied` pixels from src to dst (both at their first pixel).
    void place(uint8_t *dst, const uint8_t *src) const;
    // A row of `width` pad pixels.
    void fillPad(uint8_t *dst) const { fillPad(dst, 0, width); }
    // Pad pixels [from, to) of a row.
    void fillPad(uint8_t *dst, int64_t from, int64_t to) const;
    // A row of `copied` source pixels placed at pixel `left`, pad beside
    // them (nothing written twice).
    void build(uint8_t *dst, int64_t left, const uint8_t *src) const;
};

// Encodes the rows of `q` into `out` (capacity in *size, stream length
// out), with libjpeg-turbo when `lib`, else with the own encoder.
lv::OpResult jpgCropEncodeGroup(bool lib, const JpgEncodeRequest &q, uint8_t *out, uint64_t *size);

class JpgGroupStream {
public:
    JpgGroupStream() = default;
    JpgGroupStream(const JpgGroupStream &) = delete;
    JpgGroupStream &operator=(const JpgGroupStream &) = delete;
    ~JpgGroupStream();

    // The buffer one group is encoded into, for `width` pixels of `outCh`.
    bool reserve(int64_t width, int outCh);
    // Starts the stream in `dest` (capacity bytes) for width x height.
    void start(uint8_t *dest, uint64_t capacity, int outCh, int64_t width, int64_t height, int64_t xRes, int64_t yRes,
               int64_t sampling);
    /*!
     *  append()
     *    Input:  rows, lines, stride, bits, seq  the group and its layout
     *            owned   an output allocated for the call (or null): grown
     *                    by 4 MiB whenever less than that is left
     *    Return: the encoder's failure, a write failure, or low memory
     */
    lv::OpResult append(bool lib, const uint8_t *rows, int64_t lines, int64_t stride, int64_t bits, int64_t seq,
                        int64_t quality, uint8_t **owned);
    // Completes the stream; *size is its length.
    lv::OpResult finish(uint64_t *size);

private:
    JFIF jfif_{};
    bool started_ = false;
    JpgInternalBuffer encoded_;
    int64_t encodedBytes_ = 0;
    int64_t width_ = 0, xRes_ = 0, yRes_ = 0;
};
