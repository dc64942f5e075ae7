// JpegDecoder and JpegDecoderEXIF through the library's own codec: the
// library is never initialised here, so libjpeg-turbo is never bound.
#include "JpegDecodeRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzjpeg::run(data, size);
    return 0;
}
