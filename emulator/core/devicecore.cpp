// devicecore.cpp - the command-block state machine of the emulated scanner.
//
// Command blocks (bytes 0-11, multi-byte values most significant first):
//   E2 inquiry        byte 4 page, bytes 9-10 allocation length, data in
//   E3 request sense  byte 10 length (44), byte 11 flag, data in
//   E4 set window     bytes 8-10 length, data out (the 96-byte window)
//   E6/E7 reserve/release unit, byte 11 mode, no data
//   E8 media check    byte 9 mode, byte 10 length; data out for mode 2
//   A8 read / AA send bytes 3-4 data type, bytes 7-10 length
// Bytes 1-2 of every block carry the host's control ID, which the status
// echoes.
#include "devicecore.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <utility>

#include "byteorder.h"
#include "codes.h"

namespace mrz::emu {
namespace {

// A data phase larger than this is refused.
constexpr uint32_t kMaxDataPhase = 64u << 20;

// The bare button read of the network link.
constexpr uint32_t kButtonBlockLength = 20;

// The undefined status byte sent by the "status" fault.
constexpr uint8_t kUndefinedStatus = 0x08;

} // namespace

DeviceCore::DeviceCore(DeviceConfig config, TraceLog *log)
    : config_(std::move(config)), log_(log), renderer_(config_.pictures), pacer_(config_.feedRate)
{
    state_.nvram = makeFactoryNvram(config_.serial,
                                    config_.modelName.empty() ? modelNameFor(config_.productId) : config_.modelName);
    if (!config_.statePath.empty() && !state_.load(config_.statePath)) {
        log_->event("state: cannot read " + config_.statePath);
    }
    imprinterData_.assign(kImprinterDataLength, 0);
}

DeviceCore::~DeviceCore() { saveState(); }

void DeviceCore::saveState()
{
    if (!config_.statePath.empty() && !state_.save(config_.statePath)) {
        log_->event("state: cannot write " + config_.statePath);
    }
}

bool DeviceCore::pollControlFile()
{
    if (config_.controlPath.empty())
        return false;
    std::ifstream file(config_.controlPath);
    if (!file)
        return false;
    bool release = false;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line == "release") {
            faults_.disarm(FaultKind::Slow);
            faults_.disarm(FaultKind::Hold);
            held_ = false;
            log_->event("control: release");
            release = true;
        } else if (auto rule = parseFaultRule(line)) {
            faults_.arm(*rule);
            log_->event("armed " + line);
        } else {
            log_->event("control: unknown fault " + line);
        }
    }
    file.close();
    std::remove(config_.controlPath.c_str());
    return release;
}

std::optional<FaultRule> DeviceCore::beginConnection()
{
    ++connectionCount_;
    pollControlFile();
    phase_ = Phase::Idle;
    return faults_.takeForConnection(connectionCount_);
}

void DeviceCore::endConnection()
{
    phase_ = Phase::Idle;
    nextPickFrom_.reset();
    returnUnpickedSheet();
    if (sheet_ && sheet_->touched)
        endSheet("ejected, host gone");
}

// ---- Transfers -----------------------------------------------------------

Answer DeviceCore::control(std::span<const uint8_t, 8> setup, std::span<const uint8_t> out)
{
    const uint8_t requestType = setup[0];
    const uint8_t request = setup[1];
    const uint16_t value = getLE16(&setup[2]);
    const uint16_t length = getLE16(&setup[6]);
    Answer answer;
    if (requestType == 0x40 && request == 4) {
        if (out.size() != kCommandLength) {
            answer.ok = false;
            return answer;
        }
        startCommand(out);
        return answer;
    }
    if (requestType == 0x80 && request == 6) { // GET_DESCRIPTOR
        switch (value >> 8) {
        case 1: answer.data = deviceDescriptor(); break;
        case 2: answer.data = configurationDescriptor(); break;
        case 3: answer.data = stringDescriptor(static_cast<uint8_t>(value)); break;
        default: answer.ok = false; return answer;
        }
        if (answer.data.empty())
            answer.ok = false;
        if (answer.data.size() > length)
            answer.data.resize(length);
        return answer;
    }
    if ((requestType & 0x60) == 0)
        return answer; // other standard requests: accepted
    answer.ok = false;
    return answer;
}

Answer DeviceCore::bulkOut(std::span<const uint8_t> data)
{
    Answer answer;
    if (phase_ != Phase::DataOut) {
        log_->event("bulk-out outside a data phase");
        answer.ok = false;
        return answer;
    }
    size_t take = std::min<size_t>(data.size(), dataLength_ - dataOut_.size());
    dataOut_.insert(dataOut_.end(), data.begin(), data.begin() + take);
    if (dataOut_.size() == dataLength_) {
        log_->bytes("RX", "DATA", dataOut_);
        finishCommand();
        phase_ = Phase::Status;
    }
    return answer;
}

Answer DeviceCore::bulkIn(uint32_t length)
{
    Answer answer;
    switch (phase_) {
    case Phase::DataIn: {
        size_t take = std::min<size_t>(length, dataIn_.size() - dataInServed_);
        answer.data.assign(dataIn_.begin() + dataInServed_, dataIn_.begin() + dataInServed_ + take);
        dataInServed_ += take;
        answer.held = held_;
        answer.linkFault = std::exchange(linkFault_, LinkFault::None);
        if (dataInServed_ == dataIn_.size())
            phase_ = Phase::Status;
        return answer;
    }
    case Phase::Status: {
        uint16_t ctrl = getBE16(&block_[kCmdCtrlId]);
        if (wrongCtrlIdStatus_)
            ctrl ^= 0xFFFF;
        answer.data = {static_cast<uint8_t>(ctrl >> 8), static_cast<uint8_t>(ctrl),
                       badStatusByte_ ? kUndefinedStatus : statusByte_};
        log_->bytes("TX", "STATUS", answer.data);
        answer.linkFault = std::exchange(linkFault_, LinkFault::None);
        answer.delayMs = std::exchange(delayMs_, 0);
        phase_ = Phase::Idle;
        return answer;
    }
    case Phase::Idle: {
        // A bulk-in without a command is the button read of the network link:
        // a 20-byte block whose bytes 4-11 are the button report (all zero:
        // nothing pressed).
        answer.data.assign(std::min<uint32_t>(length, kButtonBlockLength), 0);
        return answer;
    }
    case Phase::DataOut: break;
    }
    log_->event("bulk-in during a data-out phase");
    answer.ok = false;
    return answer;
}

Answer DeviceCore::interruptIn(uint32_t length)
{
    Answer answer;
    answer.data.assign(std::min<uint32_t>(length, 8), 0); // nothing pressed
    return answer;
}

// ---- Command exchange ------------------------------------------------------

void DeviceCore::checkCondition(uint16_t code, uint8_t key)
{
    statusByte_ = kStatusCheckCondition;
    sense_ = Sense{};
    sense_.key = key;
    sense_.code = code;
}

void DeviceCore::startCommand(std::span<const uint8_t> block)
{
    std::copy(block.begin(), block.end(), block_);
    log_->bytes("RX", "CMD", block);
    ++commandCount_;
    // The host took the last answer: the sheet it held for was picked.
    unpicked_.reset();
    pollControlFile();

    const uint8_t opcode = block_[0];
    const uint16_t dataType = getBE16(&block_[kCmdDataType]);
    const bool imageRead = opcode == kOpRead && dataType == kTypeImage;
    const bool dataTransfer = opcode == kOpRead || opcode == kOpSend;

    senseFault_.reset();
    wrongCtrlIdStatus_ = wrongCtrlIdData_ = badStatusByte_ = false;
    linkFault_ = LinkFault::None;
    delayMs_ = 0;
    held_ = false;
    // An image read comes from the sheet in the feeder or feeds the next one:
    // either way the sheet after those that have left.
    if (imageRead) {
        if (readsSheet_ != sheetsThisRun_ + 1) {
            readsSheet_ = sheetsThisRun_ + 1;
            readsOfSheet_ = 0;
        }
        ++readsOfSheet_;
    }
    for (const FaultRule &f :
         faults_.takeForCommand(commandCount_, opcode, dataTransfer ? std::optional<uint16_t>(dataType) : std::nullopt,
                                imageRead, sheetsThisRun_ + 1, imageRead ? readsOfSheet_ : 0)) {
        log_->event("fault " + f.text + " on command " + std::to_string(commandCount_));
        switch (f.kind) {
        case FaultKind::Sense: senseFault_ = f; break;
        case FaultKind::WrongCtrlIdStatus: wrongCtrlIdStatus_ = true; break;
        case FaultKind::WrongCtrlIdData: wrongCtrlIdData_ = true; break;
        case FaultKind::BadStatusByte: badStatusByte_ = true; break;
        case FaultKind::Drop: linkFault_ = LinkFault::Drop; break;
        case FaultKind::Slow: delayMs_ = f.argument; break;
        case FaultKind::Hold: held_ = true; break;
        case FaultKind::ShortReply: linkFault_ = LinkFault::ShortReply; break;
        case FaultKind::LongLength: linkFault_ = LinkFault::LongLength; break;
        case FaultKind::WrongSeqnum: linkFault_ = LinkFault::WrongSeqnum; break;
        default: break;
        }
    }

    statusByte_ = kStatusGood;
    dataIn_.clear();
    dataInServed_ = 0;
    dataOut_.clear();
    dataLength_ = 0;
    bool dataOut = false;
    switch (opcode) {
    case kOpInquiry: dataLength_ = getBE16(&block_[kCmdAllocLength]); break;
    case kOpRequestSense: dataLength_ = block_[kCmdMediaLength]; break;
    case kOpSetWindow:
        dataLength_ = getBE24(&block_[kCmdWindowLength]);
        dataOut = true;
        break;
    case kOpMediaCheck:
        dataLength_ = block_[kCmdMediaLength];
        dataOut = block_[kCmdMediaMode] == 2;
        break;
    case kOpRead: dataLength_ = getBE32(&block_[kCmdLength32]); break;
    case kOpSend:
        dataLength_ = getBE32(&block_[kCmdLength32]);
        dataOut = true;
        break;
    case kOpReserveUnit:
    case kOpReleaseUnit: break;
    default:
        checkCondition(kSenseInvalidCommand, kKeyIllegalRequest);
        phase_ = Phase::Status;
        return;
    }
    if (dataLength_ > kMaxDataPhase) {
        log_->event("data phase of " + std::to_string(dataLength_) + " bytes refused");
        checkCondition(kSenseInvalidField, kKeyIllegalRequest);
        dataLength_ = 0;
        phase_ = Phase::Status;
        return;
    }
    if (dataOut && dataLength_ > 0) {
        phase_ = Phase::DataOut;
        return;
    }
    finishCommand();
    phase_ = dataIn_.empty() ? Phase::Status : Phase::DataIn;
}

void DeviceCore::finishCommand()
{
    const uint8_t opcode = block_[0];
    const uint16_t dataType = getBE16(&block_[kCmdDataType]);
    const bool inPhase =
        !(opcode == kOpSetWindow || opcode == kOpSend || (opcode == kOpMediaCheck && block_[kCmdMediaMode] == 2));

    // A sense fault stops the command, except a multifeed met while reading an
    // image: its data are valid and the multifeed rides on the read's status.
    const bool multifeedOnRead =
        senseFault_ && opcode == kOpRead && dataType == kTypeImage && senseFault_->argument == kSenseMultifeed;
    if (senseFault_ && !multifeedOnRead && opcode != kOpRequestSense) {
        if (inPhase)
            dataIn_.assign(dataLength_, 0);
        const uint16_t code = static_cast<uint16_t>(senseFault_->argument);
        if (code == kSenseJam) {
            addBE32(&state_.nvram[nvram::kJamCount], 1);
            if (sheet_)
                endSheet("jammed");
        }
        if (code == kSenseMultifeed)
            addBE32(&state_.nvram[nvram::kMultifeedCount], 1);
        checkCondition(code);
        saveState();
    } else {
        switch (opcode) {
        case kOpInquiry: doInquiry(); break;
        case kOpRequestSense: doRequestSense(); break;
        case kOpSetWindow: doSetWindow(); break;
        case kOpReserveUnit: log_->event("unit reserved"); break;
        case kOpReleaseUnit:
            // The release that ends a job stops the feeder.
            if (block_[kCmdLastByte] == 2)
                nextPickFrom_.reset();
            // A sequential duplex sheet stays in the feeder between its front
            // and rear pages; any other sheet leaves on release.
            if (sheet_ && sheet_->touched &&
                !((config_.duplexMode >= 4 && config_.duplexMode <= 6) && sheet_->sides[1].present &&
                  sheet_->sides[0].ended && sheet_->sides[1].served == 0)) {
                endSheet("released");
            }
            break;
        case kOpMediaCheck: doMediaCheck(); break;
        case kOpRead: doRead(dataType); break;
        case kOpSend: doSend(dataType); break;
        default: break;
        }
        if (opcode == kOpReleaseUnit && std::exchange(multifeedHeld_, false)) {
            addBE32(&state_.nvram[nvram::kMultifeedCount], 1);
            checkCondition(kSenseMultifeed);
            saveState();
        }
        // The release of the unit reports the multifeed when the block ended
        // an image with an end of file, which has no multifeed form, and on
        // a scanner that carries a multifed sheet out whole when the window
        // asks to stop and eject the page at a multifeed: it stops before the
        // next pick, for the host to decide on the page.
        const bool endOfFile = statusByte_ == kStatusCheckCondition && sense_.code == kSenseEndOfFile;
        const bool ejectWhole = config_.multifeedAtRelease && window_ && window_->stopAndEject;
        if (multifeedOnRead && (endOfFile || ejectWhole)) {
            multifeedHeld_ = true;
            log_->event("multifeed held for the release");
        } else if (multifeedOnRead) {
            addBE32(&state_.nvram[nvram::kMultifeedCount], 1);
            // Keep the end-of-page information when the block also ended a side.
            const bool ended = statusByte_ == kStatusCheckCondition && sense_.code == kSenseEndOfPage;
            Sense kept = sense_;
            checkCondition(ended ? kSenseEndOfPageMultifeed : kSenseMultifeed);
            if (ended) {
                kept.code = kSenseEndOfPageMultifeed;
                sense_ = kept;
            }
            saveState();
        }
    }

    // Control-ID echo: every read reply but image data, raw data, background
    // lines and the replies whose block bytes 3-4 are zero.
    if (inPhase && dataIn_.size() >= 2 && dataType != kTypeImage && dataType != kTypeRawData &&
        dataType != kTypeBackground) {
        uint16_t ctrl = getBE16(&block_[kCmdCtrlId]);
        if (wrongCtrlIdData_)
            ctrl ^= 0xFFFF;
        putBE16(dataIn_.data(), ctrl);
    }
}

// ---- Commands --------------------------------------------------------------

void DeviceCore::doInquiry()
{
    std::vector<uint8_t> record = inquiryRecord();
    dataIn_.assign(dataLength_, 0);
    std::copy_n(record.begin(), std::min<size_t>(record.size(), dataLength_), dataIn_.begin());
}

void DeviceCore::doRequestSense()
{
    SenseRecord record{};
    record.errorCode = 0x70;
    record.senseKey = sense_.key & 0x0F;
    record.asc = static_cast<uint8_t>(sense_.code >> 8);
    record.ascq = static_cast<uint8_t>(sense_.code);
    putBE32(record.information, sense_.information);
    putBE32(record.imageWidth, sense_.width);
    putBE32(record.imageHeight, sense_.height);
    putBE32(record.imageSize, sense_.size);
    putBE32(record.bytesPerLine, sense_.bytesPerLine);
    putBE32(record.imageScanMode, sense_.scanMode);
    const auto *bytes = reinterpret_cast<const uint8_t *>(&record);
    log_->bytes("TX", "SENSE", std::span<const uint8_t>(bytes, sizeof record));
    dataIn_.assign(dataLength_, 0);
    std::copy_n(bytes, std::min<size_t>(sizeof record, dataLength_), dataIn_.begin());
    sense_ = Sense{}; // a condition is reported once
}

void DeviceCore::doSetWindow()
{
    if (dataOut_.size() < sizeof(WindowRecord)) {
        checkCondition(kSenseInvalidField, kKeyIllegalRequest);
        return;
    }
    WindowRecord record;
    std::copy_n(dataOut_.begin(), sizeof record, reinterpret_cast<uint8_t *>(&record));
    Window window;
    PageFormat &f = window.format;
    f.xRes = getBE16(record.xRes);
    f.yRes = getBE16(record.yRes);
    f.left = getBE32(record.left);
    f.top = getBE32(record.top);
    f.pixels = getBE32(record.pixelNum);
    f.lines = getBE32(record.lineNum);
    f.bytesPerLine = getBE32(record.bytesPerLine);
    window.imageMode = getBE32(record.imageMode);
    window.scanMethod = getBE16(record.scanMethod);
    window.stopAndEject = (record.feederFlags[0] & kFeederStopAndEject) == kFeederStopAndEject;
    window.continuous = (record.feederFlags[0] & kFeederContinuous) != 0;
    window.batch = (record.feederFlags[1] & kFeederBatch) != 0;
    if (!window.batch)
        nextPickFrom_.reset();
    f.jpeg = record.compression == kCompressionJpeg || record.compression == kCompressionJpegFixed;
    f.lineGranularity = f.jpeg ? std::max<uint8_t>(config_.jpegGranularity, 1) : 1;
    if (record.jpegQuality >= 1 && record.jpegQuality <= 100)
        f.jpegQuality = record.jpegQuality;

    const uint32_t mode = window.imageMode;
    bool valid = (window.scanMethod != kMethodFlatbed || config_.flatbed) && f.xRes >= 50 && f.xRes <= 1200 &&
                 f.yRes >= 50 && f.yRes <= 1200 && f.pixels > 0 && f.pixels <= 40000 &&
                 record.compression <= kCompressionJpegFixed && record.compression != 1 && record.compression != 2;
    if (mode & (kModeLineart | kModeHalftone | kModeErrorDiffusion)) {
        f.format = PixelFormat::Lineart;
        valid = valid && !f.jpeg;
    } else if (mode & kModeColour24) {
        f.format = PixelFormat::Colour24;
        valid = valid && (!f.jpeg || record.compressionVariant != kJpegVariantGray);
    } else if (mode & (kModeGray8 | kModeInfrared | kModeUltraviolet)) {
        f.format = PixelFormat::Gray8;
    } else {
        valid = false; // 4- and 16-bit gray, 8-, 32- and 48-bit colour are not offered
    }
    if (!valid) {
        log_->event("window refused");
        checkCondition(kSenseInvalidField, kKeyIllegalRequest);
        return;
    }
    window_ = window;
    backgroundReads_ = 0;
}

void DeviceCore::doMediaCheck()
{
    if (block_[kCmdMediaMode] == 2)
        return; // host-to-device settings: accepted
    dataIn_.assign(dataLength_, 0);
    if (dataLength_ < 5)
        return;
    dataIn_[2] = 1;
    dataIn_[3] = static_cast<uint8_t>(dataLength_);
    if (block_[kCmdMediaMode] == 0) {
        const bool paper = sheet_.has_value() || sheetsThisRun_ < config_.pages;
        dataIn_[4] = paper ? 0x01 : 0x00;
    }
}

} // namespace mrz::emu
