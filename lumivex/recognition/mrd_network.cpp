// The zone reader's character networks: layers appended with their
// shapes, the forward pass in doubles, the box samplers, and the vote of
// a group of five networks.
#include "recognition/mrd_network.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "lumivex/lvcodes.h"

namespace lv::recog::mrd {

// Fifteen networks in three groups of five: 38 classes for 0 to 4, 12 for 5 to 9, 28 for 10 to 14.
// Modes 3, 4 and 5 of MRDClassifyCharacter run these same groups in turn.
int32_t classCount(int network) { return network < 5 ? 38 : network < 10 ? 12 : 28; }

Model &model()
{
    static Model m;
    return m;
}

// The set holds pointers into the model, not copies, so it follows whatever the model loads or
// releases later. The caller sets its mode, as MRDFormDetect does with 5.
NetworkSet Model::set()
{
    NetworkSet s;
    for (int k = 0; k < kNetworks; ++k)
        s.networks[size_t(k)] = &networks[size_t(k)];
    return s;
}

namespace {

// Allocates the layer's buffers; false when memory runs out.
bool sized(Layer &l, uint64_t weights, uint64_t bias)
{
    try {
        l.weights.assign(size_t(weights), 0.0);
        l.bias.assign(size_t(bias), 0.0);
        l.output.assign(size_t(l.outSize), 0.0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

int append(Network &n, Layer &&l, uint64_t weights, uint64_t bias)
{
    if (!sized(l, weights, bias)) {
        // Earlier layers go as well, so the network is left empty rather than cut off half way.
        n.layers.clear();
        return ERR_LOWMEMORY;
    }
    n.layers.push_back(std::move(l));
    return 0;
}

} // namespace

int addConvLayer(Network &n, int32_t rows, int32_t cols, int32_t channels, int32_t filters, int32_t kernelRows,
                 int32_t kernelCols, int32_t activation)
{
    Layer l;
    l.kind = kConv;
    // After the first layer the caller's shape is ignored and the previous layer's output shape is
    // used, so neighbouring layers fit.
    if (!n.layers.empty()) {
        const Layer &p = n.layers.back();
        rows = p.outRows;
        cols = p.outCols;
        channels = p.outChannels;
    }
    l.inRows = std::max(1, rows);
    l.inCols = std::max(1, cols);
    l.inChannels = std::max(1, channels);
    l.inSize = l.inRows * l.inCols * l.inChannels;
    l.filters = std::max(1, filters);
    l.kernelRows = kernelRows < 1 || kernelRows > l.inRows ? l.inRows : kernelRows;
    l.kernelCols = kernelCols < 1 || kernelCols > l.inCols ? l.inCols : kernelCols;
    l.activation = activation;
    // Rows and columns stay as they were because convolve reads zeros past the edges. A 16x16x1
    // input with 8 filters gives 16x16x8, 2048 values.
    l.outRows = l.inRows;
    l.outCols = l.inCols;
    l.outChannels = l.filters;
    l.outSize = l.outRows * l.outCols * l.outChannels;
    const uint64_t w = uint64_t(l.filters) * uint64_t(l.inChannels) * uint64_t(l.kernelRows) * uint64_t(l.kernelCols);
    return append(n, std::move(l), w, uint64_t(std::max(1, filters)));
}

int addPoolLayer(Network &n, int32_t kind, int32_t windowRows, int32_t windowCols)
{
    if (n.layers.empty())
        return ERR_FAIL;
    // `p` refers into n.layers, so its uses all come before append, whose push_back may move the
    // layers.
    const Layer &p = n.layers.back();
    Layer l;
    l.kind = kPool;
    l.poolKind = kind;
    l.inRows = p.outRows;
    l.inCols = p.outCols;
    l.inChannels = p.outChannels;
    l.inSize = p.outSize;
    l.windowRows = std::max(1, windowRows);
    l.windowCols = std::max(1, windowCols);
    // Windows lie side by side and a remainder is dropped: 16 rows under a window of 3 give (16 -
    // 3) / 3 + 1 = 5, and the last row is not read.
    l.outRows = (l.inRows - l.windowRows) / l.windowRows + 1;
    l.outCols = (l.inCols - l.windowCols) / l.windowCols + 1;
    l.outChannels = l.inChannels;
    l.outSize = std::max(0, l.outRows) * std::max(0, l.outCols) * l.outChannels;
    return append(n, std::move(l), 0, 0);
}

int addDenseLayer(Network &n, int32_t inputSize, int32_t outputs, int32_t activation)
{
    Layer l;
    l.kind = kDense;
    l.inSize = n.layers.empty() ? std::max(1, inputSize) : n.layers.back().outSize;
    l.inRows = l.inSize;
    l.inCols = l.inChannels = 1;
    l.activation = activation;
    l.outRows = std::max(1, outputs);
    l.outCols = l.outChannels = 1;
    l.outSize = l.outRows;
    return append(n, std::move(l), uint64_t(l.inSize) * uint64_t(l.outSize), uint64_t(l.outSize));
}

} // namespace lv::recog::mrd

using lv::recog::mrd::Classification;
using lv::recog::mrd::Layer;
using lv::recog::mrd::Network;
using lv::recog::mrd::NetworkSet;

namespace {

void convolve(Layer &l, const double *in)
{
    const int32_t a = l.kernelRows, b = l.kernelCols;
    // The kernel is centred, an even one leaning down and right: 3 rows reach from r - 1 to r + 1,
    // 4 rows from r - 1 to r + 2.
    const int32_t up = (a - 1) / 2, left = (b - 1) / 2;
    for (int32_t r = 0; r < l.outRows; ++r)
        for (int32_t c = 0; c < l.outCols; ++c)
            for (int32_t f = 0; f < l.filters; ++f) {
                double sum = l.bias[size_t(f)];
                // Weights lie in filter, row, column, channel order. `w` steps on even where the
                // kernel hangs over the edge, which keeps weights and positions paired.
                const double *w = l.weights.data() + size_t(f) * size_t(a) * size_t(b) * size_t(l.inChannels);
                for (int32_t i = 0; i < a; ++i)
                    for (int32_t j = 0; j < b; ++j)
                        for (int32_t ch = 0; ch < l.inChannels; ++ch, ++w) {
                            const int32_t y = r - up + i, x = c - left + j;
                            const double v =
                                y >= 0 && y < l.inRows && x >= 0 && x < l.inCols
                                    ? in[(size_t(y) * size_t(l.inCols) + size_t(x)) * size_t(l.inChannels) + size_t(ch)]
                                    : 0.0;
                            sum += *w * v;
                        }
                l.output[(size_t(r) * size_t(l.outCols) + size_t(c)) * size_t(l.outChannels) + size_t(f)] = sum;
            }
}

void pool(Layer &l, const double *in)
{
    for (int32_t r = 0; r < l.outRows; ++r)
        for (int32_t c = 0; c < l.outCols; ++c)
            for (int32_t ch = 0; ch < l.outChannels; ++ch) {
                // The maximum starts at the lowest double so that a window of negative values
                // gives its own largest, not 0. A kind other than kPoolMax takes the mean.
                double v = l.poolKind == lv::recog::mrd::kPoolMax ? -std::numeric_limits<double>::max() : 0.0;
                for (int32_t i = 0; i < l.windowRows; ++i)
                    for (int32_t j = 0; j < l.windowCols; ++j) {
                        const size_t y = size_t(r * l.windowRows + i), x = size_t(c * l.windowCols + j);
                        const double p = in[(y * size_t(l.inCols) + x) * size_t(l.inChannels) + size_t(ch)];
                        v = l.poolKind == lv::recog::mrd::kPoolMax ? std::max(v, p) : v + p;
                    }
                if (l.poolKind != lv::recog::mrd::kPoolMax)
                    v /= double(l.windowRows * l.windowCols);
                l.output[(size_t(r) * size_t(l.outCols) + size_t(c)) * size_t(l.outChannels) + size_t(ch)] = v;
            }
}

void dense(Layer &l, const double *in)
{
    for (int32_t i = 0; i < l.outSize; ++i) {
        double sum = l.bias[size_t(i)];
        const double *w = l.weights.data() + size_t(i) * size_t(l.inSize);
        for (int32_t j = 0; j < l.inSize; ++j)
            sum += in[j] * w[j];
        l.output[size_t(i)] = sum;
    }
}

// Byte to network input.
void toSample(const uint8_t *bytes, size_t n, double *out)
{
    for (size_t k = 0; k < n; ++k)
        out[k] = bytes[k] / 255.0;
}

// One network's outputs, a fifth each, into the group's mean per class.
void addShares(const std::vector<double> &outputs, std::array<double, lv::recog::mrd::kMostClasses> &shares)
{
    // The divisor is fixed at 5, so an absent network counts as zeros: four networks giving a
    // class 0.9 each make 0.72, not 0.9.
    for (size_t c = 0; c < outputs.size() && c < shares.size(); ++c)
        shares[c] += outputs[c] / 5;
}

// Merges the nonzero classes into distinct candidates, in order of first
// appearance, at most five.
void vote(const uint32_t *classes, int n, Classification *out)
{
    int named = 0;
    out->candidateCount = 0;
    for (int k = 0; k < n; ++k) {
        if (classes[k] == 0)
            continue;
        ++named;
        int at = 0;
        while (at < out->candidateCount && out->candidates[size_t(at)] != classes[k])
            ++at;
        if (at == out->candidateCount) {
            if (at == 5)
                continue;
            out->candidates[size_t(at)] = classes[k];
            out->votes[size_t(at)] = 0;
            ++out->candidateCount;
        }
        ++out->votes[size_t(at)];
    }
    if (named == 0) {
        out->candidateCount = 1;
        return;
    }
    double best = 0;
    // The score is a share of the votes cast, not a network's output. Classes 7, 7, 0, 9, 7 make
    // four votes, so 7 scores 0.75 and 9 scores 0.25. The strict comparison gives a tie to the
    // class that appeared first: 7, 9, 9, 7, 0 yields 7 at 0.5.
    for (int k = 0; k < out->candidateCount; ++k) {
        out->candidateScores[size_t(k)] = double(out->votes[size_t(k)]) / named;
        if (out->candidateScores[size_t(k)] > best) {
            best = out->candidateScores[size_t(k)];
            out->cls = out->candidates[size_t(k)];
            out->score = best;
        }
    }
}

} // namespace

// The activation bits are tested in this order and only the first match applies; with none set the
// values stay as they are.
void MRDActivate(double *values, int64_t count, int32_t activation)
{
    if ((activation & lv::recog::mrd::kLogistic) != 0) {
        for (int64_t k = 0; k < count; ++k)
            values[k] = 1.0 / (1.0 + std::exp(-values[k]));
    } else if ((activation & lv::recog::mrd::kRelu) != 0) {
        for (int64_t k = 0; k < count; ++k)
            values[k] = values[k] > 0.0 ? values[k] : 0.0;
    } else if ((activation & lv::recog::mrd::kSoftmax) != 0) {
        // Exponentials of 3 and 1 become 0.75 and 0.25. Should all of them round to 0, the outputs
        // are 0 instead of a division by zero.
        double sum = 0;
        for (int64_t k = 0; k < count; ++k)
            sum += values[k] = std::exp(values[k]);
        for (int64_t k = 0; k < count; ++k)
            values[k] = sum > 0 ? values[k] / sum : 0.0;
    }
}

// Each layer reads the output buffer of the one before it, and the result stays in the last
// layer's buffer until the next pass. The buffers belong to the network, so one network must not
// run two passes at once. `sample` must hold the first layer's inSize values.
void MRDForward(Network &n, const double *sample)
{
    const double *in = sample;
    for (Layer &l : n.layers) {
        if ((l.kind & lv::recog::mrd::kConv) != 0) {
            convolve(l, in);
            MRDActivate(l.output.data(), l.outSize, l.activation);
        } else if ((l.kind & lv::recog::mrd::kPool) != 0) {
            pool(l, in);
        } else if ((l.kind & lv::recog::mrd::kDense) != 0) {
            dense(l, in);
            MRDActivate(l.output.data(), l.outSize, l.activation);
        }
        in = l.output.data();
    }
}

int32_t MRDArgMax(const Network &n)
{
    if (n.layers.empty())
        return 0;
    const std::vector<double> &out = n.layers.back().output;
    int32_t best = 0;
    for (size_t k = 1; k < out.size(); ++k)
        if (out[k] > out[size_t(best)])
            best = int32_t(k);
    return best;
}

void MRDPredict(const double *sample, Network &n, uint32_t *cls, double *value)
{
    *cls = 0;
    *value = 0;
    if (n.layers.empty())
        return;
    MRDForward(n, sample);
    const int32_t k = MRDArgMax(n);
    *cls = uint32_t(k);
    *value = n.layers.back().output.empty() ? 0.0 : n.layers.back().output[size_t(k)];
}

void MRDSampleSquare16(const uint8_t *gray, int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                       int32_t bottom, uint8_t out[256])
{
    std::fill(out, out + 256, uint8_t(255));
    const int32_t g = right - left + 1, h = bottom - top + 1;
    if (g <= 0 || h <= 0)
        return;
    // The longer side of the box spans all 16 cells, the shorter one its proportion. A box 10 wide
    // and 20 high gets (10 * 32 / 20 + 1) >> 1 = 8 columns: cells 4 to 11 read the box, the cells
    // beside them the picture around it. Positions outside the picture stay 255.
    int32_t rowSpan = 16, colSpan = 16;
    if (g < h)
        colSpan = (g * 32 / h + 1) >> 1;
    else
        rowSpan = (h * 32 / g + 1) >> 1;
    // A very thin box, such as 1 by 40, rounds down to a span of 0, and the spans are divisors
    // below.
    colSpan = std::max(1, colSpan);
    rowSpan = std::max(1, rowSpan);
    for (int32_t j = 0; j < 16; ++j) {
        // Worked in doubled coordinates: top + bottom is twice the centre, 2 * j - 15 takes odd
        // steps from -15 to 15, and the + 1 rounds the halving.
        const int32_t y = ((2 * j - 15) * h / rowSpan + top + bottom + 1) >> 1;
        for (int32_t i = 0; i < 16; ++i) {
            const int32_t x = ((2 * i - 15) * g / colSpan + left + right + 1) >> 1;
            if (y >= 0 && y < height - 1 && x >= 0 && x < width - 1)
                out[j * 16 + i] = gray[int64_t(y) * width + x];
        }
    }
}

namespace {

// Each axis is scaled by itself, so the box fills the grid and its proportions are lost. `shift`
// must be the base-2 logarithm of `n`, as it stands for a division by `n`, and the picture must
// have at least one pixel each way to keep the clamp's bounds in order. Columns 100 to 131 on 16
// cells are read at 101, 103 and so on to 131.
void stretch(const uint8_t *gray, int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
             int32_t bottom, int n, int shift, uint8_t *out)
{
    const int32_t g = right - left + 1, h = bottom - top + 1;
    for (int32_t j = 0; j < n; ++j) {
        // Positions are clamped to the image: a box reaching outside it is
        // read at the edge, never past the buffer.
        const int32_t y = std::clamp(((((2 * j - (n - 1)) * h) >> shift) + top + bottom + 1) >> 1, 0, height - 1);
        for (int32_t i = 0; i < n; ++i) {
            const int32_t x = std::clamp(((((2 * i - (n - 1)) * g) >> shift) + left + right + 1) >> 1, 0, width - 1);
            out[j * n + i] = gray[int64_t(y) * width + x];
        }
    }
}

} // namespace

void MRDSampleStretch16(const uint8_t *gray, int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                        int32_t bottom, uint8_t out[256])
{
    stretch(gray, width, height, left, top, right, bottom, 16, 4, out);
}

void MRDSampleStretch32(const uint8_t *gray, int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                        int32_t bottom, uint8_t out[1024])
{
    stretch(gray, width, height, left, top, right, bottom, 32, 5, out);
}

// Modes 0 and 1 run `single` alone, 2 runs the set's first three networks, and 3 to 5 run one
// group of five and vote; another mode leaves the result cleared. Only mode 0 stretches the box,
// the others keep its proportions.
void MRDClassifyCharacter(const uint8_t *gray, int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                          int32_t bottom, Classification *out, Network *single, const NetworkSet &set)
{
    *out = Classification{};
    uint8_t bytes[256];
    if (set.mode == 0)
        MRDSampleStretch16(gray, width, height, left, top, right, bottom, bytes);
    else
        MRDSampleSquare16(gray, width, height, left, top, right, bottom, bytes);
    double sample[256];
    toSample(bytes, 256, sample);
    // Class 0 counts as nothing recognised, so its score is dropped; a null network gives the same
    // result.
    auto predict = [&](Network *n, uint32_t *cls, double *score) {
        *cls = 0;
        *score = 0;
        if (n != nullptr)
            MRDPredict(sample, *n, cls, score);
        if (*cls == 0)
            *score = 0;
    };
    if (set.mode == 0 || set.mode == 1) {
        predict(single, &out->cls, &out->score);
    } else if (set.mode == 2) {
        uint32_t c[3];
        double s[3];
        for (int k = 0; k < 3; ++k)
            predict(set.networks[size_t(k)], &c[k], &s[k]);
        if (c[0] != 0 || c[1] != 0 || c[2] != 0) {
            const int pick = s[0] > s[1] && s[0] > s[2] ? 0 : s[1] > s[0] && s[1] > s[2] ? 1 : 2;
            out->cls = c[pick];
            out->score = s[pick];
        }
        // Networks naming the same class share one candidate, which keeps their best score: 7 at
        // 0.6, 9 at 0.8 and 7 at 0.7 give 7 at 0.7 and 9 at 0.8.
        for (int k = 0; k < 3; ++k) {
            if (c[k] == 0)
                continue;
            int at = 0;
            while (at < out->candidateCount && out->candidates[size_t(at)] != c[k])
                ++at;
            if (at == out->candidateCount) {
                out->candidates[size_t(at)] = c[k];
                out->candidateScores[size_t(at)] = s[k];
                ++out->candidateCount;
            } else {
                out->candidateScores[size_t(at)] = std::max(out->candidateScores[size_t(at)], s[k]);
            }
        }
    } else if (set.mode >= 3 && set.mode <= 5) {
        uint32_t c[5];
        double s[5];
        for (int k = 0; k < 5; ++k) {
            Network *n = set.networks[size_t((set.mode - 3) * 5 + k)];
            predict(n, &c[k], &s[k]);
            // Must follow the predict call, which fills the output buffer. Shares and votes can
            // disagree: five networks naming one class at 0.4 each give a score of 1 but a share
            // of 0.4, and MRDFormDetect weighs the share.
            if (n != nullptr && !n->empty())
                addShares(n->layers.back().output, out->shares);
        }
        vote(c, 5, out);
    }
}

// `n` must take 1024 inputs, unlike the networks of the model file, whose first layer takes 256.
// One network decides here, without a vote.
void MRDClassifyCharacter32(const uint8_t *gray, int32_t width, int32_t height, int32_t left, int32_t top,
                            int32_t right, int32_t bottom, uint32_t *cls, double *score, Network &n)
{
    uint8_t bytes[1024];
    MRDSampleStretch32(gray, width, height, left, top, right, bottom, bytes);
    double sample[1024];
    toSample(bytes, 1024, sample);
    MRDPredict(sample, n, cls, score);
    if (*cls == 0)
        *score = 0;
}
