// PLClient.h - the client side of the local relay service.
//
// A network scanner can be reached through a relay service on this machine:
// the service owns the connection to the scanner and exposes the scanner's
// USB transfers through five POSIX shared-memory areas (one per transfer
// kind) and two System V message queues (requests to the service, replies
// from it). Each area has a lock file that serialises every user of it.
//
//   PLMSGTYPE           request and reply message types
//   msgPL               one message on either queue
//   RelayChannel        the five channels in their fixed order
//   RelayChannelInfo    names, lock files, sizes and directions of the channels
//   RelaySharedMemoryName()   the name an area is opened by
//   RelayQueueKeyFile(), kRelayRequestProject, kRelayReplyProject
//   CPLClient           queues, areas, lock files and the transfers
//
// The areas and lock files carry the service's fixed names, which every
// client and the service meet by ("PeloServiceSHM_BulkIn",
// "/tmp/.PeloServicelockfile_BulkIn"); the queues' keys come from the
// user's network device file. Nothing is reached through a link. Every
// area and queue must belong to this user or to root (the service of this
// user, or the system's): one another user made could be a stand-in of
// that user's, reading the commands and feeding the replies. A lock file
// is only ever locked, so one that any user made (a client of another
// user that came first) serves as it is.
#pragma once

#include "support/ZVDrvThreadType.h"
#include "support/ZVObj.h"

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zvlld {

enum PLMSGTYPE : long {
    PL_MSG_CONTROL_OUT = 2,
    PL_MSG_BULK_IN = 3,
    PL_MSG_BULK_OUT = 4,
    PL_MSG_INTERRUPT_IN = 5,
    PL_MSG_CONTROL_OUT_REPLY = 7,
    PL_MSG_BULK_IN_REPLY = 8,
    PL_MSG_BULK_OUT_REPLY = 9,
    PL_MSG_INTERRUPT_IN_REPLY = 10,
};

inline constexpr std::size_t kPLMessageBodySize = 16;

// Body offsets (host byte order).
inline constexpr std::size_t kPLBodyAsync = 0;    // request: interrupt in asynchronously
inline constexpr std::size_t kPLBodyReserved = 4; // request: u32 0
inline constexpr std::size_t kPLBodySetup = 8;    // control out request: the setup packet
inline constexpr std::size_t kPLBodyLength = 8;   // other requests: bytes asked for or placed
inline constexpr std::size_t kPLBodyStatus = 8;   // reply: status
inline constexpr std::size_t kPLBodyCount = 12;   // reply: bytes placed in the in area

// Reply status values; any other value is an error.
inline constexpr uint32_t kPLStatusDone = 0;
inline constexpr uint32_t kPLStatusPending = 0x40000000;

// The vendor request that carries a command block: 12 bytes host to device.
inline constexpr std::array<uint8_t, 8> kPLCommandSetup = {0x40, 0x04, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00};

struct msgPL {
    long mtype;
    uint8_t body[kPLMessageBodySize];
};
static_assert(sizeof(msgPL) == sizeof(long) + kPLMessageBodySize);
static_assert(offsetof(msgPL, body) == sizeof(long));

enum RelayChannel : unsigned {
    RELAY_CONTROL_IN = 0,
    RELAY_CONTROL_OUT = 1,
    RELAY_BULK_IN = 2,
    RELAY_BULK_OUT = 3,
    RELAY_INTERRUPT_IN = 4,
    RELAY_CHANNELS = 5,
};

struct RelayChannelInfo {
    const char *sharedMemory; // the area's name, e.g. "PeloServiceSHM_ControlIn"
    const char *lockFile;     // e.g. "/tmp/.PeloServicelockfile_ControlIn"
    uint32_t size;            // bytes of the area
    bool fromService;         // true: the service writes, the driver reads
};

inline constexpr std::array<RelayChannelInfo, RELAY_CHANNELS> kRelayChannels = {{
    {"PeloServiceSHM_ControlIn", "/tmp/.PeloServicelockfile_ControlIn", 64, true},
    {"PeloServiceSHM_ControlOut", "/tmp/.PeloServicelockfile_ControlOut", 64, false},
    {"PeloServiceSHM_BulkIn", "/tmp/.PeloServicelockfile_BulkIn", 131072, true},
    {"PeloServiceSHM_BulkOut", "/tmp/.PeloServicelockfile_BulkOut", 131072, false},
    {"PeloServiceSHM_InterruptIn", "/tmp/.PeloServicelockfile_InterruptIn", 64, true},
}};

inline constexpr uint32_t kPLBulkAreaSize = 131072;
inline constexpr int kRelayRequestProject = 77;
inline constexpr int kRelayReplyProject = 78;

// The key file of both queues: the network device file; false without HOME.
bool RelayQueueKeyFile(std::string *path);

// The area's name for shm_open, "/PeloServiceSHM_ControlIn" and so on: the
// C library opens "/dev/shm/PeloServiceSHM_ControlIn" for it, as for the
// name without its slash.
std::string RelaySharedMemoryName(RelayChannel channel);

class CPLClient : public ZVObj {
public:
    // Budget of one reply, and of a bulk read's run of pending replies,
    // when the owner sets none.
    static constexpr uint32_t kDefaultReplySeconds = 30;
    static constexpr uint32_t kLockSeconds = 30;

    CPLClient();
    ~CPLClient();
    CPLClient(const CPLClient &) = delete;
    CPLClient &operator=(const CPLClient &) = delete;

    /*
     * InitMsgQueue()
     *   Opens the request queue (ftok(key file, 77)) and the reply queue
     *   (78), creating a missing one with mode 0600.
     *   Return: false without HOME or key file, on any system error, or when
     *           a queue was made by or belongs to a user other than this one
     *           and root.
     */
    bool InitMsgQueue();

    /*
     * InitSharedMemory()
     *   Opens the five areas by their names (never creates them: the
     *   service does), maps each read-only or write-only, and opens its
     *   lock file (CreateZvLockf: links not followed, made open to every
     *   user of the service, taken whoever made it).
     *   Return: false at the first failure; an area that is not a regular
     *           object of this user or of root, or smaller than its size, is
     *           refused.
     */
    bool InitSharedMemory();

    // Sends a request on the request queue without waiting.
    bool sendMsgToQueue(msgPL *message);

    /*
     * getMsgFromQueue()
     *   Input:  type     the reply type awaited
     *           seconds  how long to wait at most (0 means the reply budget)
     *   Output: message  the reply (bytes past 16 are cut)
     *   Return: the received size when a whole reply came, 0 when none came
     *           in time, -1 on an error or a reply shorter than 16 bytes
     *   Notes:
     *     (1) Looks without waiting, with a back-off from 1 ms to 10 ms
     *         between looks.
     */
    int getMsgFromQueue(PLMSGTYPE type, msgPL *message, int seconds);

    /*
     * Io()
     *   One transfer: PL_MSG_CONTROL_OUT (the 12-byte command block),
     *   PL_MSG_BULK_OUT or PL_MSG_BULK_IN.
     *   Return: true when every byte went or came.
     *   Notes:
     *     (1) Bulk out is sent in pieces of at most one area.
     *     (2) Bulk in asks for at most one area at a time. A count in a reply
     *         beyond what was asked is refused before anything is copied.
     *         A pending reply, or an empty one, is asked again after a short
     *         back-off; the reply budget bounds the whole run of them.
     *     (3) Each piece holds its channel's lock from the request to the
     *         reply; every failure releases it.
     */
    bool Io(PLMSGTYPE type, uint8_t *data, uint32_t length);

    /*
     * InterruptIn()
     *   Input:  async    true: leave a request outstanding and collect its
     *                    reply on a later call
     *           seconds  async only: how long to wait for the reply
     *           data, length   the report buffer
     *   Return: true for a report, a time-out or a pending reply (async);
     *           false for an error status, a receive error or a count other
     *           than length (checked before anything is copied).
     */
    bool InterruptIn(bool async, int seconds, uint8_t *data, uint32_t length);

    // A non-zero I/O time-out (seconds) replaces the default reply budget.
    void SetIOTimeout(uint32_t seconds) { m_replySeconds = seconds ? seconds : kDefaultReplySeconds; }

    bool InterruptOutstanding() const { return m_interruptOutstanding != 0; }

    // From another thread (a cancel): a transfer that waits for the service
    // gives up within one back-off step, and every later transfer fails at
    // once; a new client is needed to talk to the service again.
    void Abort() { m_aborted = true; }
    bool Aborted() const { return m_aborted; }

private:
    struct Channel {
        int fd = -1;
        void *mapping = nullptr;
        lockf_Info lock;
    };

    bool OpenQueue(key_t key, int *id, bool *created);
    bool OpenChannel(RelayChannel channel);
    bool Lock(RelayChannel channel);
    void Unlock(RelayChannel channel);
    void DropStaleReplies(PLMSGTYPE type);
    bool ExchangeControlOut(const uint8_t *data, uint32_t length);
    bool ExchangeBulkOut(const uint8_t *data, uint32_t length);
    bool ExchangeBulkIn(uint8_t *data, uint32_t length);

    int m_requestQueue = -1;
    int m_replyQueue = -1;
    std::array<Channel, RELAY_CHANNELS> m_channels;
    uint8_t m_interruptOutstanding = 0;
    bool m_requestQueueCreated = false;
    bool m_replyQueueCreated = false;
    uint32_t m_replySeconds = kDefaultReplySeconds;
    std::atomic<bool> m_aborted{false};
};

} // namespace zvlld
