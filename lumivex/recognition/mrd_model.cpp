// The character model file: fifteen network blocks, read against their
// sizes and shapes, from the library's own folder; nothing of a bad file
// is kept.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/library_files.h"
#include "frame/logger.h"
#include "frame/settings.h"
#include "lumivex/lvcodes.h"
#include "recognition/mrd_network.h"

namespace {

constexpr uint32_t kLog = 0x80000001;
// Bounds no network of the zone reader comes near: a larger count marks
// a bad file before anything is allocated.
constexpr int32_t kMostLayers = 64;
constexpr int32_t kMostFilters = 1024;
constexpr uint64_t kLargestFile = 256ull << 20;

using lv::recog::mrd::Network;

// A cursor over the file's bytes; every read is checked against the end.
struct Reader {
    // Both reads compare with what is left before they move the cursor, so `at` never passes
    // `size` and `size - at` cannot wrap.
    const uint8_t *data;
    uint64_t size, at = 0;
    bool i32(int32_t *v)
    {
        if (size - at < 4)
            return false;
        std::memcpy(v, data + at, 4);
        at += 4;
        return true;
    }
    bool doubles(std::vector<double> &v, uint64_t count)
    {
        // The count is held against the bytes left divided by 8, so a huge count cannot wrap in a
        // product. A count under the vector's size is accepted and leaves the remaining values at
        // the zeros they were allocated with.
        if (count > (size - at) / 8 || count > v.size())
            return false;
        std::memcpy(v.data(), data + at, size_t(count) * 8);
        at += count * 8;
        return true;
    }
};

// One layer block into the network; -4005 bad, -4001 memory.
int readLayer(Reader &r, Network &n)
{
    int32_t h[9];
    for (int32_t &v : h)
        if (!r.i32(&v))
            return ERR_FAIL;
    const int32_t kind = h[0];
    const bool first = n.layers.empty();
    if ((kind & lv::recog::mrd::kConv) != 0) {
        int32_t f[4];
        for (int32_t &v : f)
            if (!r.i32(&v))
                return ERR_FAIL;
        // The first layer must fit the 16x16 single-channel sample of MRDClassifyCharacter, or the
        // forward pass would read past its 256 values. Later ones are checked by channels only, as
        // addConvLayer takes their rows and columns from the layer before.
        if (f[0] < 1 || f[0] > kMostFilters || (first && (h[1] != 16 || h[2] != 16 || h[3] != 1)) ||
            (!first && h[3] != n.layers.back().outChannels))
            return ERR_FAIL;
        if (const int e = lv::recog::mrd::addConvLayer(n, h[1], h[2], h[3], f[0], f[1], f[2], f[3]); e != 0)
            return e;
        lv::recog::mrd::Layer &l = n.layers.back();
        // The file's count, from the header; never more than the layer holds.
        const uint64_t count =
            uint64_t(std::max(0, f[1])) * uint64_t(f[0]) * uint64_t(std::max(0, f[2])) * uint64_t(std::max(0, h[3]));
        if (!r.doubles(l.weights, count) || !r.doubles(l.bias, uint64_t(f[0])))
            return ERR_FAIL;
    } else if ((kind & lv::recog::mrd::kPool) != 0) {
        int32_t f[3];
        for (int32_t &v : f)
            if (!r.i32(&v))
                return ERR_FAIL;
        // Pooling takes its input shape from the layer before, so it cannot come first. A window
        // larger than that layer's output would not fit even once; one under 1 is raised to 1 by
        // addPoolLayer.
        if (first || f[1] > n.layers.back().outRows || f[2] > n.layers.back().outCols)
            return ERR_FAIL;
        if (const int e = lv::recog::mrd::addPoolLayer(n, f[0], f[1], f[2]); e != 0)
            return e;
    } else if ((kind & lv::recog::mrd::kDense) != 0) {
        int32_t act = 0;
        if (!r.i32(&act))
            return ERR_FAIL;
        const int32_t in = first ? 256 : n.layers.back().outSize;
        // The weights must fit in what is left of the file before addDenseLayer allocates them.
        // Both factors are positive 32-bit numbers by then, so the 64-bit product cannot wrap.
        if (h[4] != in || h[8] < 1 || uint64_t(h[8]) * uint64_t(in) > (r.size - r.at) / 8)
            return ERR_FAIL;
        if (const int e = lv::recog::mrd::addDenseLayer(n, h[4], h[8], act); e != 0)
            return e;
        lv::recog::mrd::Layer &l = n.layers.back();
        if (!r.doubles(l.weights, uint64_t(h[4]) * uint64_t(h[8])) || !r.doubles(l.bias, uint64_t(h[8])))
            return ERR_FAIL;
    }
    return 0;
}

// Network block i.
int readNetwork(Reader &r, int i, Network &n)
{
    static const uint8_t kMagic[3] = {0x63, 0x6E, 0x6E};
    for (const uint8_t m : kMagic) {
        if (r.at >= r.size || r.data[r.at] != m)
            return ERR_FAIL;
        ++r.at;
    }
    int32_t reserved = 0, layers = 0;
    if (!r.i32(&reserved) || !r.i32(&layers) || layers < 1 || layers > kMostLayers)
        return ERR_FAIL;
    for (int32_t k = 0; k < layers; ++k)
        if (const int e = readLayer(r, n); e != 0)
            return e;
    // Block i must end in 38, 12 or 28 outputs according to its group. The test for an empty list
    // comes first because a layer of no known kind appends nothing, and back() needs an element.
    if (n.layers.empty() || n.layers.back().outSize != lv::recog::mrd::classCount(i))
        return ERR_FAIL;
    n.labels.assign(size_t(n.layers.back().outSize), 0);
    for (int32_t &label : n.labels)
        if (!r.i32(&label))
            return ERR_FAIL;
    return 0;
}

void clearAll(std::array<Network, 15> &nets)
{
    for (Network &n : nets)
        n = Network{};
}

} // namespace

// Everything is built in a local array and moved to `out` only after all fifteen blocks are read
// and the cursor stands at the very end, so on an error `out` keeps what it held.
int MRDParseModel(const uint8_t *data, uint64_t size, std::array<Network, 15> &out)
{
    std::array<Network, 15> nets;
    Reader r{data, size};
    int e = 0;
    for (int i = 0; i < lv::recog::mrd::kNetworks && e == 0; ++i)
        e = readNetwork(r, i, nets[size_t(i)]);
    if (e == 0 && r.at != r.size)
        e = ERR_FAIL; // trailing bytes
    if (e != 0) {
        clearAll(nets);
        return e;
    }
    out = std::move(nets);
    return 0;
}

int MRDReadModelFile(const char *path)
{
    const mrz::FileRead file =
        path != nullptr ? lv::readLibraryFile(path, kLargestFile, "Zone model file") : mrz::FileRead{};
    if (!file.ok()) {
        MDBG(kLog, "", "", "ODR load fail.\n");
        return ERR_FAIL;
    }
    const auto *bytes = reinterpret_cast<const uint8_t *>(file.contents.data());
    return MRDParseModel(bytes, file.contents.size(), lv::recog::mrd::model().networks);
}

// Every failure, out of memory included, comes back as -8. The shared networks are emptied here
// because a refused file by itself leaves them as they were.
int MRDLoadModel(const char *path)
{
    if (MRDReadModelFile(path) == 0) {
        MDBG(kLog, "", "", "MRD IAD success.\n");
        return 0;
    }
    MDBG(kLog, "", "", "MRD IAD fail.\n");
    clearAll(lv::recog::mrd::model().networks);
    return -8;
}

// Loads once: while a model is loaded, the call returns 0 without looking at `path`, so changing
// models takes MRDTerminate first. After a failure `loaded` stays false and a later call tries
// again.
int MRDInitialize(const char *path)
{
    lv::recog::mrd::Model &m = lv::recog::mrd::model();
    if (m.loaded) {
        MDBG(kLog, "", "", "MRD Initialize Success.\n");
        return 0;
    }
    if (const int e = MRDLoadModel(path); e != 0) {
        m.loaded = false;
        MDBG(kLog, "", "", "MRD Initialize failed.\n");
        return e;
    }
    m.loaded = true;
    MDBG(kLog, "", "", "MRD Initialize Success.\n");
    return 0;
}

void MRDReleaseNetwork(Network &n)
{
    n = Network{};
    MDBG(kLog, "", "", "MRD RD success.\n");
}

// Pointers from an earlier Model::set() still point at the same fifteen elements, now without
// layers, so MRDPredict gives class 0 and value 0 for them.
void MRDTerminate()
{
    lv::recog::mrd::Model &m = lv::recog::mrd::model();
    for (Network &n : m.networks)
        MRDReleaseNetwork(n);
    m.loaded = false;
    MDBG(kLog, "", "", "MRD Terminal finish.\n");
}

std::string MRDModelPath()
{
    // The library's folder as an absolute path: the loader's own name for
    // the library may be relative to a working directory that has changed
    // since. Without a folder there is no folder to trust.
    const std::string folder = lv::libraryFolder();
    // Joined with no separator, so the folder must end in its own.
    return folder.empty() ? std::string() : folder + "MRDAllDatabase";
}

int MRTDReaderInitialize()
{
    const std::string path = MRDModelPath();
    // An empty path goes on as null, which MRDReadModelFile never hands to the file reader.
    const int e = MRDInitialize(path.empty() ? nullptr : path.c_str());
    if (e != 0)
        MDBG(kLog, "", "", "%s MRD database load in failed, error is %d\n", __func__, e);
    return e;
}

int MRTDReaderTerminal()
{
    MRDTerminate();
    MDBG(kLog, "", "", "%s MRD database free buffer Success\n", __func__);
    return 0;
}
