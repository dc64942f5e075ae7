// The zone reader's model file reader on arbitrary bytes: every count,
// shape and size it reads is checked against the file, and a network that
// loads is evaluated once on a sample.
#include "recognition/mrd_network.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::array<lv::recog::mrd::Network, 15> nets;
    if (MRDParseModel(data, size, nets) != 0)
        return 0;
    std::vector<double> sample(256, 0.5);
    for (lv::recog::mrd::Network &n : nets) {
        uint32_t cls = 0;
        double value = 0;
        MRDPredict(sample.data(), n, &cls, &value);
    }
    return 0;
}
