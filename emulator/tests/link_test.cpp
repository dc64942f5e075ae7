// Tests of the emulated scanner on the direct network link: greeting,
// transfer headers, descriptor requests, chunked bulk-in, transport faults,
// the device file and the program itself. The emulator serves on a thread.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "hostbytes.h"
#include "net/linkserver.h"
#include "net/selfcheck.h"

namespace mrz::emu::test {
namespace {

Bytes text27(const std::string &text)
{
    Bytes b(27, 0);
    std::copy(text.begin(), text.end(), b.begin());
    return b;
}

class EmulatorNet : public ::testing::Test {
protected:
    ScratchDir dir;
    DeviceConfig config;
    TraceLog log;
    std::unique_ptr<DeviceCore> core;
    std::unique_ptr<LinkServer> server;
    std::thread serving;

    void start()
    {
        ASSERT_TRUE(log.open(dir.file("log")));
        core = std::make_unique<DeviceCore>(config, &log);
        server = std::make_unique<LinkServer>(core.get(), &log);
        std::string error;
        ASSERT_TRUE(server->listen(0, &error)) << error;
        serving = std::thread([this] { server->run(); });
    }
    void TearDown() override
    {
        if (serving.joinable()) {
            server->stop();
            serving.join();
        }
    }
    void arm(const std::string &text)
    {
        auto rule = parseFaultRule(text);
        ASSERT_TRUE(rule) << text;
        core->faults().arm(*rule);
    }
    // Connects and checks the normal greeting.
    void open(LinkPeer *peer)
    {
        ASSERT_TRUE(peer->connect(server->port()));
        ASSERT_EQ(peer->greeting(), text27("3A5D&0101&EMU00001"));
    }
};

TEST_F(EmulatorNet, GreetingIsTheIdentityIn27Bytes)
{
    config.serial = "Ab12cD";
    start();
    LinkPeer peer;
    ASSERT_TRUE(peer.connect(server->port()));
    EXPECT_EQ(peer.greeting(), text27("3A5D&0101&Ab12cD"));
}

TEST_F(EmulatorNet, GreetingFaultsRefuseTheHost)
{
    struct Case {
        const char *fault;
        Bytes greeting;
    };
    const Case cases[] = {
        {"greet-busy", text27("BUSY")},
        {"greet-nodevice", text27("NODEVICE")},
        {"greet-usb", text27("HAVEREALDEVICEPLUGIN")},
        {"greet-other", text27("3A5D&0101&OTHER0001")},
        {"greet-short", Bytes{'3', 'A', '5', 'D', '&', '0', '1'}},
    };
    start();
    for (const Case &c : cases) {
        arm(c.fault);
        LinkPeer peer;
        ASSERT_TRUE(peer.connect(server->port()));
        EXPECT_EQ(peer.greeting(), c.greeting) << c.fault;
        EXPECT_TRUE(peer.closedByPeer()) << c.fault;
    }
    // The next host is greeted normally again.
    LinkPeer peer;
    open(&peer);
}

TEST_F(EmulatorNet, SecondHostIsToldBusy)
{
    start();
    LinkPeer first;
    open(&first);
    LinkPeer second;
    ASSERT_TRUE(second.connect(server->port()));
    EXPECT_EQ(second.greeting(), text27("BUSY"));
    EXPECT_TRUE(second.closedByPeer());
    // The first host is still served.
    EXPECT_EQ(first.exchange(commandBlock(0xE6)).status, 0);
}

TEST_F(EmulatorNet, ReplyHeadersAnswerTheirRequest)
{
    start();
    LinkPeer peer;
    open(&peer);
    Bytes reply = peer.transfer(0, 0, 0x0017, kVendorSetup, 12, inquiryBlock(5));
    ASSERT_EQ(reply.size(), 52u);
    EXPECT_EQ(be32(reply, 0), 3u);  // RET_SUBMIT
    EXPECT_EQ(be32(reply, 4), 1u);  // seqnum of the request
    EXPECT_EQ(be32(reply, 8), 1u);  // devid
    EXPECT_EQ(be32(reply, 12), 0u); // direction out
    EXPECT_EQ(be32(reply, 16), 0u); // control endpoint
    EXPECT_EQ(be16(reply, 20), 0x0017);
    EXPECT_EQ(be32(reply, 24), 0u);  // status
    EXPECT_EQ(be32(reply, 28), 12u); // actual length
    Bytes data;
    reply = peer.transfer(1, 1, 0x0009, kVendorSetup, 5, {}, &data);
    EXPECT_EQ(be32(reply, 4), 2u);
    EXPECT_EQ(be32(reply, 12), 1u);
    EXPECT_EQ(be32(reply, 16), 1u);
    EXPECT_EQ(be16(reply, 20), 0x0009);
    EXPECT_EQ(be32(reply, 28), 5u);
    ASSERT_EQ(data.size(), 5u);
    EXPECT_EQ(data[2], 2);
    Bytes status;
    peer.transfer(1, 1, 0x0009, kVendorSetup, 3, {}, &status);
    EXPECT_EQ(status, (Bytes{0xA5, 0x5A, 0x00}));

    // The log holds every header and block as sent.
    auto lines = readLines(dir.file("log"));
    const std::string first = "RX HDR " + toHex(linkHeader(1, 0, 0, 0x0017, 12, kVendorSetup));
    EXPECT_NE(std::find(lines.begin(), lines.end(), first), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "RX CMD " + toHex(inquiryBlock(5))), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "TX GREETING " + toHex(text27("3A5D&0101&EMU00001"))), lines.end());
}

TEST_F(EmulatorNet, DescriptorRequestsOfTheListing)
{
    start();
    LinkPeer peer;
    open(&peer);
    Bytes device;
    Bytes reply = peer.transfer(1, 0, 0x000B, {0x80, 6, 0, 1, 0, 0, 0x12, 0}, 18, {}, &device);
    EXPECT_EQ(be16(reply, 20), 0x000B);
    ASSERT_EQ(be32(reply, 28), 18u);
    EXPECT_EQ(device[0], 18);
    EXPECT_EQ(device[1], 1);
    Bytes head;
    peer.transfer(1, 0, 0x000B, {0x80, 6, 0, 2, 0, 0, 9, 0}, 9, {}, &head);
    ASSERT_EQ(head.size(), 9u);
    const uint16_t total = static_cast<uint16_t>(head[2] | (head[3] << 8));
    Bytes whole;
    reply = peer.transfer(1, 0, 0x000B, {0x80, 6, 0, 2, 0, 0, static_cast<uint8_t>(total), 0}, total, {}, &whole);
    EXPECT_EQ(be32(reply, 28), total);
    ASSERT_EQ(whole.size(), total);
    EXPECT_EQ(whole[9 + 1], 4); // interface descriptor
    EXPECT_NE(whole[9 + 5], 7); // not a printer
}

TEST_F(EmulatorNet, ImageReadSplitIntoBulkRequests)
{
    config.pages = 1;
    start();
    LinkPeer peer;
    open(&peer);
    WindowSetup w; // 8.5 x 11 inch colour at 100 dpi: 2 550 bytes a line
    w.pixels = 850;
    w.lines = 1100;
    w.bitsPerPixel = 24;
    w.imageMode = 0x0080;
    ASSERT_EQ(peer.exchange(windowBlock(), 0, windowRecord(w)).status, 0);
    // One read of 300 000 bytes, carried by three bulk-in requests.
    ASSERT_EQ(peer.transfer(0, 0, 0x0017, kVendorSetup, 12, readBlock(0, 300000)).size(), 52u);
    Bytes data;
    for (uint32_t chunk : {131072u, 131072u, 37856u}) {
        Bytes part;
        Bytes reply = peer.transfer(1, 1, 0x0009, kVendorSetup, chunk, {}, &part);
        EXPECT_EQ(be32(reply, 28), chunk);
        data.insert(data.end(), part.begin(), part.end());
    }
    Bytes status;
    peer.transfer(1, 1, 0x0009, kVendorSetup, 3, {}, &status);
    EXPECT_EQ(status, (Bytes{0xA5, 0x5A, 0x00}));
    // The same bytes a single read on a fresh device gives.
    TraceLog quiet;
    DeviceCore reference(config, &quiet);
    ASSERT_TRUE(setWindow(reference, w));
    EXPECT_EQ(run(reference, readBlock(0, 300000), 300000).data, data);
}

TEST_F(EmulatorNet, ButtonReadIsABareBulkIn)
{
    start();
    LinkPeer peer;
    open(&peer);
    Bytes report;
    Bytes reply = peer.transfer(1, 1, 0x0009, kVendorSetup, 20, {}, &report);
    EXPECT_EQ(be32(reply, 28), 20u);
    EXPECT_EQ(report.size(), 20u);
    // The interrupt endpoint gives the 8-byte button report.
    Bytes interrupt;
    reply = peer.transfer(1, 3, 0x0009, kVendorSetup, 8, {}, &interrupt);
    EXPECT_EQ(be32(reply, 16), 3u);
    EXPECT_EQ(interrupt.size(), 8u);
    // The link stays in step: a command exchange follows normally.
    EXPECT_EQ(peer.exchange(commandBlock(0xE6)).status, 0);
}

TEST_F(EmulatorNet, TransportFaultsMisshapeTheAnswer)
{
    start();
    LinkPeer peer;
    open(&peer);
    const Bytes block = readBlock(0x009B, 100); // 100 background bytes

    // Short reply: half the bytes, and an actual length that says so.
    arm("short-reply");
    ASSERT_EQ(peer.transfer(0, 0, 0x0017, kVendorSetup, 12, block).size(), 52u);
    Bytes data;
    Bytes reply = peer.transfer(1, 1, 0x0009, kVendorSetup, 100, {}, &data);
    EXPECT_EQ(be32(reply, 28), 50u);
    EXPECT_EQ(data.size(), 50u);
    // The rest of the data phase and the status are still there.
    peer.transfer(1, 1, 0x0009, kVendorSetup, 50, {}, &data);
    Bytes status;
    peer.transfer(1, 1, 0x0009, kVendorSetup, 3, {}, &status);
    EXPECT_EQ(status.size(), 3u);

    // Wrong sequence number in the reply.
    arm("seqnum");
    ASSERT_EQ(peer.transfer(0, 0, 0x0017, kVendorSetup, 12, block).size(), 52u);
    reply = peer.transfer(1, 1, 0x0009, kVendorSetup, 100, {}, &data);
    EXPECT_EQ(be32(reply, 4), peer.seqnum() + 1);
    peer.transfer(1, 1, 0x0009, kVendorSetup, 3, {}, &status);

    // Slow answer: it comes, later (no time is asserted).
    arm("slow:100");
    EXPECT_EQ(peer.exchange(commandBlock(0xE6)).status, 0);

    // Announced length longer than sent: 16 bytes more are announced.
    arm("long-length");
    ASSERT_EQ(peer.transfer(0, 0, 0x0017, kVendorSetup, 12, block).size(), 52u);
    ASSERT_TRUE(peer.send(linkHeader(peer.seqnum() + 1, 1, 1, 0x0009, 100, kVendorSetup)));
    reply = peer.receive(52);
    EXPECT_EQ(be32(reply, 28), 116u);
    EXPECT_EQ(peer.receive(100).size(), 100u);
    peer.close();

    // Dropped connection: half the data, then the line closes.
    LinkPeer other;
    open(&other);
    arm("drop");
    ASSERT_EQ(other.transfer(0, 0, 0x0017, kVendorSetup, 12, block).size(), 52u);
    ASSERT_TRUE(other.send(linkHeader(other.seqnum() + 1, 1, 1, 0x0009, 100, kVendorSetup)));
    reply = other.receive(52);
    EXPECT_EQ(be32(reply, 28), 100u);
    EXPECT_EQ(other.receive(100).size(), 50u);
    // The emulator takes the next host.
    LinkPeer next;
    open(&next);
    EXPECT_EQ(next.exchange(commandBlock(0xE6)).status, 0);
    next.close();

    // A host that goes away in the middle of a page takes that sheet with it.
    LinkPeer reader;
    open(&reader);
    ASSERT_EQ(reader.exchange(windowBlock(), 0, windowRecord(WindowSetup{})).status, 0);
    Exchange part = reader.exchange(readBlock(0, 1000), 1000);
    EXPECT_EQ(part.data[5 + 10], 255); // sheet 0: identity cell 1 white
    reader.close();
    LinkPeer again;
    open(&again);
    ASSERT_EQ(again.exchange(windowBlock(), 0, windowRecord(WindowSetup{})).status, 0);
    Exchange fresh = again.exchange(readBlock(0, 1000), 1000);
    EXPECT_LT(fresh.data[5 + 10], 128); // sheet 1: identity cell 1 black
    auto lines = readLines(dir.file("log"));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "EV connection dropped mid-transfer"), lines.end());
}

TEST_F(EmulatorNet, ReleaseEndsAHeldAnswer)
{
    config.controlPath = dir.file("control");
    start();
    LinkPeer peer;
    open(&peer);
    // Held far longer than the test takes: only the release can end it
    // in time, and the log says it did.
    arm("slow:30000@op:E6");
    arm("slow:30000@op:E7");
    auto logged = [this](const std::string &start) {
        const auto lines = readLines(dir.file("log"));
        return std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(start, 0) == 0; });
    };
    std::thread releaser([&] {
        // Released once the held answer is logged; ten minutes only guard
        // against a fault that never comes (the checks below then fail).
        const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (!logged("EV fault slow:30000@op:E6") && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ofstream(config.controlPath + ".tmp") << "release\n";
        std::rename((config.controlPath + ".tmp").c_str(), config.controlPath.c_str());
    });
    EXPECT_EQ(peer.exchange(commandBlock(0xE6)).status, 0);
    releaser.join();
    // The other slow fault went with the release.
    EXPECT_EQ(peer.exchange(commandBlock(0xE7)).status, 0);
    EXPECT_TRUE(logged("EV fault slow:30000@op:E6"));
    EXPECT_TRUE(logged("EV held answer released"));
    EXPECT_FALSE(logged("EV fault slow:30000@op:E7"));
}

TEST_F(EmulatorNet, HeldReadTricklesUntilTheRelease)
{
    config.controlPath = dir.file("control");
    start();
    LinkPeer peer;
    open(&peer);
    ASSERT_EQ(peer.exchange(windowBlock(), 0, windowRecord(WindowSetup{})).status, 0);
    constexpr uint32_t kLength = 4000; // half an hour of held bytes
    arm("hold@image");
    ASSERT_EQ(peer.transfer(0, 0, 0x0017, kVendorSetup, 12, readBlock(0, kLength)).size(), 52u);
    ASSERT_TRUE(peer.send(linkHeader(peer.seqnum() + 1, 1, 1, 0x0009, kLength, kVendorSetup)));
    const Bytes reply = peer.receive(52);
    ASSERT_EQ(reply.size(), 52u);
    EXPECT_EQ(be32(reply, 28), kLength);
    // Bytes keep coming, so a host's wait for data never runs out...
    Bytes data = peer.receive(3);
    ASSERT_EQ(data.size(), 3u);
    // ...and meanwhile another host is refused at once.
    LinkPeer second;
    ASSERT_TRUE(second.connect(server->port()));
    EXPECT_EQ(second.greeting(), text27("BUSY"));
    EXPECT_TRUE(second.closedByPeer());
    std::ofstream(config.controlPath + ".tmp") << "release\n";
    std::rename((config.controlPath + ".tmp").c_str(), config.controlPath.c_str());
    const Bytes rest = peer.receive(kLength - 3);
    data.insert(data.end(), rest.begin(), rest.end());
    Bytes status;
    peer.transfer(1, 1, 0x0009, kVendorSetup, 3, {}, &status);
    EXPECT_EQ(status, (Bytes{0xA5, 0x5A, 0x00}));
    // The page's bytes, as a read that is not held gives them.
    TraceLog quiet;
    DeviceCore reference(config, &quiet);
    ASSERT_TRUE(setWindow(reference, WindowSetup{}));
    EXPECT_EQ(run(reference, readBlock(0, kLength), kLength).data, data);
    // The release, not the end of the data, ended the hold.
    unsigned sent = 0, total = 0;
    const auto lines = readLines(dir.file("log"));
    const auto held = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string &l) { return l.rfind("EV held read: ", 0) == 0; });
    ASSERT_NE(held, lines.end());
    ASSERT_EQ(std::sscanf(held->c_str(), "EV held read: %u of %u bytes", &sent, &total), 2);
    EXPECT_EQ(total, kLength);
    EXPECT_GE(sent, 3u);
    EXPECT_LT(sent, kLength);
}

TEST_F(EmulatorNet, JpegPageDecodesWithAnIndependentReader)
{
    start();
    LinkPeer peer;
    open(&peer);
    WindowSetup w; // colour JPEG, open length: the sheet's own 11 inch
    w.pixels = 200;
    w.lines = 0xFFFFFFFF;
    w.bitsPerPixel = 24;
    w.imageMode = 0x0080;
    w.compression = 3;
    w.variant = 1;
    w.quality = 80;
    ASSERT_EQ(peer.exchange(windowBlock(), 0, windowRecord(w)).status, 0);
    Bytes stream, sense;
    for (int i = 0; i < 1000 && sense.empty(); ++i) {
        Exchange e = peer.exchange(readBlock(0, 8192), 8192);
        ASSERT_EQ(e.data.size(), 8192u);
        size_t valid = e.data.size();
        if (e.status == 2) {
            sense = peer.exchange(senseBlock(), 44).data;
            ASSERT_EQ(senseCode(sense), 0x8004);
            valid = be32(sense, 9);
        }
        stream.insert(stream.end(), e.data.begin(), e.data.begin() + valid);
    }
    ASSERT_GE(stream.size(), 4u);
    EXPECT_EQ(stream[0], 0xFF);
    EXPECT_EQ(stream[1], 0xD8);
    EXPECT_EQ(stream[stream.size() - 2], 0xFF);
    EXPECT_EQ(stream.back(), 0xD9);
    EXPECT_EQ(be32(sense, 27), stream.size());
    EXPECT_EQ(be32(sense, 19), 200u);
    EXPECT_EQ(be32(sense, 23), 1100u);
    const std::string file = dir.file("page.jpg");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(stream.data()), static_cast<std::streamsize>(stream.size()));
    FILE *pipe = ::popen(("djpeg -pnm '" + file + "' | head -c 16").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char header[32] = {};
    size_t n = std::fread(header, 1, sizeof header - 1, pipe);
    ::pclose(pipe);
    EXPECT_EQ(std::string(header, n).substr(0, 12), "P6\n200 1100\n");
}

TEST_F(EmulatorNet, DeviceFileNamesTheEmulator)
{
    start();
    std::string error;
    ASSERT_TRUE(writePeloJson(dir.path(), config, server->port(), &error)) << error;
    auto lines = readLines(dir.file("Documents/Pelo/Pelo.json"));
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines.front(), "{");
    EXPECT_EQ(lines.back(), "}");
    auto has = [&](const std::string &line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("    \"IpAddr\": \"127.0.0.1\","));
    EXPECT_TRUE(has("    \"PID\": \"0101\","));
    EXPECT_TRUE(has("    \"ProductName\": \"MERROW Heron\","));
    EXPECT_TRUE(has("    \"ScSiPort\": " + std::to_string(server->port()) + ","));
    EXPECT_TRUE(has("    \"SerialNo\": \"EMU00001\","));
    EXPECT_TRUE(has("    \"VID\": \"3A5D\","));
    EXPECT_TRUE(has("    \"VendorName\": \"Merrow\""));
}

TEST(EmulatorSelfCheck, PassesAgainstItself)
{
    DeviceConfig config;
    TraceLog log;
    std::string report;
    EXPECT_TRUE(runSelfCheck(config, &log, &report)) << report;
}

// The program: started with a free port, it writes the port and the device
// file, greets, and on SIGTERM exits 0 after saving its state.
TEST(EmulatorProgram, ServesUntilTerminated)
{
    ScratchDir dir;
    const std::string portFile = dir.file("port");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(MRZ_EMULATOR_PATH, MRZ_EMULATOR_PATH, "--port", "0", "--port-file", portFile.c_str(), "--write-pelo",
                dir.path().c_str(), "--state", dir.file("state").c_str(), "--pid", "0401", "--fault", "jam@op:E6",
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // Until the port is written or the program has ended; ten minutes only
    // guard against one that hangs on its way up.
    uint16_t port = 0;
    bool ended = false;
    for (int i = 0; i < 30000 && port == 0 && !ended; ++i) {
        std::ifstream f(portFile);
        unsigned value = 0;
        if (f >> value)
            port = static_cast<uint16_t>(value);
        else if (!(ended = ::waitpid(child, nullptr, WNOHANG) == child))
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (port == 0 && !ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    ASSERT_NE(port, 0) << (ended ? "the emulator ended before it listened" : "the emulator hung on its way up");
    {
        LinkPeer peer;
        ASSERT_TRUE(peer.connect(port));
        EXPECT_EQ(peer.greeting(), text27("3A5D&0401&EMU00001"));
        EXPECT_EQ(peer.exchange(commandBlock(0xE6)).status, 2);
        EXPECT_EQ(senseCode(peer.exchange(senseBlock(), 44).data), 0x8001);
    }
    ::kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    auto pelo = readLines(dir.file("Documents/Pelo/Pelo.json"));
    EXPECT_NE(std::find(pelo.begin(), pelo.end(), "    \"ScSiPort\": " + std::to_string(port) + ","), pelo.end());
    auto state = readLines(dir.file("state"));
    ASSERT_FALSE(state.empty());
    EXPECT_EQ(state[0].rfind("nvram=", 0), 0u);
}

} // namespace
} // namespace mrz::emu::test
