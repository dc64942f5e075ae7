// MachineReadableDetection through libLumivex as a client loads it: a
// copy of the library in a folder of its own, once without the zone
// model beside it (the reader refuses), once with the trained model.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lumivex/lumivex.h"

namespace {

namespace fs = std::filesystem;

struct Copy {
    fs::path dir;
    void *handle = nullptr;
    decltype(&MachineReadableDetection) read = nullptr;
    decltype(&MachineReadableDetectionFreeMemory) release = nullptr;
    explicit Copy(bool withModel)
    {
        char name[] = "/tmp/lvzoneXXXXXX";
        dir = mkdtemp(name);
        fs::copy_file(LUMIVEX_LIBRARY_PATH, dir / "libLumivex.so");
        if (withModel)
            fs::copy_file(LUMIVEX_ZONE_MODEL, dir / "MRDAllDatabase");
        handle = dlopen((dir / "libLumivex.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        read = reinterpret_cast<decltype(read)>(dlsym(handle, "MachineReadableDetection"));
        release = reinterpret_cast<decltype(release)>(dlsym(handle, "MachineReadableDetectionFreeMemory"));
        auto init = reinterpret_cast<decltype(&InitializeLibEx2)>(dlsym(handle, "InitializeLibEx2"));
        if (init != nullptr)
            init(nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    ~Copy() { fs::remove_all(dir); } // the library stays loaded until exit
};

NIDATA page(uint8_t mode, uint8_t bits, uint32_t w, uint32_t h, uint32_t bytesPerLine)
{
    NIDATA ni{};
    ni.InImage.ScanMode = mode;
    ni.InImage.BitsPerPixel = bits;
    ni.InImage.Pixel = w;
    ni.InImage.Line = h;
    ni.InImage.BytesPerLine = bytesPerLine;
    ni.InImage.XRes = 300;
    ni.InImage.YRes = 300;
    return ni;
}

TEST(ZoneReaderLibrary, ArgumentChecksAndTheMissingModel)
{
    Copy lib(false);
    ASSERT_NE(lib.read, nullptr) << dlerror();
    ASSERT_NE(lib.release, nullptr);
    std::vector<uint8_t> pixels(600 * 400 * 3, 200);
    MRDRESULT r{};
    long status = 7;
    struct Case {
        NIDATA ni;
        bool src, des, ni_;
        long result, status;
    } cases[] = {
        {page(2, 8, 600, 400, 600), true, true, false, -4003, -1013},
        {page(2, 8, 600, 400, 600), false, true, true, -4007, -1018},
        {page(2, 8, 600, 400, 600), true, false, true, -4007, -1018},
        {page(1, 8, 600, 400, 600), true, true, true, -4003, -1006},
        {page(2, 1, 600, 400, 600), true, true, true, -4003, -1008},
        {page(4, 8, 600, 400, 600), true, true, true, -4003, -1008}, // 8 bits read as colour
        {page(2, 8, 600, 400, 599), true, true, true, -4003, -1007}, // short rows
        {page(2, 8, 600, 400, 600), true, true, true, -4005, -1015}, // no model beside the library
        {page(4, 24, 600, 400, 1800), true, true, true, -4005, -1015},
    };
    for (Case &c : cases) {
        status = 7;
        long rc = lib.read(c.src ? pixels.data() : nullptr, c.des ? &r : nullptr, c.ni_ ? &c.ni : nullptr, nullptr,
                           &status);
        EXPECT_EQ(rc, c.result) << int(c.ni.InImage.ScanMode) << "/" << int(c.ni.InImage.BitsPerPixel);
        EXPECT_EQ(status, c.status);
    }
    NIDATA ni = page(2, 8, 600, 400, 600);
    EXPECT_EQ(lib.read(pixels.data(), &r, &ni, nullptr, nullptr), -4003) << "no status pointer";
    // The record is cleared and releasing it twice is harmless.
    EXPECT_TRUE(r.items == nullptr);
    EXPECT_EQ(lib.release(&r), 0);
    EXPECT_EQ(lib.release(&r), 0);
}

// A gray page with no zone: the trained model is loaded, no line found.
TEST(ZoneReaderLibrary, PageWithoutAZoneWithTheModel)
{
    Copy lib(true);
    ASSERT_NE(lib.read, nullptr) << dlerror();
    std::vector<uint8_t> pixels(900 * 600, 220);
    // Padded rows are packed before reading.
    NIDATA ni = page(2, 8, 800, 600, 900);
    MRDRESULT r{};
    long status = 7;
    EXPECT_EQ(lib.read(pixels.data(), &r, &ni, nullptr, &status), -4002);
    EXPECT_EQ(status, -1015);
    lib.release(&r);
}

} // namespace

namespace {

struct Pgm {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

Pgm readPgm(const std::string &path)
{
    Pgm p;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return p;
    int maxval = 0;
    if (std::fscanf(f, "P5 %d %d %d", &p.width, &p.height, &maxval) == 3 && std::fgetc(f) != EOF) {
        p.pixels.resize(size_t(p.width) * size_t(p.height));
        if (std::fread(p.pixels.data(), 1, p.pixels.size(), f) != p.pixels.size())
            p.pixels.clear();
    }
    std::fclose(f);
    return p;
}

// The ICAO 7-3-1 check digit, written here apart from the library's.
char icaoCheck(const std::string &s)
{
    int sum = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 0;
        sum += (i % 3 == 0 ? 7 : i % 3 == 1 ? 3 : 1) * v;
    }
    return char('0' + sum % 10);
}

std::string readTruth(const std::string &path)
{
    std::string all;
    FILE *f = std::fopen(path.c_str(), "r");
    char buf[128];
    while (f != nullptr && std::fgets(buf, sizeof buf, f) != nullptr)
        all += buf;
    if (f != nullptr)
        std::fclose(f);
    return all;
}

std::vector<std::string> items(const MRDRESULT_FIELD &f)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < f.count; ++i)
        out.emplace_back(f.first[i].text, size_t(f.first[i].length));
    return out;
}

// The zone lines tesseract (a test peer) reads on the page's bottom
// crop: lines of at least 28 characters, blanks dropped.
std::vector<std::string> tesseractLines(const Pgm &pgm, const std::string &stem)
{
    const int top = pgm.height * 13 / 20;
    const std::string crop = stem + "-crop.pgm";
    FILE *f = std::fopen(crop.c_str(), "wb");
    if (f == nullptr)
        return {};
    std::fprintf(f, "P5 %d %d 255\n", pgm.width, pgm.height - top);
    std::fwrite(pgm.pixels.data() + size_t(top) * size_t(pgm.width), 1, size_t(pgm.height - top) * size_t(pgm.width),
                f);
    std::fclose(f);
    const std::string cmd = "tesseract " + crop + " " + stem + "-tess --psm 6 -l eng "
                            "-c tessedit_char_whitelist=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'<' >/dev/null 2>&1";
    std::vector<std::string> lines;
    if (std::system(cmd.c_str()) != 0)
        return lines;
    std::string text = readTruth(stem + "-tess.txt"), line;
    for (char c : text + "\n") {
        if (c == '\n') {
            if (line.size() >= 28)
                lines.push_back(line);
            line.clear();
        } else if (c != ' ') {
            line += c;
        }
    }
    return lines;
}

} // namespace

// Synthetic zones of each form rendered from OCR-B (make_zone_pages.py):
// most pages are read, the readings of check-digit fields verify against
// the printed digit, and the share of fields read exactly is printed
// beside tesseract's (the trained model does not reach the 98 % aimed at).
// LUMIVEX_ZONE_PAGES sets the pages per form (500 for the full run).
TEST(ZoneReaderLibrary, SyntheticZonesOfEachForm)
{
    Copy lib(true);
    ASSERT_NE(lib.read, nullptr) << dlerror();
    const char *env = std::getenv("LUMIVEX_ZONE_PAGES");
    const int count = env != nullptr ? std::atoi(env) : 6;
    struct Form {
        const char *name;
        int32_t code;
    } forms[] = {{"passport", 6001}, {"visa44", 6002}, {"visa36", 6003}, {"card", 6004}};
    for (const Form &form : forms) {
        const std::string dir = (lib.dir / form.name).string();
        fs::create_directories(dir);
        const std::string cmd = std::string("/usr/bin/python3 ") + LUMIVEX_ZONE_PAGES_SCRIPT + " " + form.name + " " +
                                std::to_string(count) + " 20123 " + dir;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        int read = 0, fields = 0, exact = 0, verified = 0, misread = 0, peerExact = 0;
        for (int n = 0; n < count; ++n) {
            char stem[32];
            std::snprintf(stem, sizeof stem, "/page-%03d", n);
            Pgm pgm = readPgm(dir + stem + ".pgm");
            ASSERT_FALSE(pgm.pixels.empty());
            const std::string truth = readTruth(dir + stem + ".txt");
            const std::string l1 = truth.substr(0, truth.find('\n'));
            const std::string l2 = truth.substr(l1.size() + 1, l1.size());
            // The peer's reading of the same fields, by position in its lines.
            const std::vector<std::string> peer = tesseractLines(pgm, dir + stem);
            const bool isCard = form.code == 6004;
            if (peer.size() >= 2) {
                const std::string &p1 = peer[0], &p2 = peer[1];
                auto at = [](const std::string &s, size_t from, size_t n) {
                    return s.size() >= from + n ? s.substr(from, n) : std::string();
                };
                const std::string want[6][2] = {
                    {at(p1, 2, 3), l1.substr(2, 3)},
                    {isCard ? at(p1, 5, 9) : at(p2, 0, 9), isCard ? l1.substr(5, 9) : l2.substr(0, 9)},
                    {isCard ? at(p2, 0, 6) : at(p2, 13, 6), isCard ? l2.substr(0, 6) : l2.substr(13, 6)},
                    {isCard ? at(p2, 8, 6) : at(p2, 21, 6), isCard ? l2.substr(8, 6) : l2.substr(21, 6)},
                    {isCard ? at(p2, 15, 3) : at(p2, 10, 3), isCard ? l2.substr(15, 3) : l2.substr(10, 3)},
                    {isCard ? at(p2, 7, 1) : at(p2, 20, 1), isCard ? l2.substr(7, 1) : l2.substr(20, 1)}};
                for (const auto &w : want)
                    peerExact += w[0] == w[1];
            }
            NIDATA ni = page(2, 8, uint32_t(pgm.width), uint32_t(pgm.height), uint32_t(pgm.width));
            MRDRESULT r{};
            long status = 0;
            if (lib.read(pgm.pixels.data(), &r, &ni, nullptr, &status) != 0) {
                lib.release(&r);
                continue;
            }
            ++read;
            EXPECT_EQ(int32_t(r.form), form.code);
            const bool card = form.code == 6004;
            struct Field {
                MRDRESULT_FIELD slot;
                std::string truth;
                bool checked;
            } expect[] = {
                {r.issuingState, l1.substr(2, 3), false},
                {card ? r.cardNumber : r.documentNumber, card ? l1.substr(5, 9) : l2.substr(0, 9), true},
                {r.birth, card ? l2.substr(0, 6) : l2.substr(13, 6), true},
                {r.expiry, card ? l2.substr(8, 6) : l2.substr(21, 6), true},
                {r.nationality, card ? l2.substr(15, 3) : l2.substr(10, 3), false},
                {r.sex, card ? l2.substr(7, 1) : l2.substr(20, 1), false},
            };
            const std::string checks[] = {card ? l1.substr(14, 1) : l2.substr(9, 1),
                                          card ? l2.substr(6, 1) : l2.substr(19, 1),
                                          card ? l2.substr(14, 1) : l2.substr(27, 1)};
            int c = 0;
            for (const Field &f : expect) {
                const std::vector<std::string> got = items(f.slot);
                ++fields;
                exact += got.size() == 1 && got[0] == f.truth;
                if (!f.checked)
                    continue;
                // Recomputed here against the digit printed on the page: a
                // reading fails only when the reader misread the check
                // digit itself and found readings that fit its misreading.
                for (const std::string &g : got)
                    ++(std::string(1, icaoCheck(g)) == checks[c] ? verified : misread);
                ++c;
            }
            lib.release(&r);
        }
        std::printf("%s: %d of %d pages read, %d of %d fields exact (%.1f %%), %d readings with verified check "
                    "digits (%d against a misread digit); tesseract on the same crops: %d of %d fields exact\n",
                    form.name, read, count, exact, fields, fields ? 100.0 * exact / fields : 0.0, verified, misread,
                    peerExact, count * 6);
        EXPECT_GE(read, count * 3 / 4) << form.name;
        EXPECT_LE(misread * 10, verified) << form.name;
    }
}
