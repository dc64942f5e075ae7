// feeder.cpp - sheets in the emulated scanner's feeder and the image data
// read from them: which side a block carries, and the end of page by sense.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "codes.h"
#include "devicecore.h"

namespace mrz::emu {

bool DeviceCore::feedSheet()
{
    if (window_->scanMethod != kMethodFlatbed && sheetsThisRun_ >= config_.pages)
        return false;
    Sheet sheet;
    const uint16_t method = window_->scanMethod;
    sheet.sides[0].present = method != kMethodFeederRear;
    sheet.sides[1].present = method == kMethodFeederDuplex || method == kMethodFeederRear;
    for (int side = 0; side < 2; ++side) {
        if (!sheet.sides[side].present)
            continue;
        PageFormat format = window_->format;
        format.jpegTables = hostJpegTables_;
        // Drawn as the host reads it: a large side would otherwise keep the
        // first read waiting for the whole page.
        if (!renderer_.open(format, sidesFed_, sheetsThisRun_, side, &sheet.sides[side].image))
            return false;
        ++sidesFed_;
    }
    const uint8_t mode = config_.duplexMode;
    if (mode >= 1 && mode <= 3 && sheet.sides[0].present && sheet.sides[1].present) {
        // One stream of both sides, taken from them as it is read.
        const size_t unit = size_t{config_.demuxLines} * sheet.sides[0].image.bytesPerLine;
        if (unit == 0)
            return false;
        sheet.stream = InterleaveLayout{unit, mode == 3};
    }
    // The read that picks a feeder sheet waits for the sheet's turn and for
    // its pick: from this read on, or in a batch from when the last sheet
    // began to be read.
    const auto now = clockNow();
    uint32_t wait = 0;
    if (method != kMethodFlatbed) {
        wait = pacer_.pick(now);
        const auto from = window_->batch && nextPickFrom_ ? *nextPickFrom_ : now;
        const auto picked = from + std::chrono::milliseconds(config_.pickTimeMs);
        if (picked > now)
            wait = std::max(wait, static_cast<uint32_t>(std::chrono::ceil<std::chrono::milliseconds>(picked - now).count()));
    }
    delayMs_ = std::max(delayMs_, wait);
    sheet.pickedAt = now + std::chrono::milliseconds(wait);
    if (window_->batch && method != kMethodFlatbed)
        nextPickFrom_ = sheet.pickedAt;
    else
        nextPickFrom_.reset();
    log_->event("sheet " + std::to_string(sheetsThisRun_ + 1) + " fed" +
                (wait != 0 ? " at its turn in " + std::to_string(wait) + " ms" : std::string()));
    sheet_ = std::move(sheet);
    return true;
}

void DeviceCore::endSheet(const char *why)
{
    const bool duplex = sheet_->sides[0].present && sheet_->sides[1].present;
    const auto pickedAt = sheet_->pickedAt;
    sheet_.reset();
    // The flatbed's document stays on the glass: no feeder sheet is used up.
    if (window_ && window_->scanMethod == kMethodFlatbed) {
        log_->event(std::string("flatbed document ") + why);
        return;
    }
    countSheet(duplex, 1);
    log_->event(std::string("sheet ") + std::to_string(sheetsThisRun_) + " " + why);
    saveState();
    // Ended by a read whose answer waits for the pick: a host that goes
    // before that leaves the sheet in the feeder.
    if (clockNow() < pickedAt)
        unpicked_ = Unpicked{pickedAt, duplex};
}

void DeviceCore::countSheet(bool duplex, int delta)
{
    const auto d = static_cast<uint32_t>(delta);
    sheetsThisRun_ += d;
    state_.sheets += d;
    addBE32(&state_.nvram[duplex ? nvram::kDuplexCount : nvram::kSingleCount], d);
    addBE32(&state_.nvram[nvram::kRollerCount], d);
    addBE32(&state_.nvram[nvram::kPickupRollerCount], d);
}

void DeviceCore::returnUnpickedSheet()
{
    const auto now = clockNow();
    bool back = false;
    bool duplex = false;
    if (sheet_ && now < sheet_->pickedAt) {
        duplex = sheet_->sides[0].present && sheet_->sides[1].present;
        sheet_.reset();
        back = true;
    } else if (unpicked_ && now < unpicked_->pickedAt) {
        duplex = unpicked_->duplex;
        countSheet(duplex, -1);
        saveState();
        back = true;
    }
    unpicked_.reset();
    if (!back)
        return;
    sidesFed_ -= duplex ? 2 : 1;
    pacer_.unpick();
    log_->event("sheet " + std::to_string(sheetsThisRun_ + 1) + " not picked, host gone before its turn");
}

void DeviceCore::doImageRead()
{
    if (!window_) {
        checkCondition(kSenseSequenceError, kKeyIllegalRequest);
        return;
    }
    if (!sheet_) {
        // The flatbed's document lies on the glass; only the feeder runs empty.
        if (window_->scanMethod != kMethodFlatbed && sheetsThisRun_ >= config_.pages) {
            checkCondition(kSenseNoPaper);
            return;
        }
        if (!feedSheet()) {
            checkCondition(kSenseInvalidField, kKeyIllegalRequest);
            return;
        }
    }
    Sheet &sheet = *sheet_;
    sheet.touched = true;
    if (sheet.stream) {
        readInterleaved();
        return;
    }
    // Which side this block carries.
    int side = sheet.sides[0].present ? 0 : 1;
    if (sheet.sides[0].present && sheet.sides[1].present) {
        switch (config_.duplexMode) {
        case 4:
        case 5:
        case 6: // sequential: the whole front, then the whole rear
            side = sheet.sides[0].ended ? 1 : 0;
            break;
        case 7: // alternating blocks; an ended side leaves the stream
            side = 1 - sheet.lastSide;
            if (sheet.sides[side].ended)
                side = 1 - side;
            break;
        default: // paired blocks, front then rear
            side = 1 - sheet.lastSide;
            break;
        }
    }
    sheet.lastSide = side;
    Side &s = sheet.sides[side];
    // One byte beyond the block tells whether the block ends the side.
    const uint64_t ahead = uint64_t{s.served} + dataLength_ + 1;
    const bool paired =
        config_.duplexMode == 0 && window_->format.jpeg && sheet.sides[0].present && sheet.sides[1].present;
    if (paired ? !readyPairedJpeg(sheet, ahead) : !s.image.produce(ahead)) {
        checkCondition(kSenseInvalidField, kKeyIllegalRequest);
        return;
    }
    // A short side ends after its first lines, the rest never sent.
    const size_t shortEnd = config_.shortSideLines != 0 && !window_->format.jpeg
                                ? size_t{config_.shortSideLines} * s.image.bytesPerLine
                                : SIZE_MAX;
    const bool endsShort = s.image.bytes().size() >= shortEnd;
    const std::vector<uint8_t> &bytes = s.image.bytes();
    const size_t sideBytes = std::min(bytes.size(), shortEnd);
    const size_t remaining = sideBytes - s.served;
    // EOF flow: a raw simplex side goes out as images of eofLines lines,
    // each but the last ended by an end of file; the side then goes on.
    const bool simplex = !(sheet.sides[0].present && sheet.sides[1].present);
    const size_t part = simplex && !window_->format.jpeg ? size_t{config_.eofLines} * s.image.bytesPerLine : 0;
    const size_t partLeft = part != 0 ? part - s.served % part : remaining;
    const size_t valid = s.ended ? 0 : std::min({remaining, partLeft, size_t{dataLength_}});
    std::copy_n(bytes.begin() + s.served, valid, dataIn_.begin());
    s.served += valid;
    if (part != 0 && valid == partLeft && s.served < sideBytes) {
        checkCondition(kSenseEndOfFile);
        sense_.information = static_cast<uint32_t>(valid);
        sense_.width = s.image.width;
        sense_.height = config_.eofLines;
        sense_.size = static_cast<uint32_t>(part);
        sense_.bytesPerLine = s.image.bytesPerLine;
        sense_.scanMode = window_->imageMode;
        return;
    }
    if ((s.image.complete() || endsShort) && s.served == sideBytes) {
        s.ended = true;
        // Sequential duplex sides end with an end of file in mode 6, and in
        // modes 4 and 5 when a multifeed is to stop the scan and eject the page.
        const bool duplex = sheet.sides[0].present && sheet.sides[1].present;
        const uint8_t mode = config_.duplexMode;
        const bool endOfFile = duplex && (mode == 6 || ((mode == 4 || mode == 5) && window_->stopAndEject));
        // In the EOF flow the side's last image may end with an end of file
        // too; that end reports the last image alone.
        const bool lastImageEof = part != 0 && config_.eofLast;
        checkCondition(endOfFile || lastImageEof ? kSenseEndOfFile : kSenseEndOfPage);
        sense_.information = static_cast<uint32_t>(valid);
        sense_.width = s.image.width;
        sense_.height = endsShort ? config_.shortSideLines : s.image.height;
        sense_.size = static_cast<uint32_t>(sideBytes);
        if (lastImageEof) {
            sense_.size = static_cast<uint32_t>((sideBytes - 1) % part + 1);
            sense_.height = sense_.size / s.image.bytesPerLine;
        }
        sense_.bytesPerLine = s.image.bytesPerLine;
        sense_.scanMode = window_->imageMode;
        bool all = true;
        for (const Side &other : sheet.sides)
            all = all && (!other.present || other.ended);
        if (all) {
            Sense kept = sense_;
            endSheet("read");
            sense_ = kept;
            if (simplex && part == 0 && !endOfFile)
                carryIntoEndingBlock(valid);
        }
    }
}

// A continuous scan feeds on without stopping: the block that ends a
// one-sided sheet goes on with the next sheet's first bytes. At least one
// byte of that sheet is left for a later read, which reports its end; the
// sheet stays in the feeder at the release that may follow the end.
void DeviceCore::carryIntoEndingBlock(size_t valid)
{
    if (!config_.continuous || !window_->continuous || valid >= dataLength_ || sheetsThisRun_ >= config_.pages ||
        !feedSheet())
        return;
    Sheet &next = *sheet_;
    Side &side = next.sides[next.sides[0].present ? 0 : 1];
    if (!side.image.produce(uint64_t{dataLength_} - valid + 1) || side.image.bytes().size() < 2)
        return;
    const size_t carried = std::min<size_t>(dataLength_ - valid, side.image.bytes().size() - 1);
    std::copy_n(side.image.bytes().begin(), carried, dataIn_.begin() + valid);
    side.served = carried;
}

// Paired blocks read both sides in steps of one size and end them together:
// the shorter JPEG side goes on with zero bytes behind its end marker. Both
// sides are drawn to `count` bytes; a side that ended before the other is
// padded as far as the other is known to go on.
bool DeviceCore::readyPairedJpeg(Sheet &sheet, uint64_t count)
{
    SideStream &front = sheet.sides[0].image;
    SideStream &rear = sheet.sides[1].image;
    if (!front.produce(count) || !rear.produce(count))
        return false;
    const size_t known = front.complete() && rear.complete() ? std::max(front.bytes().size(), rear.bytes().size())
                                                             : static_cast<size_t>(std::min<uint64_t>(count, SIZE_MAX));
    front.padTo(known);
    rear.padTo(known);
    return true;
}

// Draws both sides of an interleaved sheet far enough that its stream is
// known below `end`. `whole` tells whether both sides are drawn to their
// ends; then `sideBytes` is their common (padded) length, else the stream
// goes on beyond `end` and `sideBytes` is a length that gives its bytes
// below `end`.
bool DeviceCore::readyInterleaved(Sheet &sheet, size_t end, size_t *sideBytes, bool *whole)
{
    SideStream &front = sheet.sides[0].image;
    SideStream &rear = sheet.sides[1].image;
    const size_t need = sheet.stream->sideBytesFor(end);
    if (!front.produce(need) || !rear.produce(need))
        return false;
    *whole = front.complete() && rear.complete();
    *sideBytes = std::max(front.bytes().size(), rear.bytes().size());
    return true;
}

// Both sides in one stream: the sheet ends with one end of page whose valid
// count leaves out the filler. In mode 2 the block that ends a sheet goes on
// with the next sheet's first bytes.
void DeviceCore::readInterleaved()
{
    Sheet &sheet = *sheet_;
    const InterleaveLayout layout = *sheet.stream;
    const size_t begin = sheet.streamServed;
    size_t sideBytes = 0;
    bool whole = false;
    if (!readyInterleaved(sheet, begin + size_t{dataLength_} + 1, &sideBytes, &whole)) {
        checkCondition(kSenseInvalidField, kKeyIllegalRequest);
        return;
    }
    const size_t streamBytes = whole ? layout.size(sideBytes) : SIZE_MAX;
    const size_t valid = std::min<size_t>(streamBytes - begin, dataLength_);
    const SideStream &front = sheet.sides[0].image;
    layout.copy(front.bytes(), sheet.sides[1].image.bytes(), sideBytes, begin, valid, dataIn_.data());
    sheet.streamServed += valid;
    if (sheet.streamServed < streamBytes)
        return;
    const size_t end = begin + valid;
    const size_t fillerBegin = layout.fillerBegin(sideBytes);
    const size_t fillerEnd = fillerBegin + layout.filler(sideBytes);
    const size_t fillerHere =
        fillerEnd > begin && fillerBegin < end ? std::min(end, fillerEnd) - std::max(begin, fillerBegin) : 0;
    checkCondition(kSenseEndOfPage);
    sense_.information = static_cast<uint32_t>(valid - fillerHere);
    sense_.width = front.width;
    sense_.height = front.height;
    sense_.size = static_cast<uint32_t>(front.bytes().size());
    sense_.bytesPerLine = front.bytesPerLine;
    sense_.scanMode = window_->imageMode;
    sheet.sides[0].ended = sheet.sides[1].ended = true;
    const Sense kept = sense_;
    endSheet("read");
    sense_ = kept;
    if (config_.duplexMode != 2 || valid == dataLength_ || sheetsThisRun_ >= config_.pages || !feedSheet())
        return;
    // The next sheet stays in the feeder at the release that ends this one:
    // it has not been read from yet as far as the host's pages go.
    Sheet &next = *sheet_;
    if (!next.stream)
        return;
    const size_t room = dataLength_ - valid;
    if (!readyInterleaved(next, room + 1, &sideBytes, &whole))
        return;
    const size_t carried = whole ? std::min(room, next.stream->size(sideBytes) - 1) : room;
    next.stream->copy(next.sides[0].image.bytes(), next.sides[1].image.bytes(), sideBytes, 0, carried,
                      dataIn_.data() + valid);
    next.streamServed = carried;
}

} // namespace mrz::emu
