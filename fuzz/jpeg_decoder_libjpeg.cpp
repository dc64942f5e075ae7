// JpegDecoder and JpegDecoderEXIF through the binding to libjpeg-turbo: the
// library is initialised once, which binds the libjpeg-turbo placed beside
// it (a stream libjpeg refuses falls back to the own codec, as in use).
#include "JpegDecodeRun.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    InitializeLib("");
    if (GetLibInitializeCount() != 1)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzjpeg::run(data, size);
    return 0;
}
