// faults.cpp - parsing and arming of injected faults.
#include "faults.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace mrz::emu {
namespace {

// One row of the name lookup. Several names can share a kind: "jam" and "cover" both give Sense
// and differ only in defaultArgument, which parseFaultRule copies into the rule before it looks at
// an explicit argument.
struct FaultName {
    const char *name;
    FaultKind kind;
    uint32_t defaultArgument; // sense code for the sense aliases
};

// The names tests use. "sense" takes its code as argument.
constexpr std::array kFaultNames{
    FaultName{"jam", FaultKind::Sense, 0x8001},
    FaultName{"cover", FaultKind::Sense, 0x8002},
    FaultName{"nopaper", FaultKind::Sense, 0x8003},
    FaultName{"multifeed", FaultKind::Sense, 0x8005},
    FaultName{"sense", FaultKind::Sense, 0},
    FaultName{"ctrlid", FaultKind::WrongCtrlIdStatus, 0},
    FaultName{"ctrlid-data", FaultKind::WrongCtrlIdData, 0},
    FaultName{"status", FaultKind::BadStatusByte, 0},
    FaultName{"drop", FaultKind::Drop, 0},
    FaultName{"slow", FaultKind::Slow, 2000},
    FaultName{"hold", FaultKind::Hold, 0},
    FaultName{"short-reply", FaultKind::ShortReply, 0},
    FaultName{"long-length", FaultKind::LongLength, 0},
    FaultName{"seqnum", FaultKind::WrongSeqnum, 0},
    FaultName{"greet-busy", FaultKind::GreetBusy, 0},
    FaultName{"greet-nodevice", FaultKind::GreetNoDevice, 0},
    FaultName{"greet-usb", FaultKind::GreetUsb, 0},
    FaultName{"greet-short", FaultKind::GreetShort, 0},
    FaultName{"greet-other", FaultKind::GreetOther, 0},
    FaultName{"inq-text-offset", FaultKind::InquiryTextOffset, 0},
    FaultName{"inq-table-offset", FaultKind::InquiryTableOffset, 0},
    FaultName{"inq-long", FaultKind::InquiryLong, 0},
    FaultName{"inq-list-count", FaultKind::InquiryListCount, 0},
    FaultName{"desc-length", FaultKind::DescriptorLength, 0},
    FaultName{"desc-zero", FaultKind::DescriptorZero, 0},
};

// takeForCommand compares against this so that an untriggered sense fault is not spent on such a
// command.
constexpr uint8_t kRequestSenseOpcode = 0xE3;

// The whole text must be a number. *out is written only on success, so a caller's default survives
// a failed parse. In base 16 strtoul also takes a 0x prefix.
bool parseNumber(const std::string &text, int base, uint32_t *out)
{
    // strtoul would turn empty text into 0 with nothing left over, which would pass the check
    // below. Ten characters are enough for 4294967295 and for 0xFFFFFFFF.
    if (text.empty() || text.size() > 10)
        return false;
    char *end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, base);
    // The end pointer stops at the first character that does not fit the base, so "12x" fails
    // here.
    if (*end != '\0' || v > 0xFFFFFFFFul)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

} // namespace

// The class decides which list arm() uses and which take method can return the rule. A new
// greeting or record kind has to be listed here, or it counts as a command fault.
FaultClass classOf(FaultKind kind)
{
    switch (kind) {
    case FaultKind::GreetBusy:
    case FaultKind::GreetNoDevice:
    case FaultKind::GreetUsb:
    case FaultKind::GreetShort:
    case FaultKind::GreetOther: return FaultClass::Greeting;
    case FaultKind::InquiryTextOffset:
    case FaultKind::InquiryTableOffset:
    case FaultKind::InquiryLong:
    case FaultKind::InquiryListCount:
    case FaultKind::DescriptorLength:
    case FaultKind::DescriptorZero: return FaultClass::Record;
    default: return FaultClass::Command;
    }
}

// Worked example: "sense:8005@sheet:2:3" gives kind Sense, argument 0x8005, trigger Sheet,
// triggerValue 2 and triggerRead 3.
std::optional<FaultRule> parseFaultRule(const std::string &text)
{
    FaultRule rule;
    rule.text = text;
    std::string head = text;
    std::string trigger;
    // The trigger is cut off first because it may hold colons itself: searching all of
    // "jam@sheet:2" for a colon would give the name "jam@sheet".
    if (auto at = text.find('@'); at != std::string::npos) {
        head = text.substr(0, at);
        trigger = text.substr(at + 1);
    }
    std::string name = head;
    std::string argument;
    if (auto colon = head.find(':'); colon != std::string::npos) {
        name = head.substr(0, colon);
        argument = head.substr(colon + 1);
    }
    auto found =
        std::find_if(kFaultNames.begin(), kFaultNames.end(), [&](const FaultName &f) { return name == f.name; });
    if (found == kFaultNames.end())
        return std::nullopt;
    rule.kind = found->kind;
    rule.argument = found->defaultArgument;
    // An empty argument counts as none: "slow:" keeps its 2000 ms, while "sense:" is refused
    // because it has no default code.
    if (!argument.empty()) {
        // Sense codes are written in hex like the sense table, delays in ms.
        int base = name == "sense" ? 16 : 10;
        // The test is on the name, not the kind, so "jam:8001" is refused although "jam" is a
        // Sense fault too.
        if ((name != "sense" && name != "slow") || !parseNumber(argument, base, &rule.argument)) {
            return std::nullopt;
        }
    } else if (name == "sense") {
        return std::nullopt;
    }
    // A sense code is two bytes, so "sense:18001" is refused even though it parses as a number.
    if (rule.kind == FaultKind::Sense && rule.argument > 0xFFFF)
        return std::nullopt;

    if (trigger.empty()) {
        rule.trigger = FaultRule::Trigger::Next;
    } else if (classOf(rule.kind) == FaultClass::Record) {
        return std::nullopt; // record faults hold from the moment they are armed
    } else if (trigger == "image" && classOf(rule.kind) == FaultClass::Command) {
        rule.trigger = FaultRule::Trigger::Image;
    } else if (trigger.rfind("sheet:", 0) == 0 && classOf(rule.kind) == FaultClass::Command) {
        rule.trigger = FaultRule::Trigger::Sheet;
        std::string sheet = trigger.substr(6);
        // For "2:3" the read number 3 is parsed first, then the text is cut to "2" for the sheet
        // number. Without a second number triggerRead stays 0, which matches any read.
        if (auto colon = sheet.find(':'); colon != std::string::npos) {
            if (!parseNumber(sheet.substr(colon + 1), 10, &rule.triggerRead) || rule.triggerRead == 0)
                return std::nullopt;
            sheet.resize(colon);
        }
        if (!parseNumber(sheet, 10, &rule.triggerValue) || rule.triggerValue == 0) {
            return std::nullopt;
        }
    } else if (trigger.rfind("op:", 0) == 0 && classOf(rule.kind) == FaultClass::Command) {
        rule.trigger = FaultRule::Trigger::Opcode;
        // Zero is allowed here, unlike for counts and sheets. A value above 0xFF could never equal
        // the one-byte opcode it is compared with.
        if (!parseNumber(trigger.substr(3), 16, &rule.triggerValue) || rule.triggerValue > 0xFF) {
            return std::nullopt;
        }
    } else if (trigger.rfind("type:", 0) == 0 && classOf(rule.kind) == FaultClass::Command) {
        rule.trigger = FaultRule::Trigger::DataType;
        if (!parseNumber(trigger.substr(5), 16, &rule.triggerValue) || rule.triggerValue > 0xFFFF) {
            return std::nullopt;
        }
    } else {
        // Greeting faults with any trigger text end up here, since the word triggers need a
        // command fault: "greet-busy@2" is accepted, "greet-busy@image" fails as a number.
        rule.trigger = FaultRule::Trigger::Count;
        if (!parseNumber(trigger, 10, &rule.triggerValue) || rule.triggerValue == 0) {
            return std::nullopt;
        }
    }
    return rule;
}

void FaultBook::arm(const FaultRule &rule)
{
    std::lock_guard lock(mutex_);
    // Record faults keep only their kind, since they have no trigger to wait for and no argument.
    if (classOf(rule.kind) == FaultClass::Record) {
        records_.push_back(rule.kind);
    } else {
        pending_.push_back(rule);
    }
}

void FaultBook::disarm(FaultKind kind)
{
    std::lock_guard lock(mutex_);
    // The match is by kind alone: disarming Sense drops waiting "jam", "cover" and "nopaper" rules
    // together, whatever their triggers.
    std::erase_if(pending_, [kind](const FaultRule &f) { return f.kind == kind; });
}

// Returns every due rule in the order of arming, so two untriggered faults hit the same command.
// Finding and removing happen under one lock, so a rule is handed out once.
std::vector<FaultRule> FaultBook::takeForCommand(uint32_t count, uint8_t opcode, std::optional<uint16_t> dataType,
                                                 bool image, uint32_t sheet, uint32_t sheetRead)
{
    std::lock_guard lock(mutex_);
    std::vector<FaultRule> due;
    auto isDue = [&](const FaultRule &f) {
        // Greeting rules wait in the same list and are left for takeForConnection.
        if (classOf(f.kind) != FaultClass::Command)
            return false;
        // A request sense only reports a condition; a sense fault waiting for
        // "the next command" waits for one that can have it.
        if (f.kind == FaultKind::Sense && opcode == kRequestSenseOpcode && f.trigger == FaultRule::Trigger::Next) {
            // Only untriggered rules are held back; "jam@op:E3" still fires on this opcode.
            return false;
        }
        switch (f.trigger) {
        case FaultRule::Trigger::Next: return true;
        case FaultRule::Trigger::Count: return f.triggerValue == count;
        case FaultRule::Trigger::Image: return image;
        // With "@sheet:2:3" read 3 of sheet 2 fires the rule, or a later read of that sheet. If
        // the sheet has only two reads, the rule stays pending.
        case FaultRule::Trigger::Sheet: return image && f.triggerValue == sheet && sheetRead >= f.triggerRead;
        case FaultRule::Trigger::Opcode: return f.triggerValue == opcode;
        case FaultRule::Trigger::DataType: return dataType && f.triggerValue == *dataType;
        }
        return false;
    };
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (isDue(*it)) {
            due.push_back(*it);
            // erase returns the next element, so the iterator must not be advanced again.
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

// Takes one rule per connection, the earliest armed that matches: two untriggered greeting faults
// hit two successive connections.
std::optional<FaultRule> FaultBook::takeForConnection(uint32_t count)
{
    std::lock_guard lock(mutex_);
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (classOf(it->kind) != FaultClass::Greeting)
            continue;
        if (it->trigger == FaultRule::Trigger::Next ||
            (it->trigger == FaultRule::Trigger::Count && it->triggerValue == count)) {
            // Copied first, because erase invalidates the iterator.
            FaultRule rule = *it;
            pending_.erase(it);
            return rule;
        }
    }
    return std::nullopt;
}

// Asking does not use the fault up, so each later answer can be reshaped too.
bool FaultBook::recordFault(FaultKind kind) const
{
    std::lock_guard lock(mutex_);
    return std::find(records_.begin(), records_.end(), kind) != records_.end();
}

} // namespace mrz::emu
