// ScriptedIo.h - an IoObject back end whose device answers from a script.
//
// Each command block sent takes the next scripted reply: the data the
// device returns (for a read), the 3-byte status, or a failing leg. The
// back end records every command block and every byte sent, so tests can
// check the exact bytes of the command-block layer.
#pragma once

#include "io/IoObject.h"

#include <array>
#include <cstring>
#include <deque>
#include <vector>

namespace zvlld::test {

struct ScriptedReply {
    std::vector<uint8_t> data;       // device-to-host data phase
    std::array<uint8_t, 3> status{}; // bytes 0-1 usually the control ID
    bool failCommand = false;
    bool failData = false;
    bool failStatus = false;
};

class ScriptedIo : public IoObject {
public:
    std::deque<ScriptedReply> replies;
    std::vector<CommandBlock> commands;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<uint32_t> readLengths;

    bool deviceThere = true; // what CheckDevice answers
    bool reopenWorks = true; // what InitializeDevice does
    int initializeCalls = 0;
    int terminateCalls = 0;

    uint16_t ctrlId() const { return wCtrlID; }

    // A reply with a good status echoing the control ID.
    ScriptedReply good(std::vector<uint8_t> data = {}) const
    {
        ScriptedReply r;
        r.data = std::move(data);
        r.status = {static_cast<uint8_t>(wCtrlID >> 8), static_cast<uint8_t>(wCtrlID), 0};
        return r;
    }
    ScriptedReply withStatus(uint8_t statusByte, std::vector<uint8_t> data = {}) const
    {
        ScriptedReply r = good(std::move(data));
        r.status[2] = statusByte;
        return r;
    }
    // Data beginning with the control ID, as non-image replies do.
    std::vector<uint8_t> ctrlData(size_t length) const
    {
        std::vector<uint8_t> d(length, 0);
        if (length >= 2) {
            d[0] = static_cast<uint8_t>(wCtrlID >> 8);
            d[1] = static_cast<uint8_t>(wCtrlID);
        }
        return d;
    }
    // A 44-byte sense record with the given key and sense code, and the
    // valid-byte count of the last transfer.
    static std::vector<uint8_t> sense(uint8_t key, uint16_t code, uint32_t senseInfo = 0)
    {
        std::vector<uint8_t> s(kSenseDataSize, 0);
        s[4] = 0x70;
        s[5] = key;
        s[7] = static_cast<uint8_t>(code >> 8);
        s[8] = static_cast<uint8_t>(code);
        s[9] = static_cast<uint8_t>(senseInfo >> 24);
        s[10] = static_cast<uint8_t>(senseInfo >> 16);
        s[11] = static_cast<uint8_t>(senseInfo >> 8);
        s[12] = static_cast<uint8_t>(senseInfo);
        return s;
    }
    // A command that ends in check condition, followed by its request sense.
    void checkCondition(uint8_t key, uint16_t code, uint32_t senseInfo = 0, std::vector<uint8_t> data = {})
    {
        replies.push_back(withStatus(2, std::move(data)));
        replies.push_back(good(sense(key, code, senseInfo)));
    }

    bool DoIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength) override
    {
        Legs legs(*this);
        return RunCommandExchange(command, data, readLength, writeLength, legs);
    }
    bool GetButtonStatus(uint8_t *) override { return false; }
    bool CheckDevice() override { return deviceThere; }
    bool InitializeDevice(ZvDrvDeviceInformation *info) override
    {
        ++initializeCalls;
        deviceThere = reopenWorks;
        return reopenWorks && IoObject::InitializeDevice(info);
    }
    bool TerminateDevice() override
    {
        ++terminateCalls;
        return IoObject::TerminateDevice();
    }

private:
    class Legs final : public IoLegs {
    public:
        explicit Legs(ScriptedIo &io) : m_io(io) {}
        bool SendCommand(const uint8_t *command) override
        {
            CommandBlock b;
            std::memcpy(b.data(), command, b.size());
            m_io.commands.push_back(b);
            if (m_io.replies.empty())
                return false; // no device answer scripted: a dead link
            m_reply = m_io.replies.front();
            m_io.replies.pop_front();
            return !m_reply.failCommand;
        }
        bool ReadData(uint8_t *data, uint32_t length) override
        {
            m_io.readLengths.push_back(length);
            if (m_reply.failData)
                return false;
            std::memset(data, 0, length);
            if (!m_reply.data.empty())
                std::memcpy(data, m_reply.data.data(), std::min<size_t>(length, m_reply.data.size()));
            return true;
        }
        bool WriteData(const uint8_t *data, uint32_t length) override
        {
            m_io.sent.emplace_back(data, data + length);
            return !m_reply.failData;
        }
        bool ReadStatus(uint8_t *status) override
        {
            if (m_reply.failStatus)
                return false;
            std::memcpy(status, m_reply.status.data(), 3);
            return true;
        }

    private:
        ScriptedIo &m_io;
        ScriptedReply m_reply;
    };
};

} // namespace zvlld::test
