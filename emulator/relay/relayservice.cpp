// relayservice.cpp - the stand-in relay service: queues, areas, answers.
#include "relay/relayservice.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>

namespace mrz::emu {

namespace {

// Answers a driver's USB requests from a DeviceCore, with payloads in shared memory and just
// lengths and statuses in queue messages. start() makes the queues and areas before the thread; on
// that thread serve() takes a message, handle() runs it against the core and reply() posts the
// outcome. Other threads change behaviour through switches_ under mutex_, then call wake() so that
// a blocked serve() looks again. stop() joins the thread before it takes the memory and queues
// away.
struct ChannelLayout {
    const char *name;
    const char *lockFile;
    uint32_t size;
};

constexpr ChannelLayout kChannelLayouts[RelayService::kChannels] = {
    {"PeloServiceSHM_ControlIn", "/tmp/.PeloServicelockfile_ControlIn", 64},
    {"PeloServiceSHM_ControlOut", "/tmp/.PeloServicelockfile_ControlOut", 64},
    {"PeloServiceSHM_BulkIn", "/tmp/.PeloServicelockfile_BulkIn", 131072},
    {"PeloServiceSHM_BulkOut", "/tmp/.PeloServicelockfile_BulkOut", 131072},
    {"PeloServiceSHM_InterruptIn", "/tmp/.PeloServicelockfile_InterruptIn", 64},
};

// Indexes into kChannelLayouts, fds_ and areas_, so the order must stay that of the table.
enum : int {
    kControlIn,
    kControlOut,
    kBulkIn,
    kBulkOut,
    kInterruptIn
};

constexpr long kWake = 1; // not a protocol type: wakes the serving thread
constexpr uint32_t kDone = 0;
constexpr uint32_t kPending = 0x40000000;
constexpr uint32_t kFailed = 1;

// Copies through memcpy because a field in a byte array need not be aligned; the value stays in
// host byte order.
uint32_t get32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

} // namespace

std::string RelayService::areaName(int channel) { return std::string("/") + kChannelLayouts[channel].name; }

std::string RelayService::lockFile(int channel) { return kChannelLayouts[channel].lockFile; }

uint32_t RelayService::areaSize(int channel) { return kChannelLayouts[channel].size; }

RelayService::RelayService(DeviceCore &core, std::string keyFile, RelayLockFiles lockFiles)
    : core_(core), keyFile_(std::move(keyFile)), lockFiles_(lockFiles)
{
}

RelayService::~RelayService() { stop(); }

bool RelayService::createQueue(key_t key, int *id)
{
    // IPC_EXCL makes sure the queue is new and empty, with no stale messages to be taken for
    // requests or replies.
    int q = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
    if (q < 0 && errno == EEXIST) {
        // A leftover (of a crashed run, or made by a client first): start afresh.
        const int old = msgget(key, 0);
        if (old >= 0)
            msgctl(old, IPC_RMID, nullptr);
        // Still fails if the old queue could not be removed, for example because another user owns
        // it.
        q = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
    }
    if (q < 0)
        return false;
    *id = q;
    return true;
}

bool RelayService::createArea(int channel)
{
    const std::string name = areaName(channel);
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) {
        shm_unlink(name.c_str());
        fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    }
    if (fd < 0)
        return false;
    // Recorded at once, so that stop() closes and unlinks the area if a later step fails.
    fds_[channel] = fd;
    // A new object has size zero, and touching its mapping would raise SIGBUS, so it gets its size
    // before mmap.
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, kChannelLayouts[channel].size) != 0)
        return false;
    void *m = mmap(nullptr, kChannelLayouts[channel].size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED)
        return false;
    areas_[channel] = static_cast<uint8_t *>(m);
    if (lockFiles_ == RelayLockFiles::LeftToClients)
        return true;
    // The channel's lock file, for every user of the service to lock (one
    // a client left is used as it is).
    const int lock = open(kChannelLayouts[channel].lockFile, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (lock >= 0) {
        // O_EXCL tells a file made here from one found. The mark is set before fchmod, so stop()
        // removes the file even if that fails.
        lockFilesMade_[channel] = true;
        // The umask may have cut the mode given to open; fchmod sets the full 0666.
        const bool opened = fchmod(lock, 0666) == 0;
        close(lock);
        if (!opened)
            return false;
    } else if (errno != EEXIST) {
        return false;
    }
    return true;
}

bool RelayService::start()
{
    // A thread that ended by itself is still joinable, so stop() must come before another start().
    if (thread_.joinable())
        return false;
    // ftok gives -1 when the key file does not exist, which makes the start fail.
    requestKey_ = ftok(keyFile_.c_str(), 77);
    const key_t replyKey = ftok(keyFile_.c_str(), 78);
    bool ok = requestKey_ != -1 && replyKey != -1 && createQueue(requestKey_, &requestQueue_) &&
              createQueue(replyKey, &replyQueue_);
    for (int c = 0; ok && c < kChannels; ++c)
        ok = createArea(c);
    if (!ok) {
        // Undoes a partial start: stop() releases only what was recorded as made.
        stop();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { serve(); });
    return true;
}

void RelayService::stop()
{
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake();
        // The serving thread reads and writes the areas, so it has to end before they are
        // unmapped.
        thread_.join();
    }
    for (int c = 0; c < kChannels; ++c) {
        if (areas_[c] != nullptr)
            munmap(areas_[c], kChannelLayouts[c].size);
        areas_[c] = nullptr;
        if (fds_[c] >= 0) {
            close(fds_[c]);
            shm_unlink(areaName(c).c_str());
        }
        fds_[c] = -1;
        if (lockFilesMade_[c])
            unlink(kChannelLayouts[c].lockFile);
        lockFilesMade_[c] = false;
    }
    if (requestQueue_ >= 0)
        msgctl(requestQueue_, IPC_RMID, nullptr);
    if (replyQueue_ >= 0)
        msgctl(replyQueue_, IPC_RMID, nullptr);
    // With the handles reset, a second stop(), such as the destructor's, does nothing.
    requestQueue_ = replyQueue_ = -1;
}

void RelayService::wake()
{
    // Switches may be set before start(), when there is no queue to wake.
    if (requestQueue_ < 0)
        return;
    Message m{};
    m.mtype = kWake;
    // IPC_NOWAIT keeps the caller from blocking on a full queue. The size counts the body without
    // mtype, as msgsnd expects.
    msgsnd(requestQueue_, &m, sizeof m.body, IPC_NOWAIT);
}

void RelayService::setSwitches(const RelaySwitches &s)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        switches_ = s;
    }
    wake(); // held interrupt requests may be released
}

RelaySwitches RelayService::switches() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return switches_;
}

std::vector<RelayRequestRecord> RelayService::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

void RelayService::serve()
{
    for (;;) {
        Message m{};
        // Types 1 to 5: the wake-up and the four requests.
        const ssize_t got = msgrcv(requestQueue_, &m, sizeof m.body, -5, MSG_NOERROR);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return; // the queue is gone
        std::vector<HeldInterrupt> released;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            // Taken out under the lock but answered after it, because answerInterrupt() locks the
            // same mutex, which is not recursive.
            if (!switches_.holdInterrupt)
                released.swap(heldInterrupts_);
        }
        for (const HeldInterrupt &h : released)
            answerInterrupt(h.length, h.async);
        if (m.mtype != kWake)
            handle(m);
    }
}

void RelayService::reply(long type, uint32_t status, uint32_t count)
{
    Message r{};
    r.mtype = type;
    put32(&r.body[8], status);
    put32(&r.body[12], count);
    msgsnd(replyQueue_, &r, sizeof r.body, 0);
}

void RelayService::answerInterrupt(uint32_t length, bool async)
{
    bool pending = false;
    int32_t count = -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Each pending answer uses up one count. With a count of 2, an asynchronous request gets
        // two pending replies and then its report; a synchronous one gets a single pending reply
        // and nothing more.
        if (switches_.pendingInterrupt > 0) {
            --switches_.pendingInterrupt;
            pending = true;
        }
        count = switches_.interruptCount;
    }
    if (pending) {
        reply(10, kPending, 0);
        // An asynchronous request stays open: its report follows later.
        if (async)
            answerInterrupt(length, async);
        return;
    }
    const Answer a = core_.interruptIn(std::min(length, kChannelLayouts[kInterruptIn].size));
    if (!a.ok)
        return reply(10, kFailed, 0);
    const size_t n = std::min<size_t>(a.data.size(), kChannelLayouts[kInterruptIn].size);
    std::copy_n(a.data.begin(), n, areas_[kInterruptIn]);
    // The override changes just the count in the reply; the area still holds the n bytes copied.
    reply(10, kDone, count >= 0 ? static_cast<uint32_t>(count) : static_cast<uint32_t>(n));
}

void RelayService::handle(const Message &request)
{
    const uint32_t length = get32(&request.body[8]);
    RelaySwitches s;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before any switch applies, so held and unanswered requests are listed too. For
        // control out, bytes 8 to 11 belong to the setup packet, hence the fixed 12.
        records_.push_back({request.mtype, request.mtype == 2 ? 12u : length, request.body[0]});
        // Copied before the count goes down: with pendingBulkIn at 1, this request still sees 1
        // and answers pending, and the next one is served.
        s = switches_;
        if (request.mtype == 3 && switches_.pendingBulkIn > 0)
            --switches_.pendingBulkIn;
        if (request.mtype == 5 && switches_.holdInterrupt) {
            heldInterrupts_.push_back({length, request.body[0] != 0});
            return;
        }
    }
    if (s.silent)
        return;

    switch (request.mtype) {
    case 2: {
        std::span<const uint8_t, 8> setup(&request.body[8], 8);
        // The setup packet's length is little-endian in its last two bytes, so 12 and 0 give 12.
        // It is checked against the 64-byte area before the span is made.
        const uint32_t wLength = request.body[14] | (request.body[15] << 8);
        if (wLength > kChannelLayouts[kControlOut].size)
            return reply(7, kFailed, 0);
        const Answer a = core_.control(setup, std::span<const uint8_t>(areas_[kControlOut], wLength));
        return reply(7, a.ok ? kDone : kFailed, 0);
    }
    case 4: {
        if (length > kChannelLayouts[kBulkOut].size)
            return reply(9, kFailed, 0);
        const Answer a = core_.bulkOut(std::span<const uint8_t>(areas_[kBulkOut], length));
        return reply(9, a.ok ? kDone : kFailed, 0);
    }
    case 3: {
        if (s.pendingBulkIn > 0)
            return reply(8, kPending, 0);
        // A longer request is cut to the area's 131072 bytes, not refused as bulk out is.
        const uint32_t asked = std::min(length, kChannelLayouts[kBulkIn].size);
        const Answer a = core_.bulkIn(asked);
        if (!a.ok)
            return reply(8, kFailed, 0);
        const size_t n = std::min<size_t>(a.data.size(), asked);
        std::copy_n(a.data.begin(), n, areas_[kBulkIn]);
        // The oversize switch reports one byte more than was asked, so 512 becomes 513, while no
        // more than 512 bytes are copied.
        return reply(8, kDone, s.oversizeBulkIn ? asked + 1 : static_cast<uint32_t>(n));
    }
    case 5: return answerInterrupt(length, request.body[0] != 0);
    default: return;
    }
}

} // namespace mrz::emu
