/*
 * upload.cpp - the diagnostics upload over one TCP connection.
 */
#include "upload.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "boundary.h"
#include "logger.h"
#include "lumivex/lumivex.h"
#include "settings.h"
#include "unique_fd.h"

namespace {

// Sends one buffer as an HTTP POST over a new TCP connection and logs the start of the reply.
// Tovrel_UploadData checks its arguments, reads the settings and stops unless uploading is
// enabled; it then filters the names, builds the whole request in memory and passes it to
// exchange, which connects, sends and receives. Whether the caller's address parses decides the
// Host text in one function and the socket target in the other, so those two choices must stay in
// step.
constexpr const char *kSource = "TovrelManager";
constexpr int kTimeoutMs = 5000;
// Each receive can wait for the 5000 ms timeout, so a silent peer can hold the caller for about 25
// seconds here.
constexpr int kReceiveAttempts = 5;
constexpr size_t kMaxIPv4Length = 16;

// The format must be a string literal, because it is joined to the prefix; __VA_OPT__ adds the
// comma only when arguments follow.
#define UPLOAD_LOG(fmt, ...) MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] " fmt, kSource, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// The fallback is used only when the read fails; a setting read successfully as empty text is
// returned empty.
std::string readText(const char *key, const std::string &fallback)
{
    char text[261] = {};
    uint32_t size = sizeof text;
    if (lv::readInstallationSetting(key, text, &size, 's') == 0)
        return text;
    return fallback;
}

// False on timeout, on a poll error, or when only other events such as POLLERR are reported. A
// signal restarts the wait.
bool waitFor(int fd, short events)
{
    pollfd p{fd, events, 0};
    int r;
    do
        r = ::poll(&p, 1, kTimeoutMs);
    while (r < 0 && errno == EINTR);
    return r == 1 && (p.revents & events);
}

// Connects with a timeout, then leaves the socket blocking with send and
// receive timeouts.
bool connectWithTimeout(int fd, const sockaddr_in &address)
{
    // Kept so that the original blocking mode can be restored once connected.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int r = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    if (r != 0 && errno == EINPROGRESS) {
        if (!waitFor(fd, POLLOUT)) {
            // A poll timeout does not set errno, and the caller logs errno.
            errno = ETIMEDOUT;
            return false;
        }
        // A writable socket only means that the attempt has ended; SO_ERROR tells whether it
        // succeeded, and its code goes to errno for the caller's log.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        errno = error;
        r = error == 0 ? 0 : -1;
    }
    if (r != 0)
        return false;
    ::fcntl(fd, F_SETFL, flags);
    // 5000 ms becomes 5 seconds and 0 microseconds.
    timeval tv{kTimeoutMs / 1000, (kTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return true;
}

std::optional<in_addr> resolveServer(const lv::UploadConfig &config)
{
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (!config.server.empty() && ::getaddrinfo(config.server.c_str(), nullptr, &hints, &found) == 0 &&
        found != nullptr) {
        // Frees the result list on return, after the address has been copied out.
        std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
        return reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
    }
    UPLOAD_LOG("gethostbyname failed, use default ip\n");
    if (auto ip = lv::parseIPv4(config.fallbackIp.c_str())) {
        in_addr a{};
        // The parsed bytes are already in network order, so they are copied without htonl.
        std::memcpy(&a.s_addr, ip->data(), 4);
        return a;
    }
    return std::nullopt;
}

// Makes one attempt with no reconnect. UniqueFd closes the socket on every return path.
void exchange(const std::string &request, const std::optional<std::array<uint8_t, 4>> &ip, int port,
              const lv::UploadConfig &config)
{
    lv::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        UPLOAD_LOG("socket failed: %d\n", errno);
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (ip) {
        std::memcpy(&address.sin_addr.s_addr, ip->data(), 4);
        address.sin_port = htons(static_cast<uint16_t>(port));
    } else {
        const auto server = resolveServer(config);
        if (!server)
            return;
        address.sin_addr = *server;
        // The caller's port is ignored on this branch, matching the port written in the Host
        // header.
        address.sin_port = htons(lv::LV_UPLOAD_DEFAULT_PORT);
    }
    if (!connectWithTimeout(fd.get(), address)) {
        UPLOAD_LOG("connect failed: %d\n", errno);
        return;
    }
    size_t sent = 0;
    // send may take only part of the request, so the loop continues from the bytes already
    // accepted. MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
    // could end the process.
    while (sent < request.size()) {
        const ssize_t n = ::send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            UPLOAD_LOG("send failed: %d\n", errno);
            return;
        }
        sent += static_cast<size_t>(n);
    }
    UPLOAD_LOG("bytes sent: %zu\n", sent);
    // Room for the terminating NUL: the response is logged as text.
    std::array<char, lv::LV_UPLOAD_RESPONSE_SIZE> response{};
    // Only a failed receive is retried. The first data ends the loop, so at most 1023 bytes of the
    // response are logged, and 0 means that the peer closed the connection.
    for (int attempt = 1; attempt <= kReceiveAttempts; ++attempt) {
        const ssize_t n = ::recv(fd.get(), response.data(), response.size() - 1, 0);
        if (n > 0) {
            response[static_cast<size_t>(n)] = '\0';
            UPLOAD_LOG("bytes received: %zd\n", n);
            UPLOAD_LOG("response: %s\n\n", response.data());
            return;
        }
        if (n == 0)
            return;
        UPLOAD_LOG("recv failed: %d (%d)\n", errno, attempt);
    }
}

} // namespace

namespace lv {

UploadConfig uploadConfig()
{
    UploadConfig config;
    int32_t enabled = 0;
    uint32_t size = sizeof enabled;
    // Needs both a successful read and exactly 1; a value of 2 leaves uploading off.
    config.enabled = readInstallationSetting("UploadEnable", &enabled, &size, 'i') == 0 && enabled == 1;
    config.server = readText("UploadServer", config.server);
    config.fallbackIp = readText("UploadFallbackIP", config.fallbackIp);
    config.token = readText("UploadToken", config.token);
    return config;
}

std::optional<std::array<uint8_t, 4>> parseIPv4(const char *text)
{
    // The bounded strnlen looks at no more than 17 characters, so overlong text is rejected
    // without scanning to its end.
    if (text == nullptr || text[0] == '\0' || strnlen(text, kMaxIPv4Length + 1) > kMaxIPv4Length)
        return std::nullopt;
    std::array<uint8_t, 4> bytes{};
    int part = 0;
    unsigned value = 0;
    bool digits = false;
    for (const char *p = text; *p != '\0'; ++p) {
        if (*p >= '0' && *p <= '9') {
            value = value * 10 + static_cast<unsigned>(*p - '0');
            digits = true;
            // Checking after each digit keeps value small: it is at most 255 beforehand, so it
            // cannot exceed 2559. For "256" it goes 2, 25, 256 and fails.
            if (value > 255)
                return std::nullopt;
        } else if (*p == '.') {
            // Rejects an empty part, as in "1..2.3", and a fourth dot.
            if (!digits || part == 3)
                return std::nullopt;
            bytes[part++] = static_cast<uint8_t>(value);
            value = 0;
            digits = false;
        } else {
            return std::nullopt;
        }
    }
    // "1.2.3" ends with part at 2, and "1.2.3." ends with no digit in the last part; both fail
    // here.
    if (part != 3 || !digits)
        return std::nullopt;
    bytes[3] = static_cast<uint8_t>(value);
    return bytes;
}

std::string filterUploadName(const char *text)
{
    std::string out;
    for (const char *p = text; p != nullptr && *p != '\0'; ++p) {
        const char c = *p;
        if (c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
            (c >= 'a' && c <= 'z'))
            out += c;
    }
    return out;
}

// Texts are inserted as given, so names must be filtered beforehand, as Tovrel_UploadData does. A
// null body is acceptable only with length 0.
std::string buildUploadRequest(const std::string &logType, const std::string &fileName, const std::string &hostText,
                               int port, const std::string &token, const void *body, size_t bodyLength)
{
    std::string r;
    r += "POST /debug/uploadlog?logtype=" + logType + "&filename=" + fileName + " HTTP/1.1\r\n";
    r += "Host: " + hostText + ":" + std::to_string(port) + "\r\n";
    r += "Authorization: Bearer " + token + "\r\n";
    r += "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10.12; rv:53.0) Gecko/20100101 Firefox/53.0\r\n";
    r += "Content-Type: text/plain\r\n";
    r += "Content-length: " + std::to_string(bodyLength) + "\r\n";
    r += "\r\n";
    if (bodyLength > 0)
        r.append(static_cast<const char *>(body), bodyLength);
    return r;
}

} // namespace lv

void Tovrel_UploadData(const void *body, long bodyLength, const char *logType, const char *fileName,
                       const char *ipAddress, int port)
{
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In\n", kSource, __LINE__, __func__);
    // A length of 0 passes if body is not null, and sends a request with an empty body.
    if (bodyLength < 0 || body == nullptr || logType == nullptr || fileName == nullptr) {
        UPLOAD_LOG("input check failed\n");
        return;
    }
    const lv::UploadConfig config = lv::uploadConfig();
    if (!config.enabled) {
        UPLOAD_LOG("upload is not switched on by the installation settings\n");
        return;
    }
    const auto ip = lv::parseIPv4(ipAddress);
    UPLOAD_LOG("pBody = %p, BodyLen = %ld, szLog = %p, szFile = %p, szIP = %s\n", body, bodyLength,
               static_cast<const void *>(logType), static_cast<const void *>(fileName), ip ? ipAddress : "DEFAULT");
    const std::string log = lv::filterUploadName(logType);
    const std::string file = lv::filterUploadName(fileName);
    UPLOAD_LOG("before: szLog = %s, szFile = %s\n", logType, fileName);
    const std::string host = ip ? std::string(ipAddress) : config.server;
    const int targetPort = ip ? port : lv::LV_UPLOAD_DEFAULT_PORT;
    const std::string request =
        lv::buildUploadRequest(log, file, host, targetPort, config.token, body, static_cast<size_t>(bodyLength));
    UPLOAD_LOG("strLog = %s, nLog = %zu, strFile = %s, nFile = %zu\n", log.c_str(), log.size(), file.c_str(),
               file.size());
    exchange(request, ip, port, config);
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out\n", kSource, __LINE__, __func__);
}

namespace impl {

// Returns 0 whatever became of the upload, since Tovrel_UploadData reports nothing back.
long Tovrel_UploadData_Interface(const void *body, long bodyLength, const char *logType, const char *fileName,
                                 const char *ipAddress, int port)
{
    LVLOG(LV_LOG_ENTRY, "Tovrel_UploadData_Interface In\n");
    Tovrel_UploadData(body, bodyLength, logType, fileName, ipAddress, port);
    LVLOG(LV_LOG_ENTRY, "Tovrel_UploadData_Interface out\n");
    return 0;
}

} // namespace impl

extern "C" LUMIVEX_API long Tovrel_UploadData_Interface(const void *body, long bodyLength, const char *logType,
                                                        const char *fileName, const char *ipAddress, int port)
{
    return lv::guarded("Tovrel_UploadData_Interface", lv::fixedAnswer(0), [&] {
        // The impl:: qualifier is essential: the plain name would call this exported function
        // again and recurse.
        return impl::Tovrel_UploadData_Interface(body, bodyLength, logType, fileName, ipAddress, port);
    });
}
