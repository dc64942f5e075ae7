// datatypes.cpp - reads and sends by data type: the records the emulated
// scanner answers and takes besides image data (NVRAM and its tags,
// calibration, lamp, duplex information, JPEG tables, buttons, background
// lines, imprinter; date and time, gamma, colour matrix, hardware settings,
// paper release, reset).
#include <algorithm>
#include <iterator>

#include "byteorder.h"
#include "codes.h"
#include "devicecore.h"

namespace mrz::emu {
namespace {

// Sends the device accepts and keeps no state from.
constexpr uint16_t kAcceptedSends[] = {
    kTypeImage,         kTypeCalibrationInfo,    kTypeGamma,   kTypeControlRaw, kTypeTuneBottomRight,
    kTypeTuneTopLeft,   kTypeHardwareProcessing, kTypeRawData, kTypeLamp,       kTypeDuplex,
    kTypeImprinterHead, kTypeImprinterMotor,
};

// The shading calibration the device asks for: its white reference is
// kCalibrationWidth pixels of kCalibrationLines lines, 1 byte per sample.
constexpr uint16_t kCalibrationWidth = 2550;
constexpr uint8_t kCalibrationLines = 4;
constexpr uint16_t kCalibrationTarget = 230;

// White reference sample of a column: a light level that differs from
// column to column, so per-column gains are told apart.
uint8_t whiteReference(uint32_t column) { return static_cast<uint8_t>(176 + column % 64); }

// Feeder background: one level per side, so a host that mixes up the sides
// of a two-sided background sees it in its padding colour.
constexpr uint8_t kBackgroundFront = 0xEE;
constexpr uint8_t kBackgroundRear = 0xD4;

// Nine coefficient words: bit 12 the sign, bits 10-11 the integer part,
// bits 0-9 thousandths (0-999); nothing above bit 12.
bool isColourMatrix(const std::vector<uint8_t> &d)
{
    if (d.size() != 18)
        return false;
    for (size_t i = 0; i < d.size(); i += 2) {
        const uint16_t word = getBE16(&d[i]);
        if ((word & 0xE000) != 0 || (word & 0x3FF) > 999)
            return false;
    }
    return true;
}

// NVRAM tags whose values live in the whole record: tag -> record offset.
struct TagField {
    int tag;
    size_t offset;
};
constexpr TagField kTagFields[] = {
    {3, nvram::kFirstScanMonth}, {6, nvram::kPowerSaving}, {7, nvram::kPowerOffTime},
    {8, nvram::kPreFeed},        {9, nvram::kPreFeedTime},
};
// Value widths of tags 1 to 22.
constexpr uint8_t kTagWidths[23] = {0, 16, 16, 6, 4, 4, 2, 2, 1, 1, 4, 4, 4, 4, 4, 4, 2, 4, 4, 4, 1, 4, 1};

} // namespace

// The background of the side the window scans. Two-sided windows: in the
// transfer modes that send both sides in one stream the read holds the
// front, then the rear, in halves; in the others the host reads each side
// on its own, front first.
void DeviceCore::serveBackground(uint8_t *d)
{
    const uint16_t method = window_ ? window_->scanMethod : kMethodFeederFront;
    uint8_t first = method == kMethodFeederRear ? kBackgroundRear : kBackgroundFront;
    uint32_t frontBytes = dataLength_;
    if (method == kMethodFeederDuplex) {
        const uint8_t mode = config_.duplexMode;
        if (mode == 2 || mode == 3 || mode == 5) {
            frontBytes = dataLength_ / 2;
        } else if (backgroundReads_++ % 2 == 1) {
            first = kBackgroundRear;
        }
    }
    std::fill(d, d + frontBytes, first);
    std::fill(d + frontBytes, d + dataLength_, kBackgroundRear);
    log_->event(frontBytes == dataLength_ ? (first == kBackgroundRear ? "background rear" : "background front")
                                          : "background front and rear");
}

void DeviceCore::doRead(uint16_t dataType)
{
    dataIn_.assign(dataLength_, 0);
    uint8_t *d = dataIn_.data();
    auto need = [&](uint32_t n) {
        if (dataLength_ >= n)
            return true;
        checkCondition(kSenseInvalidField, kKeyIllegalRequest);
        return false;
    };
    if (dataType >= kTypeNvramTagFirst && dataType <= kTypeNvramTagLast) {
        const int tag = dataType - kTypeNvramTagFirst + 1;
        const uint8_t width = kTagWidths[tag];
        if (!need(4u + width))
            return;
        d[2] = 1;
        d[3] = width;
        for (const TagField &field : kTagFields) {
            if (field.tag == tag)
                std::copy_n(&state_.nvram[field.offset], width, d + 4);
        }
        if (auto it = state_.tags.find(tag); it != state_.tags.end()) {
            std::copy_n(it->second.begin(), std::min<size_t>(width, it->second.size()), d + 4);
        }
        return;
    }
    switch (dataType) {
    case kTypeImage: doImageRead(); return;
    case kTypeNvram: std::copy_n(state_.nvram.begin(), std::min<size_t>(state_.nvram.size(), dataLength_), d); return;
    case kTypeCalibrationInfo:
        if (!need(36))
            return;
        d[2] = 1;
        d[3] = 36;
        putBE16(d + 4, kCalibrationWidth);
        d[6] = 1; // bytes per sample
        d[7] = kCalibrationLines;
        d[8] = 0; // calibration needed
        for (int i = 0; i < 6; ++i)
            putBE16(d + 13 + 2 * i, kCalibrationTarget);
        return;
    case kTypeCalibrationGray:
    case kTypeCalibrationColour: {
        // A 5-byte header, then lines of white reference samples: one per
        // pixel, or R, G, B per pixel for colour.
        const uint32_t perLine = dataType == kTypeCalibrationColour ? 3u * kCalibrationWidth : kCalibrationWidth;
        for (uint32_t i = 5; i < dataLength_; ++i)
            d[i] = whiteReference((i - 5) % perLine);
        return;
    }
    case kTypeCalibrationCycles:
        if (need(8))
            putBE32(d + 4, 1);
        return;
    case kTypeCalibrationStatus:
        if (need(8))
            d[4] = 0; // finished
        return;
    case kTypeWithdrawStatus:
    case kTypePaperRelease: // the reply of a control raw-data exchange
    case kTypeRawData: return;
    case kTypeJpegTables: {
        // The tables the next JPEG page is coded with.
        if (!need(kJpegTableRecordLength))
            return;
        d[2] = 1;
        d[3] = kJpegTableRecordLength;
        const auto tables =
            hostJpegTables_.value_or(jpegQuantTables(window_ ? window_->format.jpegQuality : PageFormat{}.jpegQuality));
        std::copy(tables.begin(), tables.end(), d + 4);
        return;
    }
    case kTypeBackground: serveBackground(d); return;
    case kTypeLamp:
        if (need(5))
            d[4] = 1; // lamp ready
        return;
    case kTypeButtons:
        if (!need(11))
            return;
        d[2] = 200;
        for (int i = 0; i < 5; ++i)
            d[5 + i] = static_cast<uint8_t>(i + 1);
        return;
    case kTypeDuplex:
        if (need(7)) {
            d[4] = config_.duplexMode;
            // Interleaved modes: the unit of alternation in lines.
            if (config_.duplexMode >= 1 && config_.duplexMode <= 3)
                putBE16(d + 5, config_.demuxLines);
        }
        return;
    case kTypeImprinterInquiry:
        if (need(kImprinterRecordLength))
            d[7] = 0x03; // imprinter and head present
        return;
    case kTypeImprinterInfo:
        if (!need(kImprinterRecordLength))
            return;
        d[2] = 1;
        putBE32(d + 3, kImprinterRecordLength);
        putBE16(d + 23, kImprinterDataLength);
        return;
    case kTypeImprinterData:
        if (!need(7))
            return;
        d[2] = 1;
        putBE32(d + 3, dataLength_);
        std::copy_n(imprinterData_.begin(), std::min<size_t>(imprinterData_.size(), dataLength_ - 7), d + 7);
        return;
    default:
        log_->event("read of unknown data type " + hex4(dataType));
        checkCondition(kSenseInvalidField, kKeyIllegalRequest);
        return;
    }
}

void DeviceCore::doSend(uint16_t dataType)
{
    const std::vector<uint8_t> &d = dataOut_;
    if (dataType >= kTypeNvramTagFirst && dataType <= kTypeNvramTagLast) {
        const int tag = dataType - kTypeNvramTagFirst + 1;
        const uint8_t width = kTagWidths[tag];
        if (d.size() < 4u + width || d[3] != width) {
            checkCondition(kSenseInvalidField, kKeyIllegalRequest);
            return;
        }
        bool inRecord = false;
        for (const TagField &field : kTagFields) {
            if (field.tag == tag) {
                std::copy_n(d.begin() + 4, width, &state_.nvram[field.offset]);
                inRecord = true;
            }
        }
        if (!inRecord)
            state_.tags[tag].assign(d.begin() + 4, d.begin() + 4 + width);
        saveState();
        return;
    }
    if (dataType >= kTypeImprinterFirstSend && dataType <= kTypeImprinterLastSend)
        return;
    switch (dataType) {
    case kTypeDateTime:
        if (d.size() < 16)
            break;
        log_->event("date and time " + std::to_string(1900 + getBE16(&d[4])) + "-" +
                    std::to_string(getBE16(&d[6]) + 1) + "-" + std::to_string(getBE16(&d[8])) + " " +
                    std::to_string(getBE16(&d[10])) + ":" + std::to_string(getBE16(&d[12])) + ":" +
                    std::to_string(getBE16(&d[14])));
        return;
    case kTypeNvramWrite:
        // Only whole records of this device's class (2) are taken.
        if (d.size() != kNvramWriteLength || d[2] != 2 || getBE16(&d[3]) != kNvramWriteLength)
            break;
        std::copy(d.begin() + 5 + nvram::kWriteShift, d.end(), state_.nvram.begin() + 5);
        saveState();
        log_->event("NVRAM written, DTQ " + std::to_string(getBE16(&d[5])));
        return;
    case kTypePaperRelease:
        if (d.size() < 7)
            break;
        log_->event("paper released, direction " + std::to_string(d[3]));
        if (sheet_)
            endSheet("ejected");
        return;
    case kTypeReset:
        if (d.size() < 12)
            break;
        log_->event("reset");
        if (sheet_)
            endSheet("ejected at reset");
        return;
    case kTypeImprinterData:
        if (d.size() < 7)
            break;
        imprinterData_.assign(d.begin() + 7, d.end());
        return;
    case kTypeGains: {
        // One row of gains for the calibration width: six zero bytes, the
        // high byte of the block length, then 16-bit little-endian gains.
        const size_t length = 2u * kCalibrationWidth + 7;
        if (d.size() != length || std::any_of(d.begin(), d.begin() + 6, [](uint8_t b) { return b != 0; }) ||
            d[6] != (length >> 8))
            break;
        log_->event("calibration gains, first " + std::to_string(d[7] | (d[8] << 8)));
        return;
    }
    case kTypeColourMatrix:
        // Nine coefficient words: sign bit 12, two integer bits, thousandths.
        if (!isColourMatrix(d))
            break;
        log_->event("colour matrix");
        return;
    case kTypeJpegTables: {
        // Host-supplied tables: JPEG pages are coded with them from now on.
        if (d.size() < kJpegTableRecordLength)
            break;
        std::array<uint8_t, 128> tables;
        std::copy_n(d.begin() + 4, tables.size(), tables.begin());
        if (std::find(tables.begin(), tables.end(), 0) != tables.end())
            break; // 0 is no step
        hostJpegTables_ = tables;
        return;
    }
    default:
        if (std::find(std::begin(kAcceptedSends), std::end(kAcceptedSends), dataType) != std::end(kAcceptedSends)) {
            return;
        }
        log_->event("send of unknown data type " + hex4(dataType));
        break;
    }
    checkCondition(kSenseInvalidField, kKeyIllegalRequest);
}

} // namespace mrz::emu
