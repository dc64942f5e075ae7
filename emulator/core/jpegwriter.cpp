// jpegwriter.cpp - baseline JPEG streams for the emulated scanner's JPEG
// transfers, made with libjpeg-turbo.
#include <csetjmp>
#include <cstdio>
#include <utility>

#include <jpeglib.h>

#include "pages.h"

namespace mrz::emu {
namespace {

// base must stay the first member: libjpeg only knows the jpeg_error_mgr, and onJpegError casts
// that pointer back to the whole struct.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg requires error_exit not to return. The jump lands in the setjmp of whichever of start()
// or write() is running, which then returns false.
[[noreturn]] void onJpegError(j_common_ptr info)
{
    auto *manager = reinterpret_cast<ErrorManager *>(info->err);
    std::longjmp(manager->jump, 1);
}

} // namespace

// libjpeg's state and a destination that appends to the caller's vector.
// The functions that call libjpeg hold only plain data, so the jump in the
// error path skips no destructor.
struct JpegLineEncoder::Codec {
    jpeg_compress_struct info{};
    ErrorManager errors{};
    jpeg_destination_mgr destination{};
    std::vector<uint8_t> *out = nullptr;
    // Tells the destructor whether info holds a libjpeg object to destroy; it stays false if the
    // codec fails before creation completes.
    bool created = false;
    std::array<JOCTET, 16384> buffer{};

    ~Codec()
    {
        if (created)
            jpeg_destroy_compress(&info);
    }

    static Codec *of(j_compress_ptr info) { return static_cast<Codec *>(info->client_data); }

    static void initDestination(j_compress_ptr info)
    {
        // Runs once when compression starts and again after each flush, so the whole buffer is
        // free for libjpeg each time.
        Codec *codec = of(info);
        codec->destination.next_output_byte = codec->buffer.data();
        codec->destination.free_in_buffer = codec->buffer.size();
    }
    // Appends `count` bytes of the buffer; an allocation failure becomes a
    // libjpeg error (no exception may cross libjpeg's frames).
    static void append(j_compress_ptr info, size_t count)
    {
        Codec *codec = of(info);
        bool failed = false;
        try {
            codec->out->insert(codec->out->end(), codec->buffer.data(), codec->buffer.data() + count);
        } catch (...) {
            failed = true;
        }
        // Raised only after the catch block has ended, because a longjmp out of the handler would
        // skip the release of the caught exception.
        if (failed)
            info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
    }
    static boolean emptyOutputBuffer(j_compress_ptr info)
    {
        // libjpeg's contract here is to write out the entire buffer and ignore free_in_buffer,
        // which need not be up to date at this call.
        append(info, of(info)->buffer.size());
        initDestination(info);
        return TRUE;
    }
    static void termDestination(j_compress_ptr info)
    {
        // The last buffer is usually part full, so only the used bytes go out: with 16384 in total
        // and 16000 free, 384 are appended.
        append(info, of(info)->buffer.size() - of(info)->destination.free_in_buffer);
    }

    bool start(uint32_t width, uint32_t height, int channels, int quality, const std::array<uint8_t, 128> *tables)
    {
        // The error manager has to be in place before jpeg_create_compress, which already reports
        // its errors through it.
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = onJpegError;
        if (setjmp(errors.jump))
            return false;
        jpeg_create_compress(&info);
        created = true;
        info.client_data = this;
        destination.init_destination = initDestination;
        destination.empty_output_buffer = emptyOutputBuffer;
        destination.term_destination = termDestination;
        info.dest = &destination;
        info.image_width = width;
        info.image_height = height;
        info.input_components = channels;
        info.in_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        if (tables) {
            // Scale 100 keeps the host's values as they are.
            unsigned int luma[64], chroma[64];
            // The first 64 bytes are the luma table and the next 64 the chroma table, the same
            // layout jpegQuantTables() returns. They replace the tables that jpeg_set_quality has
            // just made, so this must come after it.
            for (int i = 0; i < 64; ++i) {
                luma[i] = (*tables)[i];
                chroma[i] = (*tables)[64 + i];
            }
            jpeg_add_quant_table(&info, 0, luma, 100, TRUE);
            jpeg_add_quant_table(&info, 1, chroma, 100, TRUE);
        }
        // All parameters must be set by now. The headers go into the buffer and reach the output
        // vector only when the buffer fills or the image is finished, so a written line may add no
        // bytes to it.
        jpeg_start_compress(&info, TRUE);
        return true;
    }

    bool write(const uint8_t *line)
    {
        // Armed again on each call, since a jump buffer is dead once the function that called
        // setjmp has returned.
        if (setjmp(errors.jump))
            return false;
        // After the last line the image is already finished, so an extra line is refused here and
        // writeLine() then drops the codec.
        if (info.next_scanline >= info.image_height)
            return false;
        JSAMPROW row = const_cast<JSAMPROW>(line);
        jpeg_write_scanlines(&info, &row, 1);
        // Finishing flushes the remaining bytes through termDestination, so the stream is complete
        // as soon as the last line is accepted and no separate closing call exists.
        if (info.next_scanline == info.image_height)
            jpeg_finish_compress(&info);
        return true;
    }
};

JpegLineEncoder::JpegLineEncoder(uint32_t width, uint32_t height, int channels, int quality,
                                 const std::array<uint8_t, 128> *tables, std::vector<uint8_t> *out)
    : codec_(std::make_unique<Codec>())
{
    codec_->out = out;
    // 65500 is libjpeg's own limit on either dimension. A null codec_ marks the failed state, for
    // bad sizes and for a failed start alike.
    if (width == 0 || height == 0 || width > 65500 || height > 65500 ||
        !codec_->start(width, height, channels, quality, tables)) {
        codec_.reset();
    }
}

JpegLineEncoder::~JpegLineEncoder() = default;

bool JpegLineEncoder::writeLine(const uint8_t *line)
{
    // A failure is final: the codec is destroyed and later calls return false, while bytes already
    // appended stay in the caller's vector.
    if (codec_ && codec_->write(line))
        return true;
    codec_.reset();
    return false;
}

bool encodeJpeg(const uint8_t *pixels, uint32_t width, uint32_t height, int channels, int quality,
                const std::array<uint8_t, 128> *tables, std::vector<uint8_t> *out)
{
    // Encoding goes to a local vector so that *out is left untouched on failure. It is declared
    // before the encoder, which keeps a pointer to it and must be destroyed first.
    std::vector<uint8_t> bytes;
    JpegLineEncoder encoder(width, height, channels, quality, tables, &bytes);
    // Widened before multiplying so that the stride and the row offsets are computed in size_t.
    const size_t stride = size_t{width} * channels;
    for (uint32_t y = 0; y < height && encoder.ok(); ++y)
        encoder.writeLine(pixels + stride * y);
    if (!encoder.ok())
        return false;
    *out = std::move(bytes);
    return true;
}

std::array<uint8_t, 128> jpegQuantTables(int quality)
{
    std::array<uint8_t, 128> out{};
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // The colour space must be set before jpeg_set_defaults, which derives the other parameters
    // from it. Compression is never started, so no destination is needed.
    info.in_color_space = JCS_RGB;
    info.input_components = 3;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    for (int table = 0; table < 2; ++table) {
        const JQUANT_TBL *q = info.quant_tbl_ptrs[table];
        // Baseline tables are forced to at most 255, so the narrowing to a byte loses nothing.
        for (int i = 0; i < 64 && q; ++i)
            out[64 * table + i] = static_cast<uint8_t>(q->quantval[i]);
    }
    jpeg_destroy_compress(&info);
    return out;
}

} // namespace mrz::emu
