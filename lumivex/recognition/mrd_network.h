/*
 * mrd_network.h - the zone reader's character networks: the evaluator,
 * the samplers, the vote of a group, and the model file that holds the
 * fifteen networks.
 *
 *   lv::recog::mrd::Layer, Network, NetworkSet   in-memory networks
 *   MRDForward, MRDArgMax, MRDPredict, MRDActivate   evaluation
 *   MRDSampleSquare16, MRDSampleStretch16, MRDSampleStretch32
 *   MRDClassifyCharacter, MRDClassifyCharacter32
 *   MRDParseModel, MRDReadModelFile, MRDLoadModel, MRDInitialize,
 *   MRDReleaseNetwork, MRDTerminate, MRTDReaderInitialize, MRTDReaderTerminal,
 *   MRDModelPath
 *
 * Networks 0-4 classify digits, letters and '<' (38 classes), 5-9 digits
 * and '<' (12), 10-14 letters and '<' (28); class 0 is no character. The
 * networks are process-wide: loading, freeing and classifying run one at
 * a time (each evaluation writes the layers' buffers).
 */
#ifndef LUMIVEX_RECOGNITION_MRD_NETWORK_H
#define LUMIVEX_RECOGNITION_MRD_NETWORK_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace lv::recog::mrd {

enum : int32_t {
    kConv = 0x1000,
    kPool = 0x2000,
    kDense = 0x4000
};
enum : int32_t {
    kLogistic = 1,
    kRelu = 2,
    kSoftmax = 4
};
enum : int32_t {
    kPoolMax = 1,
    kPoolMean = 2
};

struct Layer {
    int32_t kind = 0;
    // Convolution: filters x kernel rows x kernel columns x input channels.
    int32_t filters = 0, kernelRows = 0, kernelCols = 0;
    // Pooling.
    int32_t poolKind = 0, windowRows = 0, windowCols = 0;
    int32_t activation = 0;
    std::vector<double> weights, bias;
    int32_t inRows = 0, inCols = 0, inChannels = 0, inSize = 0;
    int32_t outRows = 0, outCols = 0, outChannels = 0, outSize = 0;
    std::vector<double> output;
};

struct Network {
    std::vector<Layer> layers;
    std::vector<int32_t> labels;
    bool empty() const { return layers.empty(); }
};

inline constexpr int kNetworks = 15;
/* The class count of network i's group. */
int32_t classCount(int network);

/* The fifteen networks a classification uses, and its mode (0-5). */
struct NetworkSet {
    std::array<Network *, kNetworks> networks{};
    int mode = 0;
};

/* The process-wide networks, their loaded flag and the group defaults
 * (networks 3, 8 and 13). */
struct Model {
    std::array<Network, kNetworks> networks;
    bool loaded = false;
    NetworkSet set();
    Network *groupDefault(int group) { return &networks[size_t(3 + 5 * group)]; }
};
Model &model();

/* Appending layers (shapes of the evaluator). 0, -4001, -4005 (a pooling
 * layer first). */
int addConvLayer(Network &n, int32_t rows, int32_t cols, int32_t channels, int32_t filters, int32_t kernelRows,
                 int32_t kernelCols, int32_t activation);
int addPoolLayer(Network &n, int32_t kind, int32_t windowRows, int32_t windowCols);
int addDenseLayer(Network &n, int32_t inputSize, int32_t outputs, int32_t activation);

inline constexpr int kMostClasses = 38;

/* The outputs of one classification. shares (the voting modes only) is
 * the group's mean output per class: how much of their belief the
 * networks give each class, beside the vote that names only their first
 * choices. */
struct Classification {
    uint32_t cls = 0;
    double score = 0;
    std::array<uint32_t, 5> candidates{};
    std::array<double, 5> candidateScores{};
    std::array<int32_t, 5> votes{};
    int32_t candidateCount = 0;
    std::array<double, kMostClasses> shares{};
};

} // namespace lv::recog::mrd

/* Evaluates the chain on the sample; the result is the last layer's output. */
void MRDForward(lv::recog::mrd::Network &n, const double *sample);
/* Index of the largest output; the lowest index wins a tie. */
int32_t MRDArgMax(const lv::recog::mrd::Network &n);
void MRDPredict(const double *sample, lv::recog::mrd::Network &n, uint32_t *cls, double *value);
void MRDActivate(double *values, int64_t count, int32_t activation);

/* 16 x 16 (or 32 x 32) bytes of the box (inclusive bounds) of a gray
 * image with rows of width bytes. Square16 centres a square window on
 * the box (outside the image: 255); the stretches read inside the image
 * only (positions are clamped to it). */
void MRDSampleSquare16(const uint8_t *gray, int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                       int32_t bottom, uint8_t out[256]);
void MRDSampleStretch16(const uint8_t *gray, int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                        int32_t bottom, uint8_t out[256]);
void MRDSampleStretch32(const uint8_t *gray, int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                        int32_t bottom, uint8_t out[1024]);

/* The class of a box by the set's mode (see the evaluator's modes). */
void MRDClassifyCharacter(const uint8_t *gray, int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                          int32_t bottom, lv::recog::mrd::Classification *out, lv::recog::mrd::Network *single,
                          const lv::recog::mrd::NetworkSet &set);
void MRDClassifyCharacter32(const uint8_t *gray, int32_t width, int32_t height, int32_t left, int32_t top,
                            int32_t right, int32_t bottom, uint32_t *cls, double *score, lv::recog::mrd::Network &n);

/*
 * MRDParseModel
 *   The fifteen network blocks of a model file's bytes into `out`.
 * Return: 0; -4005 for a file that is not exactly fifteen valid blocks
 *   (magic, counts, shapes against 16 x 16 x 1 input and the group's
 *   classes, byte totals, short data, trailing bytes); -4001 for memory.
 *   Nothing is kept on failure.
 */
int MRDParseModel(const uint8_t *data, uint64_t size, std::array<lv::recog::mrd::Network, 15> &out);
/* The file into the process-wide networks; 0, -4005, -4001. */
int MRDReadModelFile(const char *path);
/* 0, or -8 with every network freed. */
int MRDLoadModel(const char *path);
/* Loads once; 0 or -8. */
int MRDInitialize(const char *path);
/* Frees one network's layers and labels, and says so in the log. */
void MRDReleaseNetwork(lv::recog::mrd::Network &n);
/* Releases the fifteen networks in order and clears the loaded flag. */
void MRDTerminate();
/* "MRDAllDatabase" in the folder of the library itself, as an absolute
 * path (never the working directory); "" when that folder is unknown. */
std::string MRDModelPath();
int MRTDReaderInitialize();
int MRTDReaderTerminal();

#endif /* LUMIVEX_RECOGNITION_MRD_NETWORK_H */
