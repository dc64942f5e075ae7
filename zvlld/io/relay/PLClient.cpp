// PLClient.cpp - queues, areas, lock files and transfers of the relay client.
#include "io/relay/PLClient.h"

#include "io/PeloDeviceFile.h"
#include "support/Dbg.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace zvlld {

namespace {

constexpr uint32_t kLogDetail = 3;
constexpr uint32_t kLogError = 1;

// Polling waits double from 1 ms up to 10 ms, so a loop sleeps 1, 2, 4, 8, 10, 10 ms and so on.
// Quick replies are seen early and long waits cost few wakeups.
constexpr auto kFirstBackOff = std::chrono::milliseconds(1);
constexpr auto kLongestBackOff = std::chrono::milliseconds(10);

// The message body is in host byte order.
uint32_t bodyRead32(const msgPL &m, std::size_t offset)
{
    uint32_t v;
    std::memcpy(&v, &m.body[offset], sizeof v);
    return v;
}

void bodyWrite32(msgPL *m, std::size_t offset, uint32_t v) { std::memcpy(&m->body[offset], &v, sizeof v); }

// Type set, bytes 0 and 4-7 cleared.
msgPL newRequest(PLMSGTYPE type)
{
    msgPL m{};
    m.mtype = type;
    return m;
}

} // namespace

bool RelayQueueKeyFile(std::string *path) { return PeloDeviceFilePath(path); }

std::string RelaySharedMemoryName(RelayChannel channel)
{
    return std::string("/") + kRelayChannels[channel].sharedMemory;
}

CPLClient::CPLClient() = default;

// Releases only what this client owns: its mappings, descriptors and lock
// files, and a queue it created itself. The service's areas and queues stay.
CPLClient::~CPLClient()
{
    // Each resource is tested on its own because OpenChannel can stop halfway: after a failed size
    // check, for example, a channel has a descriptor but no mapping.
    for (std::size_t i = 0; i < m_channels.size(); ++i) {
        Channel &c = m_channels[i];
        if (c.mapping != nullptr)
            munmap(c.mapping, kRelayChannels[i].size);
        if (c.fd >= 0)
            close(c.fd);
        if (IsValidZvLockf(&c.lock))
            DestroyZvLockf(&c.lock);
    }
    // A System V queue outlives its processes, so one this client created must be removed
    // explicitly.
    if (m_requestQueueCreated)
        msgctl(m_requestQueue, IPC_RMID, nullptr);
    if (m_replyQueueCreated)
        msgctl(m_replyQueue, IPC_RMID, nullptr);
}

bool CPLClient::OpenQueue(key_t key, int *id, bool *created)
{
    // Exclusive first, so the client knows whether the queue is its own.
    int q = msgget(key, IPC_CREAT | IPC_EXCL | 0600);
    *created = q >= 0;
    // EEXIST means that the queue was there first. The second call passes no IPC_CREAT, so if the
    // queue vanishes in between, opening fails instead of creating one that *created does not
    // show.
    if (q < 0 && errno == EEXIST)
        q = msgget(key, 0);
    if (q < 0) {
        DbgPrintf(kLogError, "InitMsgQueue: %s", std::strerror(errno));
        return false;
    }
    *id = q;
    // The id and the created flag are already stored here, so the destructor can still remove an
    // own queue when one of the checks below fails.
    struct msqid_ds ds {};
    if (msgctl(q, IPC_STAT, &ds) != 0) {
        DbgPrintf(kLogError, "InitMsgQueue: %s", std::strerror(errno));
        return false;
    }
    // Owner and creator are both checked because System V IPC gives both the owner's rights, and
    // IPC_SET can change uid while cuid stays. Looking at uid alone would miss a creator who still
    // has access.
    if (!TrustedOwner(ds.msg_perm.uid) || !TrustedOwner(ds.msg_perm.cuid)) {
        DbgPrintf(kLogError, "InitMsgQueue: queue 0x%08x belongs to another user", static_cast<unsigned>(key));
        return false;
    }
    return true;
}

bool CPLClient::InitMsgQueue()
{
    std::string keyFile;
    if (!RelayQueueKeyFile(&keyFile))
        return false;
    // ftok builds a key from the file's device and inode numbers and the project number. The file
    // must therefore exist, and a peer gets the same keys only while its path leads to the same
    // inode.
    const key_t requestKey = ftok(keyFile.c_str(), kRelayRequestProject);
    const key_t replyKey = ftok(keyFile.c_str(), kRelayReplyProject);
    if (requestKey == -1 || replyKey == -1) {
        DbgPrintf(kLogError, "InitMsgQueue: %s", std::strerror(errno));
        return false;
    }
    return OpenQueue(requestKey, &m_requestQueue, &m_requestQueueCreated) &&
           OpenQueue(replyKey, &m_replyQueue, &m_replyQueueCreated);
}

// Opens an existing area: without O_CREAT a missing one is an error, so it must be created before
// this call. A failure leaves what was already opened in the Channel for the destructor to
// release.
bool CPLClient::OpenChannel(RelayChannel channel)
{
    const RelayChannelInfo &info = kRelayChannels[channel];
    Channel &c = m_channels[channel];
    const std::string name = RelaySharedMemoryName(channel);
    // shm_open does not follow links and closes on exec.
    c.fd = shm_open(name.c_str(), O_RDWR, 0600);
    if (c.fd < 0) {
        DbgPrintf(kLogError, "InitSharedMemory: %s", std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (fstat(c.fd, &st) != 0) {
        DbgPrintf(kLogError, "InitSharedMemory: %s", std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode) || !TrustedOwner(st.st_uid)) {
        DbgPrintf(kLogError, "InitSharedMemory: %s belongs to another user", name.c_str());
        return false;
    }
    // Mapping more than the object holds would succeed, but touching a page past its end raises
    // SIGBUS. Refusing a short area here lets the later copies rely on the full channel size.
    if (st.st_size < static_cast<off_t>(info.size)) {
        DbgPrintf(kLogError, "InitSharedMemory: %s is smaller than %u bytes", name.c_str(), info.size);
        return false;
    }
    void *m = mmap(nullptr, info.size, info.fromService ? PROT_READ : PROT_WRITE, MAP_SHARED, c.fd, 0);
    if (m == MAP_FAILED) {
        DbgPrintf(kLogError, "InitSharedMemory: %s", std::strerror(errno));
        return false;
    }
    // Stored only after the MAP_FAILED test: MAP_FAILED is not null, so the destructor would
    // otherwise try to unmap it.
    c.mapping = m;
    if (!CreateZvLockf(&c.lock, info.lockFile)) {
        DbgPrintf(kLogError, "InitSharedMemory: lock file %s refused", info.lockFile);
        return false;
    }
    return true;
}

bool CPLClient::InitSharedMemory()
{
    for (unsigned i = 0; i < RELAY_CHANNELS; ++i) {
        if (!OpenChannel(static_cast<RelayChannel>(i)))
            return false;
    }
    return true;
}

bool CPLClient::sendMsgToQueue(msgPL *message)
{
    // The size counts the body only, without mtype, as msgsnd requires. With IPC_NOWAIT a full
    // queue fails at once with EAGAIN instead of blocking while the caller holds a channel lock.
    if (msgsnd(m_requestQueue, message, kPLMessageBodySize, IPC_NOWAIT) != 0) {
        DbgPrintf(kLogError, "msgsnd: %s", std::strerror(errno));
        return false;
    }
    return true;
}

// Polls for one reply of the given type and leaves other types in the queue. Returns the body size
// on success, 0 on timeout and -1 on error or cancel, so callers test for > 0. A seconds value of
// 0 or less selects m_replySeconds.
int CPLClient::getMsgFromQueue(PLMSGTYPE type, msgPL *message, int seconds)
{
    const auto budget = std::chrono::seconds(seconds > 0 ? seconds : static_cast<int>(m_replySeconds));
    const auto deadline = std::chrono::steady_clock::now() + budget;
    auto backOff = kFirstBackOff;
    for (;;) {
        *message = msgPL{};
        // MSG_NOERROR cuts an oversized reply to the body size; without it msgrcv would fail with
        // E2BIG and leave the message in the queue. A reply that is too short is already off the
        // queue when it is refused.
        const ssize_t got = msgrcv(m_replyQueue, message, kPLMessageBodySize, type, IPC_NOWAIT | MSG_NOERROR);
        if (got >= 0) {
            if (static_cast<std::size_t>(got) < kPLMessageBodySize) {
                DbgPrintf(kLogError, "msgrcv: reply of %d bytes", static_cast<int>(got));
                return -1;
            }
            return static_cast<int>(got);
        }
        if (errno != ENOMSG && errno != EINTR) {
            DbgPrintf(kLogError, "msgrcv: %s", std::strerror(errno));
            return -1;
        }
        if (m_aborted) {
            DbgPrintf(kLogError, " wait for the reply cancelled");
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return 0;
        std::this_thread::sleep_for(backOff);
        backOff = std::min(backOff * 2, kLongestBackOff);
    }
}

void CPLClient::DropStaleReplies(PLMSGTYPE type)
{
    // A reply that came after its request gave up would answer the next one.
    msgPL m;
    // Must run under the channel's lock and before the request is sent; run later, it could
    // discard the reply to the new request. The loop ends on any msgrcv error, normally ENOMSG
    // when no message is left.
    while (msgrcv(m_replyQueue, &m, kPLMessageBodySize, type, IPC_NOWAIT | MSG_NOERROR) >= 0)
        DbgPrintf(kLogDetail, " stale reply of type %ld dropped", m.mtype);
}

bool CPLClient::Lock(RelayChannel channel)
{
    lockf_Info &lock = m_channels[channel].lock;
    if (!LockZvLockf(&lock, kLockSeconds, true)) {
        DbgPrintf(kLogError, " LockZvLockf non-blocking error(%d) = %s", errno, std::strerror(errno));
        return false;
    }
    return true;
}

void CPLClient::Unlock(RelayChannel channel) { UnlockZvLockf(&m_channels[channel].lock); }

bool CPLClient::ExchangeControlOut(const uint8_t *data, uint32_t length)
{
    if (length > kRelayChannels[RELAY_CONTROL_OUT].size)
        return false;
    if (!Lock(RELAY_CONTROL_OUT))
        return false;
    DropStaleReplies(PL_MSG_CONTROL_OUT_REPLY);
    msgPL m = newRequest(PL_MSG_CONTROL_OUT);
    std::memcpy(&m.body[kPLBodySetup], kPLCommandSetup.data(), kPLCommandSetup.size());
    // The data must be in the area before the request is queued, because the service may read them
    // as soon as the message arrives. The lock is held until the wait for the reply ends, so no
    // other lock holder overwrites them meanwhile.
    std::memcpy(m_channels[RELAY_CONTROL_OUT].mapping, data, length);
    bool ok = sendMsgToQueue(&m);
    if (ok) {
        msgPL reply;
        ok = getMsgFromQueue(PL_MSG_CONTROL_OUT_REPLY, &reply, 0) > 0;
        if (!ok)
            DbgPrintf(kLogError, " no reply to control out");
        else if (const uint32_t status = bodyRead32(reply, kPLBodyStatus); status != kPLStatusDone) {
            DbgPrintf(kLogError, "return status = %d", static_cast<int>(status));
            ok = false;
        }
    }
    Unlock(RELAY_CONTROL_OUT);
    return ok;
}

bool CPLClient::ExchangeBulkOut(const uint8_t *data, uint32_t length)
{
    uint32_t sent = 0;
    // Sends at most one area per round and waits for its reply before reusing the area; two and a
    // half areas of data take three rounds. The do-while form makes a length of 0 still send one
    // request. A failure midway returns false although earlier pieces were acknowledged.
    do {
        const uint32_t n = std::min(length - sent, kPLBulkAreaSize);
        if (!Lock(RELAY_BULK_OUT))
            return false;
        DropStaleReplies(PL_MSG_BULK_OUT_REPLY);
        DbgPrintf(kLogDetail, "send data size = %d", static_cast<int>(n));
        msgPL m = newRequest(PL_MSG_BULK_OUT);
        bodyWrite32(&m, kPLBodyLength, n);
        if (n != 0)
            std::memcpy(m_channels[RELAY_BULK_OUT].mapping, data + sent, n);
        bool ok = sendMsgToQueue(&m);
        if (ok) {
            msgPL reply;
            ok = getMsgFromQueue(PL_MSG_BULK_OUT_REPLY, &reply, 0) > 0;
            if (!ok)
                DbgPrintf(kLogError, " no reply to bulk out");
            else if (const uint32_t status = bodyRead32(reply, kPLBodyStatus); status != kPLStatusDone) {
                DbgPrintf(kLogError, "return status = %d", static_cast<int>(status));
                ok = false;
            }
        }
        Unlock(RELAY_BULK_OUT);
        if (!ok)
            return false;
        sent += n;
    } while (sent < length);
    return true;
}

bool CPLClient::ExchangeBulkIn(uint8_t *data, uint32_t length)
{
    uint32_t received = 0;
    // One budget for a run of pending or empty replies; data restart it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_replySeconds);
    auto backOff = kFirstBackOff;
    // A short reply is progress, not an error: if 1000 bytes are asked for and 600 come, the next
    // request asks for 400. A length of 0 returns true without any request.
    while (received < length) {
        const uint32_t asked = std::min(length - received, kPLBulkAreaSize);
        if (!Lock(RELAY_BULK_IN))
            return false;
        DropStaleReplies(PL_MSG_BULK_IN_REPLY);
        msgPL m = newRequest(PL_MSG_BULK_IN);
        bodyWrite32(&m, kPLBodyLength, asked);
        bool ok = sendMsgToQueue(&m);
        uint32_t count = 0;
        bool pending = false;
        if (ok) {
            msgPL reply;
            ok = getMsgFromQueue(PL_MSG_BULK_IN_REPLY, &reply, 0) > 0;
            if (!ok) {
                DbgPrintf(kLogError, " no reply to bulk in");
            } else {
                const uint32_t status = bodyRead32(reply, kPLBodyStatus);
                count = bodyRead32(reply, kPLBodyCount);
                if (status == kPLStatusPending) {
                    DbgPrintf(kLogDetail, "data is pending...");
                    pending = true;
                } else if (status != kPLStatusDone) {
                    DbgPrintf(kLogError, "return status = %d", static_cast<int>(status));
                    ok = false;
                } else if (count > asked) {
                    DbgPrintf(kLogError, " reply count %u exceeds the %u bytes asked", count, asked);
                    ok = false;
                } else if (count == 0) {
                    pending = true; // nothing came: no progress, like pending
                } else {
                    if (count != asked)
                        DbgPrintf(kLogDetail, "loop receive data size = %d", static_cast<int>(count));
                    // count is at most asked here, so the copy stays within what is left of the
                    // caller's buffer. It has to happen before Unlock, after which another lock
                    // holder may have the area refilled.
                    std::memcpy(data + received, m_channels[RELAY_BULK_IN].mapping, count);
                }
            }
        }
        Unlock(RELAY_BULK_IN);
        if (!ok)
            return false;
        // The lock is already released, so the pause does not keep others off the channel. A
        // pending round received nothing, so the same range is requested again with a new message.
        if (pending) {
            if (m_aborted) {
                DbgPrintf(kLogError, " wait for pending data cancelled");
                return false;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                DbgPrintf(kLogError, " data still pending after %u s", m_replySeconds);
                return false;
            }
            std::this_thread::sleep_for(backOff);
            backOff = std::min(backOff * 2, kLongestBackOff);
            continue;
        }
        received += count;
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_replySeconds);
        backOff = kFirstBackOff;
    }
    return true;
}

bool CPLClient::Io(PLMSGTYPE type, uint8_t *data, uint32_t length)
{
    if (m_requestQueue < 0 || m_channels[RELAY_BULK_IN].mapping == nullptr) {
        DbgPrintf(kLogError, " relay client not open");
        return false;
    }
    if (m_aborted) {
        DbgPrintf(kLogError, " relay client cancelled");
        return false;
    }
    if (length != 0 && data == nullptr)
        return false;
    switch (type) {
    case PL_MSG_CONTROL_OUT: return ExchangeControlOut(data, length);
    case PL_MSG_BULK_OUT: return ExchangeBulkOut(data, length);
    case PL_MSG_BULK_IN: return ExchangeBulkIn(data, length);
    default: DbgPrintf(kLogError, " Io not support this message type %d", static_cast<int>(type)); return false;
    }
}

bool CPLClient::InterruptIn(bool async, int seconds, uint8_t *data, uint32_t length)
{
    if (m_requestQueue < 0 || m_channels[RELAY_INTERRUPT_IN].mapping == nullptr || data == nullptr)
        return false;
    msgPL request = newRequest(PL_MSG_INTERRUPT_IN);
    request.body[kPLBodyAsync] = async ? 1 : 0;
    bodyWrite32(&request, kPLBodyLength, length);
    if (!Lock(RELAY_INTERRUPT_IN))
        return false;

    bool ok = true;
    msgPL reply;
    int got = 0;
    // An async request may outlive the call. If no reply comes in time, the call returns true with
    // data untouched, and the next async call skips the send and waits for the same reply. Old
    // replies are not dropped here, since one of them may be the awaited one.
    if (async) {
        if (!m_interruptOutstanding) {
            ok = sendMsgToQueue(&request);
            m_interruptOutstanding = ok ? 1 : 0;
        }
        // Passing 0 on would select m_replySeconds, so the default of one second is put in here.
        if (ok)
            got = getMsgFromQueue(PL_MSG_INTERRUPT_IN_REPLY, &reply, seconds > 0 ? seconds : 1);
        if (ok && got == 0) {
            DbgPrintf(kLogDetail, " 1 sec timeout...");
            Unlock(RELAY_INTERRUPT_IN);
            return true; // the request stays outstanding
        }
        if (got < 0) {
            DbgPrintf(kLogError, " error = %s", "receive failed");
            ok = false;
        }
    } else {
        ok = sendMsgToQueue(&request);
        if (ok)
            got = getMsgFromQueue(PL_MSG_INTERRUPT_IN_REPLY, &reply, 0);
        ok = ok && got > 0;
    }

    if (ok) {
        const uint32_t status = bodyRead32(reply, kPLBodyStatus);
        const uint32_t count = bodyRead32(reply, kPLBodyCount);
        if (status == kPLStatusPending) {
            DbgPrintf(kLogDetail, "data is pending...");
            Unlock(RELAY_INTERRUPT_IN);
            return true; // no data; an async request stays outstanding
        }
        // Once the status is done, an async reply must have exactly the asked length, while a sync
        // one may be shorter: of 8 bytes asked, a count of 4 fails in async mode and passes in
        // sync mode. The area size is tested too because length was not compared with it.
        if (status != kPLStatusDone) {
            DbgPrintf(kLogError, "return status = %d", static_cast<int>(status));
            ok = false;
        } else if ((async ? count != length : count > length) || count > kRelayChannels[RELAY_INTERRUPT_IN].size) {
            DbgPrintf(kLogError, "return wrong data size = %d", static_cast<int>(count));
            ok = false;
        } else {
            std::memcpy(data, m_channels[RELAY_INTERRUPT_IN].mapping, count);
        }
    }
    // Completed and failed exchanges both arrive here, so the next async call sends a new request.
    // The timeout and pending returns above skip this line and keep the flag.
    m_interruptOutstanding = 0;
    Unlock(RELAY_INTERRUPT_IN);
    return ok;
}

} // namespace zvlld
