// faults.h - faults the emulated scanner injects on demand.
//
// Contents: FaultKind, FaultRule, parseFaultRule, FaultBook.
//
// A fault is written "KIND[:ARG][@TRIGGER]" (see emulator/README.md):
//   - command faults fire once, on the command block the trigger names:
//     "@N" the N-th command block since start, "@image" the next image-data
//     read, "@sheet:N" the next image-data read from the N-th sheet of the
//     run ("@sheet:N:M" from its M-th image read on), "@op:XX" the next block with opcode XX (hex), "@type:XX" the
//     next read or send of data type XX (hex); no trigger means the next
//     command block;
//   - greeting faults fire once, on the connection the trigger names: "@N"
//     the N-th connection since start; no trigger means the next one;
//   - record faults reshape every later inquiry or descriptor answer.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mrz::emu {

enum class FaultKind {
    // Check condition with a sense code.
    Sense,
    // Command-exchange faults.
    WrongCtrlIdStatus, // status bytes 0-1 carry another control ID
    WrongCtrlIdData,   // data bytes 0-1 of a read carry another control ID
    BadStatusByte,     // status byte 2 is an undefined value
    // Transport faults, carried out by the front end on the command's answer.
    Drop,        // connection closed in the middle of the answer
    Slow,        // the answer waits ARG milliseconds
    Hold,        // the read's data trickle out until the control file's release
    ShortReply,  // the answer carries fewer bytes than asked, and says so
    LongLength,  // the reply header announces more bytes than are sent
    WrongSeqnum, // the reply header carries another sequence number
    // Greeting faults.
    GreetBusy,
    GreetNoDevice,
    GreetUsb,
    GreetShort,
    GreetOther,
    // Record faults (persistent once armed).
    InquiryTextOffset,  // vendor-name offset points past the record
    InquiryTableOffset, // extended-table offset points past the record
    InquiryLong,        // inquiry announces more bytes than the record holds
    InquiryListCount,   // halftone and resolution-pair counts run past the record
    DescriptorLength,   // configuration wTotalLength below its own 9 bytes
    DescriptorZero,     // a descriptor inside the configuration with bLength 0
};

enum class FaultClass {
    Command,
    Greeting,
    Record
};

struct FaultRule {
    FaultKind kind = FaultKind::Sense;
    uint32_t argument = 0; // sense code (ASC*256+ASCQ) or delay in ms
    enum class Trigger {
        Next,
        Count,
        Image,
        Sheet,
        Opcode,
        DataType
    } trigger = Trigger::Next;
    uint32_t triggerValue = 0; // count, sheet number, opcode or data type
    uint32_t triggerRead = 0;  // "@sheet:N:M": the M-th image read of the sheet or a later one (0: any)
    std::string text;          // as written, for the log
};

FaultClass classOf(FaultKind kind);

// Parses one fault rule; nullopt when the text names no known fault.
std::optional<FaultRule> parseFaultRule(const std::string &text);

// The armed faults. Thread-safe: tests may arm faults while the emulator
// serves a connection.
class FaultBook {
public:
    void arm(const FaultRule &rule);
    // Drops every armed fault of this kind.
    void disarm(FaultKind kind);

    // Command faults due for command block number `count` with `opcode`
    // (dataType: the data type of a read or send, else nullopt; image: the
    // block is an image-data read, from sheet number `sheet` of the run,
    // the sheet's image read number `sheetRead`). Returned faults are
    // disarmed.
    std::vector<FaultRule> takeForCommand(uint32_t count, uint8_t opcode, std::optional<uint16_t> dataType, bool image,
                                          uint32_t sheet = 0, uint32_t sheetRead = 0);

    // The greeting fault due for connection number `count`, disarmed.
    std::optional<FaultRule> takeForConnection(uint32_t count);

    bool recordFault(FaultKind kind) const;

private:
    mutable std::mutex mutex_;
    std::vector<FaultRule> pending_;
    std::vector<FaultKind> records_;
};

} // namespace mrz::emu
