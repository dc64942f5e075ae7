/*
 * upload_listener.h - a loopback listener that stands in for the
 * diagnostics server, for the tests that watch what the library uploads.
 *
 *   UploadListener   listens on a loopback address, serves a given number
 *                    of requests in the background (headers and the
 *                    announced body read, an answer sent, the connection
 *                    closed) and keeps each request as it came
 *
 * Every wait is bounded, so a library that never connects cannot hang a
 * suite.
 */
#ifndef LUMIVEX_TESTS_UPLOAD_LISTENER_H
#define LUMIVEX_TESTS_UPLOAD_LISTENER_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace lvtest {

class UploadListener {
public:
    /* address in host order (a 127.x.y.z address); port 0 takes a free one. */
    explicit UploadListener(uint32_t address = INADDR_LOOPBACK, int port = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(address);
        a.sin_port = htons(static_cast<uint16_t>(port));
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0;
        socklen_t length = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &length);
        port_ = ntohs(a.sin_port);
    }
    ~UploadListener()
    {
        if (server_.joinable())
            server_.join();
        ::close(fd_);
    }
    UploadListener(const UploadListener &) = delete;
    UploadListener &operator=(const UploadListener &) = delete;

    bool bound() const { return bound_; }
    int port() const { return port_; }

    /* Serves up to count requests in the background, one after the other. */
    void serve(int count, const std::string &answer)
    {
        server_ = std::thread([this, count, answer] {
            for (int i = 0; i < count; ++i) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20000) != 1)
                    return;
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0)
                    return;
                received_.push_back(readRequest(client));
                ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
                ::close(client);
            }
        });
    }
    void serveOne(const std::string &answer) { serve(1, answer); }

    /* Waits for the server; every request received, in order. */
    std::vector<std::string> requests()
    {
        if (server_.joinable())
            server_.join();
        return received_;
    }
    /* Waits for the server; the first request, or "" when none came. */
    std::string finish()
    {
        const std::vector<std::string> all = requests();
        return all.empty() ? std::string() : all.front();
    }

    /* True when a client connected that nobody accepted yet. */
    bool pendingConnection()
    {
        const int flags = ::fcntl(fd_, F_GETFL);
        ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        const int client = ::accept(fd_, nullptr, nullptr);
        ::fcntl(fd_, F_SETFL, flags);
        if (client >= 0)
            ::close(client);
        return client >= 0;
    }

private:
    // The headers and the body that Content-length announces.
    static std::string readRequest(int client)
    {
        std::string request;
        std::array<char, 4096> chunk{};
        size_t wanted = std::string::npos;
        while (wanted == std::string::npos || request.size() < wanted) {
            pollfd c{client, POLLIN, 0};
            if (::poll(&c, 1, 20000) != 1)
                break;
            const ssize_t n = ::recv(client, chunk.data(), chunk.size(), 0);
            if (n <= 0)
                break;
            request.append(chunk.data(), static_cast<size_t>(n));
            const size_t end = request.find("\r\n\r\n");
            const size_t length = request.find("Content-length: ");
            if (end != std::string::npos && length != std::string::npos)
                wanted = end + 4 + std::stoul(request.substr(length + 16));
        }
        return request;
    }

    int fd_ = -1;
    int port_ = 0;
    bool bound_ = false;
    std::thread server_;
    std::vector<std::string> received_;
};

} // namespace lvtest

#endif /* LUMIVEX_TESTS_UPLOAD_LISTENER_H */
