// PipePackets.h - packets put into a pipe and drained from it whole
// (header and payload) by the tests of the threads between pipes, and the
// fields of their payloads.
#ifndef ZVLLD_JOB_TESTS_PIPEPACKETS_H
#define ZVLLD_JOB_TESTS_PIPEPACKETS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "job/CExtPipe.h"
#include "job/PipePacket.h"

namespace zvlld::jobtest {

struct Packet {
    PipePacketHeader header;
    std::vector<uint8_t> payload;
};

// One packet of `type` with its payload, all of it image data.
inline void Put(CExtPipe &pipe, uint32_t type, const std::vector<uint8_t> &payload = {}, bool finished = false,
                int32_t status = 0)
{
    PipePacketHeader h;
    h.type = type;
    h.dwSize = h.dwEffectiveSize = static_cast<uint32_t>(payload.size());
    h.blJobFinished = finished;
    h.lStatusLong = status;
    ASSERT_TRUE(WritePipePacket(pipe, h, payload.data()));
}

// Every whole packet the pipe holds now.
inline std::vector<Packet> Drain(CExtPipe &pipe)
{
    std::vector<Packet> all;
    while (pipe.DataSize() >= static_cast<int64_t>(sizeof(PipePacketHeader))) {
        Packet p;
        EXPECT_TRUE(ReadPipePacketHeader(pipe, &p.header));
        p.payload.resize(p.header.dwSize);
        if (p.header.dwSize != 0) {
            EXPECT_EQ(1, pipe.Read(p.header.dwSize, p.payload.data()));
        }
        all.push_back(p);
    }
    return all;
}

// A 32-bit field of a payload (the image information's), in host order.
inline uint32_t U32(const std::vector<uint8_t> &payload, size_t at)
{
    uint32_t v;
    std::memcpy(&v, &payload[at], 4);
    return v;
}

} // namespace zvlld::jobtest

#endif // ZVLLD_JOB_TESTS_PIPEPACKETS_H
