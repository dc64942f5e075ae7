// devicecore.h - the emulated scanner itself, free of any transport.
//
// Contents: DeviceConfig, LinkFault, Answer, DeviceCore.
//
// DeviceCore answers USB transfers the way a scanner of this family does:
// control transfers (standard descriptor requests, and the vendor request
// that carries a 12-byte command block), bulk-out (the data phase from the
// host), bulk-in (the data phase to the host, the 3-byte status, or the bare
// 20-byte button block) and interrupt-in (the 8-byte button report). Front
// ends carry these transfers over TCP (net/) or, later, USB.
//
// Notes:
//  1. The command exchange is: block, at most one data phase, 3-byte status
//     (control ID high, low, status byte). Status 2 is a check condition; the
//     host then fetches the 44-byte sense record with a request sense.
//  2. Control-ID echo: a read reply whose block bytes 3-4 are not 0x0000,
//     0x009A or 0x009B starts with the block's control ID.
//  3. Image reads always return the length asked; when a side ends inside
//     the block, the rest is zero and the status is a check condition whose
//     sense (end of page) gives the valid byte count.
//  4. Not thread-safe except through faults(): one front end drives it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "faults.h"
#include "feedrate.h"
#include "interleave.h"
#include "pages.h"
#include "records.h"
#include "state.h"
#include "tracelog.h"

namespace mrz::emu {

struct DeviceConfig {
    uint16_t vendorId = 0x3A5D;
    uint16_t productId = 0x0101;
    std::string serial = "EMU00001";
    std::string vendorName = "MERROW";
    std::string modelName; // empty: the product line's name for productId
    std::string firmware = "1.00";
    uint32_t pages = 3;            // sheets in the feeder at start
    uint32_t feedRate = kDefaultFeedRate; // sheets picked per minute at most; 0: as fast as read
    uint32_t pickTimeMs = 0;       // a sheet's pick takes this long (in a batch, behind the previous sheet's)
    uint8_t duplexMode = 0;        // duplex transfer mode reported to the host: 0 to 7
    uint16_t demuxLines = 16;      // lines per unit of the interleaved modes 1 to 3
    uint32_t eofLines = 0;         // raw simplex sides end an image with an end of file every N lines; 0: never
    uint32_t shortSideLines = 0;   // raw sides (not interleaved) end after N lines; 0: at the window's length
    bool eofLast = false;          // with eofLines: the side's last image ends with an end of file too
    bool continuous = false;       // continuous windows: the block that ends a one-sided sheet goes on with the next
    bool jpeg = true;              // offers JPEG transfer; false: a model that sends raw pages only
    uint8_t jpegGranularity = 1;   // JPEG sides are a multiple of this many lines (inquiry bytes 118-119)
    bool flatbed = false;          // a flatbed beside the feeder, with a document on its glass
    bool multifeedAsk = false;     // offers the multifeed ask mode (inquiry byte 90, bit 2)
    bool multifeedAtRelease = false; // stop-and-eject windows: a multifed sheet is read out whole, reported at the release
    bool ultrasonic = false;       // has an ultrasonic multifeed sensor (inquiry byte 89, bit 0)
    bool preFeed = false;          // feeds the next sheet ahead, for a time the host sets (inquiry byte 90, bit 3)
    bool errorDiffusion = false;   // offers error diffusion (inquiry byte 53, bit 2)
    std::string statePath;         // empty: nothing persists
    std::string controlPath;       // empty: no control file
    std::vector<Picture> pictures; // empty: the test chart
    // The time the feeder's pace is measured by; empty: the steady clock.
    // A test sets a clock of its own and moves it on, so what it checks
    // never depends on how fast the machine runs.
    std::function<FeedPacer::Clock::time_point()> clock;
};

// The product line's model name for a product ID, or "" when unknown.
std::string modelNameFor(uint16_t productId);

// What the transport should do wrong with an answer.
enum class LinkFault {
    None,
    Drop,
    ShortReply,
    LongLength,
    WrongSeqnum
};

struct Answer {
    bool ok = true;            // false: the transfer is refused (a stall)
    std::vector<uint8_t> data; // in-transfers: the bytes to return
    LinkFault linkFault = LinkFault::None;
    uint32_t delayMs = 0; // wait before answering
    bool held = false;    // data of a held read: a byte every kHeldByteMs until a release
};

// A held read (the "hold" fault) sends a byte this often: a scanner still
// at work on the data, well within any host's wait for the next bytes (the
// shortest, the Heron build's on the network link, is 5 s), for as long as
// the hold lasts.
inline constexpr uint32_t kHeldByteMs = 500;

class DeviceCore {
public:
    DeviceCore(DeviceConfig config, TraceLog *log);
    ~DeviceCore();
    DeviceCore(const DeviceCore &) = delete;
    DeviceCore &operator=(const DeviceCore &) = delete;

    // control(): one control transfer.
    //   Input:  setup, the 8-byte setup packet (USB byte order); out, the data
    //           of a host-to-device request (the 12-byte command block)
    //   Return: the answer; data holds the descriptor of a GET_DESCRIPTOR
    //   Notes:  1. Vendor request 0x40/4 with 12 bytes starts a command
    //              exchange; any other length is refused.
    //           2. Device, configuration and string descriptors are answered,
    //              cut to wLength; other standard requests succeed empty.
    Answer control(std::span<const uint8_t, 8> setup, std::span<const uint8_t> out);

    // bulkOut(): data phase from the host. Refused outside a data-out phase;
    // bytes beyond the phase's length are dropped. The command runs when the
    // phase is complete.
    Answer bulkOut(std::span<const uint8_t> data);

    // bulkIn(): up to `length` bytes of the data phase to the host, or the
    // 3-byte status when the data are all taken; outside an exchange, a
    // zeroed button block of `length` bytes (the bare button read).
    // Transport faults and delays of the command ride on the answer.
    Answer bulkIn(uint32_t length);

    // True while a held read has data left for the host: a front end that
    // cannot spread one answer over time (USB) asks for a byte at a time.
    bool holdsData() const { return held_ && phase_ == Phase::DataIn; }

    // interruptIn(): the button report, at most 8 bytes, nothing pressed.
    Answer interruptIn(uint32_t length);

    // A host connects: reads the control file and returns the greeting fault
    // due for this connection, if any. Any half-done exchange is forgotten.
    std::optional<FaultRule> beginConnection();

    // The host has gone: a sheet it was reading leaves the feeder, as it does
    // when a scanner aborts a job.
    void endConnection();

    FaultBook &faults() { return faults_; }
    const DeviceConfig &config() const { return config_; }
    const DeviceState &state() const { return state_; }
    uint32_t commandCount() const { return commandCount_; }

    // The records as the device currently answers them.
    std::vector<uint8_t> inquiryRecord() const;
    std::vector<uint8_t> deviceDescriptor() const;
    std::vector<uint8_t> configurationDescriptor() const;

    // Arms the faults listed in the control file, one per line, and removes
    // the file. Called before each command block and each connection, and
    // by a front end while it holds an answer.
    //   Return: true when the file held "release": the armed slow and hold
    //           faults are dropped, a held read goes on at full speed, and a
    //           front end ends the answer it holds now (a test's event,
    //           where a fixed hold would be a fixed wait).
    bool pollControlFile();

private:
    enum class Phase {
        Idle,
        DataIn,
        DataOut,
        Status
    };

    struct Sense {
        uint8_t key = 0;
        uint16_t code = 0; // ASC * 256 + ASCQ
        uint32_t information = 0;
        uint32_t width = 0, height = 0, size = 0, bytesPerLine = 0, scanMode = 0;
    };

    struct Window {
        PageFormat format;
        uint16_t scanMethod = kMethodFeederFront;
        uint32_t imageMode = 0;
        bool stopAndEject = false; // multifeed: stop and eject the page
        bool continuous = false;   // sheets follow one another in one stream
        bool batch = false;        // the feeder picks the next sheet while the host reads one
    };

    struct Side {
        bool present = false;
        bool ended = false;
        SideStream image; // drawn as it is read
        size_t served = 0;
    };

    struct Sheet {
        Side sides[2];
        int lastSide = 1; // so that the first alternating read takes the front
        bool touched = false;
        // When the feeder's pick of this sheet happens (the read that fed it
        // answers then): a host gone before that leaves it in the feeder.
        FeedPacer::Clock::time_point pickedAt{};
        // Duplex modes 1 to 3: both sides in one stream of alternating units.
        std::optional<InterleaveLayout> stream;
        size_t streamServed = 0;
    };

    void startCommand(std::span<const uint8_t> block);
    void finishCommand(); // runs the command once its data are in
    void checkCondition(uint16_t code, uint8_t key = 0);

    void doInquiry();
    void doRequestSense();
    void doSetWindow();
    void doMediaCheck();
    void doRead(uint16_t dataType);
    void doSend(uint16_t dataType);
    void doImageRead();
    void serveBackground(uint8_t *data);
    bool feedSheet();
    void readInterleaved();
    bool readyInterleaved(Sheet &sheet, size_t end, size_t *sideBytes, bool *whole);
    bool readyPairedJpeg(Sheet &sheet, uint64_t count);
    void carryIntoEndingBlock(size_t valid);
    void endSheet(const char *why);
    // Counts a sheet out of (delta 1) or back into (-1) the feeder.
    void countSheet(bool duplex, int delta);
    // The host has gone: a sheet whose pick time had not come (in the
    // feeder or ended by the held read) stays in the feeder.
    void returnUnpickedSheet();
    void saveState();
    FeedPacer::Clock::time_point clockNow() const { return config_.clock ? config_.clock() : FeedPacer::Clock::now(); }

    std::vector<uint8_t> stringDescriptor(uint8_t index) const;

    DeviceConfig config_;
    TraceLog *log_;
    FaultBook faults_;
    DeviceState state_;
    PageRenderer renderer_;

    // The exchange in progress.
    Phase phase_ = Phase::Idle;
    uint8_t block_[kCommandLength] = {};
    uint32_t dataLength_ = 0;
    std::vector<uint8_t> dataIn_;
    size_t dataInServed_ = 0;
    std::vector<uint8_t> dataOut_;
    uint8_t statusByte_ = kStatusGood;

    // Faults fired for the exchange in progress.
    std::optional<FaultRule> senseFault_;
    bool wrongCtrlIdStatus_ = false;
    bool wrongCtrlIdData_ = false;
    bool badStatusByte_ = false;
    LinkFault linkFault_ = LinkFault::None;
    uint32_t delayMs_ = 0;
    bool held_ = false;          // the read's data go out slowly until a release
    bool multifeedHeld_ = false; // a multifeed met on a block that ended an image, for the release

    // Device state between exchanges.
    uint32_t commandCount_ = 0;
    uint32_t connectionCount_ = 0;
    Sense sense_;
    std::optional<Window> window_;
    std::optional<Sheet> sheet_;
    uint32_t sidesFed_ = 0;
    uint32_t sheetsThisRun_ = 0;
    FeedPacer pacer_;
    struct Unpicked {
        FeedPacer::Clock::time_point pickedAt;
        bool duplex = false;
    };
    std::optional<Unpicked> unpicked_; // the last sheet ended by a read still held for its pick
    // In a batch the feeder runs on: the next sheet's pick starts when the
    // last one began to be read. Unset while the feeder stands (before a
    // batch's first sheet, after a job's end or a window of one page).
    std::optional<FeedPacer::Clock::time_point> nextPickFrom_;
    uint32_t readsSheet_ = 0, readsOfSheet_ = 0; // image reads of sheet number readsSheet_
    std::vector<uint8_t> imprinterData_;
    uint32_t backgroundReads_ = 0; // since the last window: which side a second read is
    std::optional<std::array<uint8_t, 128>> hostJpegTables_;
};

} // namespace mrz::emu
