// JPGTestCorpus.h: the JPEG module tests' corpus, made at test time with
// cjpeg and jpegtran, and the independent readers they are checked with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CorpusTools.h"
#include "module/JPGDecodeRequest.h"

namespace jpgtest {

struct Sample {
    std::string name;
    std::vector<uint8_t> stream;
    int channels = 0;
};

// Gray and colour; 4:4:4, 4:2:2, 4:4:0, 4:2:0; restart intervals;
// optimised tables; odd sizes; an EXIF segment and a density in dots per
// centimetre.
const std::vector<Sample> &corpusSamples();

// djpeg with its defaults (the libjpeg path decodes with them); an empty
// image when djpeg refuses the stream.
corpus::Image djpegDefault(const std::vector<uint8_t> &stream);
// djpeg with its defaults on a stream it may warn of: the image (empty
// when djpeg fails) and what it printed, every warning among its trace.
corpus::Image djpegWarnings(const std::vector<uint8_t> &stream, std::string *warnings);
// True when `djpeg -strict` decodes the stream without complaint.
bool djpegStrict(const std::vector<uint8_t> &stream);

// The stream with an EXIF APP1 (Software and Artist) inserted after APP0.
std::vector<uint8_t> withExif(const std::vector<uint8_t> &stream, const std::string &software,
                              const std::string &artist);
// The stream with APP0 density set to units/x/y.
std::vector<uint8_t> withDensity(std::vector<uint8_t> stream, int units, int x, int y);

// Runs /usr/bin/python3 with PIL on a stream; returns what the script
// prints (the stream's path is the script's sys.argv[1]).
std::string python(const std::vector<uint8_t> &stream, const std::string &script);

// Pixels of a decode in a given channel sequence, as RGB (or gray).
corpus::Image toRgb(const uint8_t *pixels, int width, int height, int64_t stride, int channelSeq);

// A decode request for `stream` under image id *id: `lines` from line
// `posY` into *des (no destination when a decode is only opened).
inline JpgDecodeRequest decodeRequest(uint8_t *id, const std::vector<uint8_t> &stream, int64_t seq,
                                      uint8_t **des = nullptr, int64_t posY = 0, int64_t lines = 0)
{
    JpgDecodeRequest q;
    q.pbyImageId = id;
    q.pJFIF = stream.data();
    q.ulJFIFSize = stream.size();
    q.pImage = des;
    q.lPosY = posY;
    q.lStripLines = lines;
    q.lRGBChannelSeq = seq;
    return q;
}

} // namespace jpgtest
