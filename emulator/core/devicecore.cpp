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

namespace mrz::emu {
namespace {

// Sense codes (ASC * 256 + ASCQ) the device reports on its own.
constexpr uint16_t kSenseNone = 0x0000;
constexpr uint16_t kSenseInvalidCommand = 0x2000;
constexpr uint16_t kSenseInvalidField = 0x2600;
constexpr uint16_t kSenseSequenceError = 0x2C02;
constexpr uint16_t kSenseJam = 0x8001;
constexpr uint16_t kSenseNoPaper = 0x8003;
constexpr uint16_t kSenseEndOfPage = 0x8004;
constexpr uint16_t kSenseMultifeed = 0x8005;
constexpr uint16_t kSenseEndOfPageMultifeed = 0x8016;
constexpr uint16_t kSenseEndOfFile = 0x8022;
constexpr uint8_t kKeyIllegalRequest = 5;

// A data phase larger than this is refused.
constexpr uint32_t kMaxDataPhase = 64u << 20;

// The bare button read of the network link.
constexpr uint32_t kButtonBlockLength = 20;

// The undefined status byte sent by the "status" fault.
constexpr uint8_t kUndefinedStatus = 0x08;

// Data types (bytes 3-4 of read and send blocks).
enum DataType : uint16_t {
  kTypeImage = 0x0000,
  kTypeWithdrawStatus = 0x0043,
  kTypeCalibrationInfo = 0x0060,  // read: information; send: start
  kTypeCalibrationGray = 0x0061,
  kTypeCalibrationColour = 0x0062,
  kTypeNvram = 0x0069,
  kTypeCalibrationStatus = 0x006D,
  kTypeCalibrationCycles = 0x006F,
  kTypeGamma = 0x0081,
  kTypeGains = 0x0082,
  kTypeColourMatrix = 0x0083,
  kTypeNvramWrite = 0x0085,
  kTypeJpegTables = 0x008B,
  kTypeControlRaw = 0x0093,
  kTypeTuneBottomRight = 0x0095,
  kTypeTuneTopLeft = 0x0096,
  kTypeHardwareProcessing = 0x0098,
  kTypePaperRelease = 0x0099,  // send; read: control raw reply
  kTypeRawData = 0x009A,
  kTypeBackground = 0x009B,
  kTypeLamp = 0x00A0,
  kTypeButtons = 0x00A1,
  kTypeDateTime = 0x00A8,
  kTypeDuplex = 0x00B2,
  kTypeReset = 0x00FF,
  kTypeNvramTagFirst = 0x0100,
  kTypeNvramTagLast = 0x0115,
  kTypeImprinterInquiry = 0x0200,
  kTypeImprinterInfo = 0x0201,
  kTypeImprinterFirstSend = 0x0202,
  kTypeImprinterLastSend = 0x0207,
  kTypeImprinterData = 0x020B,
  kTypeImprinterHead = 0x020C,
  kTypeImprinterMotor = 0x020D,
};

// Sends the device accepts and keeps no state from.
constexpr uint16_t kAcceptedSends[] = {
    kTypeImage,        kTypeCalibrationInfo, kTypeGamma,         kTypeGains,
    kTypeColourMatrix, kTypeJpegTables,      kTypeControlRaw,    kTypeTuneBottomRight,
    kTypeTuneTopLeft,  kTypeHardwareProcessing, kTypeRawData,    kTypeLamp,
    kTypeDuplex,       kTypeImprinterHead,   kTypeImprinterMotor,
};

// Values of the imprinter's data record length (information record word 23).
constexpr uint16_t kImprinterDataLength = 120;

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
constexpr uint8_t kTagWidths[23] = {0, 16, 16, 6, 4, 4, 2, 2, 1, 1, 4, 4, 4,
                                    4, 4, 4, 2, 4, 4, 4, 1, 4, 1};

void addBE32(uint8_t* p, uint32_t delta) { putBE32(p, getBE32(p) + delta); }

std::string hex4(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", v);
  return text;
}

}  // namespace

DeviceCore::DeviceCore(DeviceConfig config, TraceLog* log)
    : config_(std::move(config)), log_(log), renderer_(config_.pictures) {
  state_.nvram = makeFactoryNvram(config_.serial,
                                  config_.modelName.empty() ? modelNameFor(config_.productId)
                                                            : config_.modelName);
  if (!config_.statePath.empty() && !state_.load(config_.statePath)) {
    log_->event("state: cannot read " + config_.statePath);
  }
  imprinterData_.assign(kImprinterDataLength, 0);
}

DeviceCore::~DeviceCore() { saveState(); }

void DeviceCore::saveState() {
  if (!config_.statePath.empty() && !state_.save(config_.statePath)) {
    log_->event("state: cannot write " + config_.statePath);
  }
}

void DeviceCore::pollControlFile() {
  if (config_.controlPath.empty()) return;
  std::ifstream file(config_.controlPath);
  if (!file) return;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (auto spec = parseFaultSpec(line)) {
      faults_.arm(*spec);
      log_->event("armed " + line);
    } else {
      log_->event("control: unknown fault " + line);
    }
  }
  file.close();
  std::remove(config_.controlPath.c_str());
}

std::optional<FaultSpec> DeviceCore::beginConnection() {
  ++connectionCount_;
  pollControlFile();
  phase_ = Phase::Idle;
  return faults_.takeForConnection(connectionCount_);
}

void DeviceCore::endConnection() {
  phase_ = Phase::Idle;
  if (sheet_ && sheet_->touched) endSheet("ejected, host gone");
}

// ---- Transfers -----------------------------------------------------------

Answer DeviceCore::control(std::span<const uint8_t, 8> setup, std::span<const uint8_t> out) {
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
  if (requestType == 0x80 && request == 6) {  // GET_DESCRIPTOR
    switch (value >> 8) {
      case 1: answer.data = deviceDescriptor(); break;
      case 2: answer.data = configurationDescriptor(); break;
      case 3: answer.data = stringDescriptor(static_cast<uint8_t>(value)); break;
      default: answer.ok = false; return answer;
    }
    if (answer.data.empty()) answer.ok = false;
    if (answer.data.size() > length) answer.data.resize(length);
    return answer;
  }
  if ((requestType & 0x60) == 0) return answer;  // other standard requests: accepted
  answer.ok = false;
  return answer;
}

Answer DeviceCore::bulkOut(std::span<const uint8_t> data) {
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

Answer DeviceCore::bulkIn(uint32_t length) {
  Answer answer;
  switch (phase_) {
    case Phase::DataIn: {
      size_t take = std::min<size_t>(length, dataIn_.size() - dataInServed_);
      answer.data.assign(dataIn_.begin() + dataInServed_, dataIn_.begin() + dataInServed_ + take);
      dataInServed_ += take;
      answer.linkFault = std::exchange(linkFault_, LinkFault::None);
      if (dataInServed_ == dataIn_.size()) phase_ = Phase::Status;
      return answer;
    }
    case Phase::Status: {
      uint16_t ctrl = getBE16(&block_[kCmdCtrlId]);
      if (wrongCtrlIdStatus_) ctrl ^= 0xFFFF;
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
    case Phase::DataOut:
      break;
  }
  log_->event("bulk-in during a data-out phase");
  answer.ok = false;
  return answer;
}

Answer DeviceCore::interruptIn(uint32_t length) {
  Answer answer;
  answer.data.assign(std::min<uint32_t>(length, 8), 0);  // nothing pressed
  return answer;
}

// ---- Command exchange ------------------------------------------------------

void DeviceCore::checkCondition(uint16_t code, uint8_t key) {
  statusByte_ = kStatusCheckCondition;
  sense_ = Sense{};
  sense_.key = key;
  sense_.code = code;
}

void DeviceCore::startCommand(std::span<const uint8_t> block) {
  std::copy(block.begin(), block.end(), block_);
  log_->bytes("RX", "CMD", block);
  ++commandCount_;
  pollControlFile();

  const uint8_t opcode = block_[0];
  const uint16_t dataType = getBE16(&block_[kCmdDataType]);
  const bool imageRead = opcode == kOpRead && dataType == kTypeImage;

  senseFault_.reset();
  wrongCtrlIdStatus_ = wrongCtrlIdData_ = badStatusByte_ = false;
  linkFault_ = LinkFault::None;
  delayMs_ = 0;
  for (const FaultSpec& f : faults_.takeForCommand(commandCount_, opcode, imageRead)) {
    log_->event("fault " + f.text + " on command " + std::to_string(commandCount_));
    switch (f.kind) {
      case FaultKind::Sense: senseFault_ = f; break;
      case FaultKind::WrongCtrlIdStatus: wrongCtrlIdStatus_ = true; break;
      case FaultKind::WrongCtrlIdData: wrongCtrlIdData_ = true; break;
      case FaultKind::BadStatusByte: badStatusByte_ = true; break;
      case FaultKind::Drop: linkFault_ = LinkFault::Drop; break;
      case FaultKind::Slow: delayMs_ = f.argument; break;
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
    case kOpSetWindow: dataLength_ = getBE24(&block_[kCmdWindowLength]); dataOut = true; break;
    case kOpMediaCheck:
      dataLength_ = block_[kCmdMediaLength];
      dataOut = block_[kCmdMediaMode] == 2;
      break;
    case kOpRead: dataLength_ = getBE32(&block_[kCmdLength32]); break;
    case kOpSend: dataLength_ = getBE32(&block_[kCmdLength32]); dataOut = true; break;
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

void DeviceCore::finishCommand() {
  const uint8_t opcode = block_[0];
  const uint16_t dataType = getBE16(&block_[kCmdDataType]);
  const bool inPhase = !(opcode == kOpSetWindow || opcode == kOpSend ||
                         (opcode == kOpMediaCheck && block_[kCmdMediaMode] == 2));

  // A sense fault stops the command, except a multifeed met while reading an
  // image: its data are valid and the multifeed rides on the read's status.
  const bool multifeedOnRead = senseFault_ && opcode == kOpRead && dataType == kTypeImage &&
                               senseFault_->argument == kSenseMultifeed;
  if (senseFault_ && !multifeedOnRead && opcode != kOpRequestSense) {
    if (inPhase) dataIn_.assign(dataLength_, 0);
    const uint16_t code = static_cast<uint16_t>(senseFault_->argument);
    if (code == kSenseJam) {
      addBE32(&state_.nvram[nvram::kJamCount], 1);
      if (sheet_) endSheet("jammed");
    }
    if (code == kSenseMultifeed) addBE32(&state_.nvram[nvram::kMultifeedCount], 1);
    checkCondition(code);
    saveState();
  } else {
    switch (opcode) {
      case kOpInquiry: doInquiry(); break;
      case kOpRequestSense: doRequestSense(); break;
      case kOpSetWindow: doSetWindow(); break;
      case kOpReserveUnit: log_->event("unit reserved"); break;
      case kOpReleaseUnit:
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
    if (multifeedOnRead) {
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
    if (wrongCtrlIdData_) ctrl ^= 0xFFFF;
    putBE16(dataIn_.data(), ctrl);
  }
}

// ---- Commands --------------------------------------------------------------

void DeviceCore::doInquiry() {
  std::vector<uint8_t> record = inquiryRecord();
  dataIn_.assign(dataLength_, 0);
  std::copy_n(record.begin(), std::min<size_t>(record.size(), dataLength_), dataIn_.begin());
}

void DeviceCore::doRequestSense() {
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
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  log_->bytes("TX", "SENSE", std::span<const uint8_t>(bytes, sizeof record));
  dataIn_.assign(dataLength_, 0);
  std::copy_n(bytes, std::min<size_t>(sizeof record, dataLength_), dataIn_.begin());
  sense_ = Sense{};  // a condition is reported once
}

void DeviceCore::doSetWindow() {
  if (dataOut_.size() < sizeof(WindowRecord)) {
    checkCondition(kSenseInvalidField, kKeyIllegalRequest);
    return;
  }
  WindowRecord record;
  std::copy_n(dataOut_.begin(), sizeof record, reinterpret_cast<uint8_t*>(&record));
  Window window;
  PageFormat& f = window.format;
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
  f.jpeg = record.compression == kCompressionJpeg || record.compression == kCompressionJpegFixed;
  if (record.jpegQuality >= 1 && record.jpegQuality <= 100) f.jpegQuality = record.jpegQuality;

  const uint32_t mode = window.imageMode;
  bool valid = f.xRes >= 50 && f.xRes <= 1200 && f.yRes >= 50 && f.yRes <= 1200 && f.pixels > 0 &&
               f.pixels <= 40000 && record.compression <= kCompressionJpegFixed &&
               record.compression != 1 && record.compression != 2;
  if (mode & (kModeLineart | kModeHalftone | kModeErrorDiffusion)) {
    f.format = PixelFormat::Lineart;
    valid = valid && !f.jpeg;
  } else if (mode & kModeColour24) {
    f.format = PixelFormat::Colour24;
    valid = valid && (!f.jpeg || record.compressionVariant != kJpegVariantGray);
  } else if (mode & (kModeGray8 | kModeInfrared | kModeUltraviolet)) {
    f.format = PixelFormat::Gray8;
  } else {
    valid = false;  // 4- and 16-bit gray, 8-, 32- and 48-bit colour are not offered
  }
  if (!valid) {
    log_->event("window refused");
    checkCondition(kSenseInvalidField, kKeyIllegalRequest);
    return;
  }
  window_ = window;
}

void DeviceCore::doMediaCheck() {
  if (block_[kCmdMediaMode] == 2) return;  // host-to-device settings: accepted
  dataIn_.assign(dataLength_, 0);
  if (dataLength_ < 5) return;
  dataIn_[2] = 1;
  dataIn_[3] = static_cast<uint8_t>(dataLength_);
  if (block_[kCmdMediaMode] == 0) {
    const bool paper = sheet_.has_value() || sheetsThisRun_ < config_.pages;
    dataIn_[4] = paper ? 0x01 : 0x00;
  }
}

void DeviceCore::doRead(uint16_t dataType) {
  dataIn_.assign(dataLength_, 0);
  uint8_t* d = dataIn_.data();
  auto need = [&](uint32_t n) {
    if (dataLength_ >= n) return true;
    checkCondition(kSenseInvalidField, kKeyIllegalRequest);
    return false;
  };
  if (dataType >= kTypeNvramTagFirst && dataType <= kTypeNvramTagLast) {
    const int tag = dataType - kTypeNvramTagFirst + 1;
    const uint8_t width = kTagWidths[tag];
    if (!need(4u + width)) return;
    d[2] = 1;
    d[3] = width;
    for (const TagField& field : kTagFields) {
      if (field.tag == tag) std::copy_n(&state_.nvram[field.offset], width, d + 4);
    }
    if (auto it = state_.tags.find(tag); it != state_.tags.end()) {
      std::copy_n(it->second.begin(), std::min<size_t>(width, it->second.size()), d + 4);
    }
    return;
  }
  switch (dataType) {
    case kTypeImage: doImageRead(); return;
    case kTypeNvram:
      std::copy_n(state_.nvram.begin(), std::min<size_t>(state_.nvram.size(), dataLength_), d);
      return;
    case kTypeCalibrationInfo:
      if (!need(36)) return;
      d[2] = 1;
      d[3] = 36;
      putBE16(d + 4, 2550);  // pixels per calibration line
      d[6] = 1;              // bytes per sample
      d[7] = 4;              // lines
      d[8] = 0;              // calibration needed
      for (int i = 0; i < 6; ++i) putBE16(d + 13 + 2 * i, 230);  // target levels
      return;
    case kTypeCalibrationGray:
    case kTypeCalibrationColour:
      // A 5-byte header, then white reference samples.
      if (dataLength_ > 5) std::fill(d + 5, d + dataLength_, uint8_t{200});
      return;
    case kTypeCalibrationCycles:
      if (need(8)) putBE32(d + 4, 1);
      return;
    case kTypeCalibrationStatus:
      if (need(8)) d[4] = 0;  // finished
      return;
    case kTypeWithdrawStatus:
    case kTypePaperRelease:  // the reply of a control raw-data exchange
    case kTypeRawData:
      return;
    case kTypeJpegTables:
      if (!need(132)) return;
      d[2] = 1;
      d[3] = 132;
      std::fill(d + 4, d + 132, uint8_t{8});
      return;
    case kTypeBackground:
      std::fill(d, d + dataLength_, uint8_t{0xEE});
      return;
    case kTypeLamp:
      if (need(5)) d[4] = 1;  // lamp ready
      return;
    case kTypeButtons:
      if (!need(11)) return;
      d[2] = 200;
      for (int i = 0; i < 5; ++i) d[5 + i] = static_cast<uint8_t>(i + 1);
      return;
    case kTypeDuplex:
      if (need(7)) d[4] = config_.duplexMode;
      return;
    case kTypeImprinterInquiry:
      if (need(kImprinterRecordLength)) d[7] = 0x03;  // imprinter and head present
      return;
    case kTypeImprinterInfo:
      if (!need(kImprinterRecordLength)) return;
      d[2] = 1;
      putBE32(d + 3, kImprinterRecordLength);
      putBE16(d + 23, kImprinterDataLength);
      return;
    case kTypeImprinterData:
      if (!need(7)) return;
      d[2] = 1;
      putBE32(d + 3, dataLength_);
      std::copy_n(imprinterData_.begin(), std::min<size_t>(imprinterData_.size(), dataLength_ - 7),
                  d + 7);
      return;
    default:
      log_->event("read of unknown data type " + hex4(dataType));
      checkCondition(kSenseInvalidField, kKeyIllegalRequest);
      return;
  }
}

void DeviceCore::doSend(uint16_t dataType) {
  const std::vector<uint8_t>& d = dataOut_;
  if (dataType >= kTypeNvramTagFirst && dataType <= kTypeNvramTagLast) {
    const int tag = dataType - kTypeNvramTagFirst + 1;
    const uint8_t width = kTagWidths[tag];
    if (d.size() < 4u + width || d[3] != width) {
      checkCondition(kSenseInvalidField, kKeyIllegalRequest);
      return;
    }
    bool inRecord = false;
    for (const TagField& field : kTagFields) {
      if (field.tag == tag) {
        std::copy_n(d.begin() + 4, width, &state_.nvram[field.offset]);
        inRecord = true;
      }
    }
    if (!inRecord) state_.tags[tag].assign(d.begin() + 4, d.begin() + 4 + width);
    saveState();
    return;
  }
  if (dataType >= kTypeImprinterFirstSend && dataType <= kTypeImprinterLastSend) return;
  switch (dataType) {
    case kTypeDateTime:
      if (d.size() < 16) break;
      log_->event("date and time " + std::to_string(1900 + getBE16(&d[4])) + "-" +
                  std::to_string(getBE16(&d[6]) + 1) + "-" + std::to_string(getBE16(&d[8])) + " " +
                  std::to_string(getBE16(&d[10])) + ":" + std::to_string(getBE16(&d[12])) + ":" +
                  std::to_string(getBE16(&d[14])));
      return;
    case kTypeNvramWrite:
      // Only whole records of this device's class (2) are taken.
      if (d.size() != kNvramWriteLength || d[2] != 2 || getBE16(&d[3]) != kNvramWriteLength) break;
      std::copy(d.begin() + 5 + nvram::kWriteShift, d.end(), state_.nvram.begin() + 5);
      saveState();
      log_->event("NVRAM written, DTQ " + std::to_string(getBE16(&d[5])));
      return;
    case kTypePaperRelease:
      if (d.size() < 7) break;
      log_->event("paper released, direction " + std::to_string(d[3]));
      if (sheet_) endSheet("ejected");
      return;
    case kTypeReset:
      if (d.size() < 12) break;
      log_->event("reset");
      if (sheet_) endSheet("ejected at reset");
      return;
    case kTypeImprinterData:
      if (d.size() < 7) break;
      imprinterData_.assign(d.begin() + 7, d.end());
      return;
    default:
      if (std::find(std::begin(kAcceptedSends), std::end(kAcceptedSends), dataType) !=
          std::end(kAcceptedSends)) {
        return;
      }
      log_->event("send of unknown data type " + hex4(dataType));
      break;
  }
  checkCondition(kSenseInvalidField, kKeyIllegalRequest);
}

// ---- Sheets and image data -------------------------------------------------

bool DeviceCore::feedSheet() {
  if (sheetsThisRun_ >= config_.pages) return false;
  Sheet sheet;
  const uint16_t method = window_->scanMethod;
  sheet.sides[0].present = method != kMethodFeederRear;
  sheet.sides[1].present = method == kMethodFeederDuplex || method == kMethodFeederRear;
  for (int side = 0; side < 2; ++side) {
    if (!sheet.sides[side].present) continue;
    if (!renderer_.render(window_->format, sidesFed_, sheetsThisRun_, side, &sheet.sides[side].image)) {
      return false;
    }
    ++sidesFed_;
  }
  log_->event("sheet " + std::to_string(sheetsThisRun_ + 1) + " fed");
  sheet_ = std::move(sheet);
  return true;
}

void DeviceCore::endSheet(const char* why) {
  const bool duplex = sheet_->sides[0].present && sheet_->sides[1].present;
  sheet_.reset();
  ++sheetsThisRun_;
  ++state_.sheets;
  addBE32(&state_.nvram[duplex ? nvram::kDuplexCount : nvram::kSingleCount], 1);
  addBE32(&state_.nvram[nvram::kRollerCount], 1);
  addBE32(&state_.nvram[nvram::kPickupRollerCount], 1);
  log_->event(std::string("sheet ") + std::to_string(sheetsThisRun_) + " " + why);
  saveState();
}

void DeviceCore::doImageRead() {
  if (!window_) {
    checkCondition(kSenseSequenceError, kKeyIllegalRequest);
    return;
  }
  if (!sheet_) {
    if (sheetsThisRun_ >= config_.pages) {
      checkCondition(kSenseNoPaper);
      return;
    }
    if (!feedSheet()) {
      checkCondition(kSenseInvalidField, kKeyIllegalRequest);
      return;
    }
  }
  Sheet& sheet = *sheet_;
  sheet.touched = true;
  // Which side this block carries.
  int side = sheet.sides[0].present ? 0 : 1;
  if (sheet.sides[0].present && sheet.sides[1].present) {
    switch (config_.duplexMode) {
      case 4:
      case 5:
      case 6:  // sequential: the whole front, then the whole rear
        side = sheet.sides[0].ended ? 1 : 0;
        break;
      case 7:  // alternating blocks; an ended side leaves the stream
        side = 1 - sheet.lastSide;
        if (sheet.sides[side].ended) side = 1 - side;
        break;
      default:  // paired blocks, front then rear
        side = 1 - sheet.lastSide;
        break;
    }
  }
  sheet.lastSide = side;
  Side& s = sheet.sides[side];
  const size_t remaining = s.image.bytes.size() - s.served;
  const size_t valid = s.ended ? 0 : std::min<size_t>(remaining, dataLength_);
  std::copy_n(s.image.bytes.begin() + s.served, valid, dataIn_.begin());
  s.served += valid;
  if (s.served == s.image.bytes.size()) {
    s.ended = true;
    // Sequential duplex sides end with an end of file in mode 6, and in
    // modes 4 and 5 when a multifeed is to stop the scan and eject the page.
    const bool duplex = sheet.sides[0].present && sheet.sides[1].present;
    const uint8_t mode = config_.duplexMode;
    const bool endOfFile =
        duplex && (mode == 6 || ((mode == 4 || mode == 5) && window_->stopAndEject));
    checkCondition(endOfFile ? kSenseEndOfFile : kSenseEndOfPage);
    sense_.information = static_cast<uint32_t>(valid);
    sense_.width = s.image.width;
    sense_.height = s.image.height;
    sense_.size = static_cast<uint32_t>(s.image.bytes.size());
    sense_.bytesPerLine = s.image.bytesPerLine;
    sense_.scanMode = window_->imageMode;
    bool all = true;
    for (const Side& other : sheet.sides) all = all && (!other.present || other.ended);
    if (all) {
      Sense kept = sense_;
      endSheet("read");
      sense_ = kept;
    }
  }
}

}  // namespace mrz::emu
