// FakeScanner.h - a scanner stand-in at the I/O-object level for the tests
// of the device records (imprinter, NVRAM) and of the device operations.
//
// It runs the real command exchange of IoObject (12-byte command blocks,
// control-ID checks, 3-byte status) over legs that decode each block the way
// a scanner would: reads are served from scripted replies by data type
// (bytes 0-1 carry the control ID where the protocol expects it), media
// checks by mode, sends are recorded with their block and data, and chosen
// data types fail with a transfer error.
#pragma once

#include "io/IoObject.h"
#include "support/ByteOrder.h"

#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <vector>

namespace zvlld::testing {

class FakeScanner : public IoObject {
public:
    struct Exchange {
        CommandBlock block;
        std::vector<uint8_t> data; // bytes sent (sends) or served (reads)
        uint8_t opcode() const { return block[0]; }
        uint16_t dataType() const { return readBE16(&block[3]); }
        uint32_t length() const { return readBE32(&block[7]); }
    };

    // Replies of reads by data type: the front reply is used and dropped
    // while more than one is queued; the last one stays.
    void ScriptRead(uint16_t dataType, std::vector<uint8_t> reply) { m_reads[dataType].push_back(std::move(reply)); }
    void ClearReads(uint16_t dataType) { m_reads.erase(dataType); }
    void ScriptMediaCheck(uint8_t mode, std::vector<uint8_t> reply) { m_media[mode] = std::move(reply); }
    // The inquiry record both steps of an inquiry read from.
    void ScriptInquiry(std::vector<uint8_t> record) { m_inquiry = std::move(record); }
    // Every exchange for this read or send data type fails as a transfer.
    void FailDataType(uint16_t dataType) { m_failTypes.insert(dataType); }
    void HealDataType(uint16_t dataType) { m_failTypes.erase(dataType); }
    void FailOpcode(uint8_t opcode) { m_failOpcodes.insert(opcode); }

    std::vector<Exchange> log;
    std::vector<uint8_t> buttonReport;
    int lockStarts = 0;
    int lockEnds = 0;
    bool lockStartFails = false;

    // Sends of a data type, in order.
    std::vector<std::vector<uint8_t>> Sent(uint16_t dataType) const
    {
        std::vector<std::vector<uint8_t>> out;
        for (const Exchange &e : log)
            if (e.opcode() == IO_OP_SEND && e.dataType() == dataType)
                out.push_back(e.data);
        return out;
    }
    // Commands of an opcode (and data type, for reads and sends), in order.
    std::vector<Exchange> Commands(uint8_t opcode) const
    {
        std::vector<Exchange> out;
        for (const Exchange &e : log)
            if (e.opcode() == opcode)
                out.push_back(e);
        return out;
    }
    size_t ReadCount(uint16_t dataType) const
    {
        size_t n = 0;
        for (const Exchange &e : log)
            n += e.opcode() == IO_OP_READ && e.dataType() == dataType;
        return n;
    }

    bool DoIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength) override
    {
        Legs legs(*this);
        return RunCommandExchange(command, data, readLength, writeLength, legs);
    }
    bool GetButtonStatus(uint8_t *report) override
    {
        if (buttonReport.empty())
            return false;
        std::memcpy(report, buttonReport.data(), buttonReport.size());
        return true;
    }
    bool IoLockStart() override
    {
        ++lockStarts;
        if (lockStartFails) {
            SetLastStatus(-UVAR_SYSTEM_ERROR);
            return false;
        }
        return IoObject::IoLockStart();
    }
    bool IoLockEnd() override
    {
        ++lockEnds;
        return IoObject::IoLockEnd();
    }

private:
    class Legs : public IoLegs {
    public:
        explicit Legs(FakeScanner &s) : m_s(s) {}
        bool SendCommand(const uint8_t *command) override
        {
            Exchange e;
            std::memcpy(e.block.data(), command, kCommandBlockSize);
            m_s.log.push_back(e);
            return !m_s.Fails(m_s.log.back());
        }
        bool ReadData(uint8_t *data, uint32_t length) override
        {
            Exchange &e = m_s.log.back();
            std::vector<uint8_t> reply = m_s.Reply(e);
            std::memset(data, 0, length);
            if (!reply.empty())
                std::memcpy(data, reply.data(), std::min<size_t>(length, reply.size()));
            const uint16_t type = e.opcode() == IO_OP_READ ? e.dataType() : 0;
            if (type != 0x0000 && type != 0x009A && type != 0x009B && length >= 2) {
                uint16_t id = 0;
                m_s.GetCtrlID(&id);
                writeBE16(data, id);
            }
            e.data.assign(data, data + length);
            return true;
        }
        bool WriteData(const uint8_t *data, uint32_t length) override
        {
            m_s.log.back().data.assign(data, data + length);
            return true;
        }
        bool ReadStatus(uint8_t *status) override
        {
            uint16_t id = 0;
            m_s.GetCtrlID(&id);
            writeBE16(status, id);
            status[2] = kIoStatusGood;
            return true;
        }

    private:
        FakeScanner &m_s;
    };

    bool Fails(const Exchange &e) const
    {
        if (m_failOpcodes.count(e.opcode()))
            return true;
        const bool typed = e.opcode() == IO_OP_READ || e.opcode() == IO_OP_SEND;
        return typed && m_failTypes.count(e.dataType());
    }

    std::vector<uint8_t> Reply(const Exchange &e)
    {
        if (e.opcode() == IO_OP_INQUIRY)
            return m_inquiry;
        if (e.opcode() == IO_OP_MEDIA_CHECK) {
            auto it = m_media.find(e.block[9]);
            return it == m_media.end() ? std::vector<uint8_t>{} : it->second;
        }
        if (e.opcode() != IO_OP_READ)
            return {};
        auto it = m_reads.find(e.dataType());
        if (it == m_reads.end() || it->second.empty())
            return {};
        std::vector<uint8_t> r = it->second.front();
        if (it->second.size() > 1)
            it->second.pop_front();
        return r;
    }

    std::map<uint16_t, std::deque<std::vector<uint8_t>>> m_reads;
    std::map<uint8_t, std::vector<uint8_t>> m_media;
    std::vector<uint8_t> m_inquiry;
    std::set<uint16_t> m_failTypes;
    std::set<uint8_t> m_failOpcodes;
};

} // namespace zvlld::testing
