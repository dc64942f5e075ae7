// relayservice.h - a stand-in for the local relay service, for tests.
//
// Contents: RelaySwitches, RelayRequestRecord, RelayService.
//
// The relay service owns the connection to a network scanner and exposes
// its USB transfers to the driver through five POSIX shared-memory areas
// and two System V message queues. This stand-in creates them the way the
// driver expects and answers every request from a DeviceCore:
//   request 2 control out   -> reply 7   (the command block in ControlOut)
//   request 3 bulk in       -> reply 8   (data placed in BulkIn)
//   request 4 bulk out      -> reply 9   (data taken from BulkOut)
//   request 5 interrupt in  -> reply 10  (the report placed in InterruptIn)
// A message body is 16 bytes in host byte order: byte 0 async flag; bytes
// 8-11 the length asked or placed (control out: bytes 8-15 the setup
// packet); in replies bytes 8-11 the status (0 done, 0x40000000 pending)
// and bytes 12-15 the bytes placed.
//
// The areas carry the service's fixed names ("/PeloServiceSHM_BulkIn" and
// so on) and are created with mode 0600; the queues use ftok(key file, 77)
// for requests and 78 for replies. The service makes the channels' lock
// files ("/tmp/.PeloServicelockfile_BulkIn" and so on) open to every user
// (0666), or leaves them to its clients, which make them as they open. It
// removes its areas, queues and the lock files it made when it stops.
//
// Notes:
//  1. Switches make it misbehave on purpose: answer "pending" a number of
//     times (an asynchronous interrupt request then gets its report
//     after the pending answer), hold interrupt requests unanswered, put a wrong count in
//     interrupt replies, a count beyond what was asked in bulk-in replies,
//     or never answer at all.
//  2. One thread serves the queue; the DeviceCore is used from it only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/devicecore.h"

namespace mrz::emu {

struct RelaySwitches {
    uint32_t pendingBulkIn = 0;    // the next N bulk-in requests answer pending
    uint32_t pendingInterrupt = 0; // the next N interrupt requests answer pending
    bool holdInterrupt = false;    // interrupt requests wait until released
    int32_t interruptCount = -1;   // >= 0: the count put in interrupt replies
    bool oversizeBulkIn = false;   // bulk-in replies count one byte beyond the ask
    bool silent = false;           // no request gets a reply
};

// Who makes the channels' lock files.
enum class RelayLockFiles {
    Made,         // the service, as it starts (one a client left is used as it is)
    LeftToClients // the first client that opens a channel; they stay in /tmp after it
};

struct RelayRequestRecord {
    long type;
    uint32_t length; // body bytes 8-11 (control out: 12)
    uint8_t async;
};

class RelayService {
public:
    static constexpr int kChannels = 5;

    // keyFile: the queues' key file (the network device file); it must exist.
    RelayService(DeviceCore &core, std::string keyFile, RelayLockFiles lockFiles = RelayLockFiles::Made);
    ~RelayService();
    RelayService(const RelayService &) = delete;
    RelayService &operator=(const RelayService &) = delete;

    // Creates the queues and areas (replacing leftovers of this user) and
    // starts serving. False when anything could not be created.
    bool start();
    // Stops serving, removes the areas and the queues.
    void stop();

    void setSwitches(const RelaySwitches &s);
    RelaySwitches switches() const;
    // Requests received so far, in order.
    std::vector<RelayRequestRecord> requests() const;

    // The area name and the lock file of channel 0..4 (ControlIn,
    // ControlOut, BulkIn, BulkOut, InterruptIn).
    static std::string areaName(int channel);
    static std::string lockFile(int channel);
    static uint32_t areaSize(int channel);

    int requestQueue() const { return requestQueue_; }
    int replyQueue() const { return replyQueue_; }

private:
    struct Message {
        long mtype;
        uint8_t body[16];
    };

    void serve();
    void wake();
    void handle(const Message &request);
    struct HeldInterrupt {
        uint32_t length;
        bool async;
    };

    // A pending answer to an asynchronous request is followed by the report.
    void answerInterrupt(uint32_t length, bool async);
    void reply(long type, uint32_t status, uint32_t count);
    bool createQueue(key_t key, int *id);
    bool createArea(int channel);

    DeviceCore &core_;
    std::string keyFile_;
    RelayLockFiles lockFiles_;
    key_t requestKey_ = -1;
    int requestQueue_ = -1;
    int replyQueue_ = -1;
    int fds_[kChannels] = {-1, -1, -1, -1, -1};
    bool lockFilesMade_[kChannels] = {};
    uint8_t *areas_[kChannels] = {};
    std::thread thread_;
    bool stopping_ = false;

    mutable std::mutex mutex_; // guards switches_, records_, heldInterrupts_, stopping_
    RelaySwitches switches_;
    std::vector<RelayRequestRecord> records_;
    std::vector<HeldInterrupt> heldInterrupts_;
};

} // namespace mrz::emu
