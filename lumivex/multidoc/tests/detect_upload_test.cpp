// The diagnostics upload of the angle-only detection on a flatbed page: a
// copy of libLumivex whose installation settings switch uploading on and
// name a loopback address, where a listener stands in for the server. The
// image upload carries the page exactly: every byte of it and no more, for
// gray, colour and four-byte pixels.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "library_loader.h"
#include "lumivex/lumivex.h"
#include "page_fixture.h"
#include "upload_listener.h"

namespace {

namespace fs = std::filesystem;

constexpr int kUploadPort = 18080; // the library's port for its configured server
constexpr uint32_t kUploadBit = 0x10000000;

// A fresh folder, removed afterwards.
struct Folder {
    std::string path;
    Folder()
    {
        std::string pattern = (fs::temp_directory_path() / "lvupload-XXXXXX").string();
        path = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The library sends to its configured server on port 18080, which another
// program may hold on every address (listening on the wildcard address).
// The test takes a network of its own where the system gives one (to root):
// a namespace whose only interface is a loopback, brought up here.
bool enterOwnNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &loopback) == 0;
    loopback.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &loopback) == 0;
    ::close(fd);
    return up;
}

// A listener on port 18080 of a loopback address of its own, so that runs
// side by side do not meet; nullptr when no address could be had.
std::unique_ptr<lvtest::UploadListener> listenerOnUploadPort(std::string *address)
{
    const uint32_t base = uint32_t(::getpid()) * 7919u;
    for (uint32_t k = 0; k < 64; ++k) {
        const uint32_t n = (base + k * 104729u) % 0xFFFF00u + 0x100u; // not 127.0.0.x
        const uint32_t host = (127u << 24) | n;
        auto listener = std::make_unique<lvtest::UploadListener>(host, kUploadPort);
        if (listener->bound()) {
            *address = std::to_string(host >> 24) + "." + std::to_string((host >> 16) & 0xFF) + "." +
                       std::to_string((host >> 8) & 0xFF) + "." + std::to_string(host & 0xFF);
            return listener;
        }
    }
    return nullptr;
}

std::string bodyOf(const std::string &request)
{
    const size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

TEST(DetectUpload, ImageUploadIsThePageExactly)
{
    const bool ownNetwork = enterOwnNetwork();
    std::string address;
    const auto listener = listenerOnUploadPort(&address);
    if (listener == nullptr) {
        ASSERT_FALSE(ownNetwork) << "no loopback address free on port " << kUploadPort << " in a network of its own";
        GTEST_SKIP() << "port " << kUploadPort << " is taken on every loopback address (another program listens "
                     << "on it, on the wildcard address), and the test cannot have a network of its own";
    }
    Folder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string copy = folder.path + "/libLumivex.so";
    fs::copy_file(LUMIVEX_LIBRARY_PATH, copy);
    const std::string ini = folder.path + "/Lumivex.ini";
    std::ofstream(ini) << "[Lumivex]\nUploadEnable=1\nUploadServer=" << address << "\n";
    ::chmod(ini.c_str(), 0644);
    const lvtest::Library lib(copy, lvtest::Binding::Now);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    decltype(&DeskewCropOnlyDetectAngle) detect = nullptr;
    decltype(&SetDebugMode) debugMode = nullptr;
    ASSERT_TRUE(lib.bind(detect, "DeskewCropOnlyDetectAngle") && lib.bind(debugMode, "SetDebugMode")) << lib.error();
    debugMode(kUploadBit, folder.path.c_str());

    // One document, so that each page gives one entry and three uploads.
    struct Case {
        const char *what;
        int channels;
        uint8_t scanMode, bits;
    };
    const Case cases[] = {
        {"gray", 1, 2, 8},
        {"colour", 3, 4, 24},
        {"four-byte pixels", 4, 8, 24},
    };
    constexpr int kDpi = 150;
    const double mm = kDpi / 25.4;
    listener->serve(3 * int(std::size(cases)), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    std::vector<std::string> pages;
    for (const Case &c : cases) {
        mcdtest::Page page(int(101 * mm), int(77 * mm), c.channels, 8);
        page.rect(50 * mm, 38 * mm, 60 * mm, 40 * mm, 4, 220);
        page.rect(50 * mm, 38 * mm, 52 * mm, 32 * mm, 4, 40);
        page.rect(50 * mm, 38 * mm, 48 * mm, 28 * mm, 4, 220);
        NIDATA ni = mcdtest::nidataFor(page, kDpi);
        ni.Size = sizeof ni;
        ni.InImage.ScanMode = c.scanMode, ni.OutImage.OutMode = c.scanMode;
        ni.InImage.BitsPerPixel = c.bits;
        AngleDetectEntry list[4] = {};
        void *des = list;
        long capacity = 4, status = -99;
        EXPECT_EQ(detect(page.px.data(), &des, &ni, &capacity, &status), 0) << c.what;
        EXPECT_EQ(status, 1) << c.what;
        pages.emplace_back(page.px.begin(), page.px.end());
    }
    debugMode(0, nullptr);

    const std::vector<std::string> requests = listener->requests();
    ASSERT_EQ(requests.size(), 3 * std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string &image = requests[3 * i + 2];
        EXPECT_NE(image.find("_LVDCODAIMG HTTP/1.1\r\n"), std::string::npos) << image.substr(0, 120);
        const std::string body = bodyOf(image);
        EXPECT_EQ(body.size(), pages[i].size());
        EXPECT_TRUE(body == pages[i]) << "the uploaded bytes are not the page";
    }
}

} // namespace
