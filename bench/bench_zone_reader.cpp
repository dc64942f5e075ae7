// bench_zone_reader: the machine-readable-zone reader on synthetic zones
// of each form (make_zone_pages.py: random names, numbers and dates, check
// digits computed by the generator, OCR-B at 300 dpi, noise, up to 2
// degrees of skew, a card background), beside tesseract (Debian's
// tesseract-ocr, eng, one thread, the zone's characters only) reading the
// bottom 35 % crop of the same pages.
//
//   bench_zone_reader [PAGES_PER_FORM [READINGS]] [--against PATH [--against-model FILE]]
//   (500 pages when not given)
//
// --against PATH reads the same pages through MachineReadableDetection of
// the tree's libLumivex.so and of an earlier one instead, twice each, in
// turn, one row per form; each library is copied into a folder of its own
// with the zone model beside it, where the library looks for it
// (bench_against.h): the tree's model, or for the earlier library the
// model file it was shipped with when --against-model names one.
//
// READINGS, when given, receives every page's result (return code, form,
// every field's readings) one line a page, so that two builds of the
// reader can be compared reading for reading; the same results are hashed
// per form (the pages asked for are the set each hash covers).
//
// Printed per form: pages read, fields exact (number, birth, expiry,
// states, sex; an unread page counts its six fields as wrong), readings
// whose check digit verifies against the printed digit, and tesseract's
// exact fields on the same crops. Times are CPU times on one core: the
// reader on the whole page through MachineReadableDetection, tesseract per
// crop from one tesseract process reading a batch of crops (its start is
// shared by the batch).
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_against.h"
#include "bench_support.h"
#include "lumivex/lumivex.h"
#include "recognition/mrd_network.h"
#include "zone_pages.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBatch = 50;

// A page's result: the return code, the form and every field's readings
// (names as their words) in the record's order.
std::string readingsText(long rc, const MRDRESULT &r)
{
    std::string text = "rc=";
    text += std::to_string(rc);
    if (rc == 0) {
        text += " form=";
        text += std::to_string(int(r.form));
        text += " names:";
        for (int32_t w = 0; w < r.names.count; ++w) {
            const MRDRESULT_FIELD &word = reinterpret_cast<const MRDRESULT_FIELD *>(r.names.first)[w];
            for (int32_t i = 0; i < word.count; ++i) {
                text += i == 0 ? ' ' : '|';
                text += word.first[i].text;
            }
        }
        const MRDRESULT_FIELD *fields[] = {&r.documentNumber, &r.birth,     &r.sex,       &r.expiry,
                                           &r.issuingState,   &r.nationality, &r.optional1, &r.optional2,
                                           &r.cardNumber,     &r.line2};
        for (const MRDRESULT_FIELD *f : fields) {
            text += " ;";
            for (int32_t i = 0; i < f->count; ++i) {
                text += ' ';
                text += std::to_string(int(f->first[i].tag));
                text += ':';
                text += f->first[i].text;
            }
        }
    }
    return text;
}

// One line: the page (its batch's seed and name), then its result.
void writeReadings(FILE *out, int seed, const char *stem, const std::string &readings)
{
    if (out != nullptr)
        std::fprintf(out, "%d%s %s\n", seed, stem, readings.c_str());
}

double childMilliseconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return (double(u.ru_utime.tv_sec) + double(u.ru_stime.tv_sec)) * 1e3 +
           (double(u.ru_utime.tv_usec) + double(u.ru_stime.tv_usec)) / 1e3;
}

struct FormFigures {
    recogtest::ZoneScore reader;
    int peerExact = 0, peerFields = 0;
    double readerMs = 0, peerMs = 0;
    bench::OutputHash readings; // every page's result, in order
};

void writeCrop(const recogtest::ZonePage &p, const std::string &path)
{
    const int top = p.height * 13 / 20;
    std::ofstream f(path, std::ios::binary);
    f << "P5 " << p.width << " " << p.height - top << " 255\n";
    f.write(reinterpret_cast<const char *>(p.pixels.data() + size_t(top) * size_t(p.width)),
            std::streamsize(size_t(p.height - top) * size_t(p.width)));
}

// The zone lines of each crop tesseract read: lines of at least 28
// characters, blanks dropped; pages are separated by form feeds.
std::vector<std::vector<std::string>> tesseractBatch(const std::vector<std::string> &crops, const std::string &dir,
                                                     double *ms)
{
    const std::string list = dir + "/crops.txt", out = dir + "/tess";
    {
        std::ofstream f(list);
        for (const std::string &c : crops)
            f << c << "\n";
    }
    const std::string cmd = "OMP_THREAD_LIMIT=1 tesseract " + list + " " + out +
                            " --psm 6 -l eng -c tessedit_char_whitelist=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'<' "
                            ">/dev/null 2>&1";
    const double start = childMilliseconds();
    const int rc = std::system(cmd.c_str());
    *ms += childMilliseconds() - start;
    std::vector<std::vector<std::string>> pages(crops.size());
    if (rc != 0)
        return pages;
    std::ifstream f(out + ".txt");
    std::stringstream text;
    text << f.rdbuf();
    size_t page = 0;
    std::string line;
    for (const char c : text.str() + "\n") {
        if (c == '\n' || c == '\f') {
            if (line.size() >= 28 && page < pages.size())
                pages[page].push_back(line);
            line.clear();
            page += c == '\f';
        } else if (c != ' ') {
            line += c;
        }
    }
    return pages;
}

/* One page through both libraries' reader. */
void compareReading(bench::Against &against, const recogtest::ZoneForm &form, recogtest::ZonePage &pg,
                    const NIDATA &record)
{
    against.compare(std::string("MachineReadableDetection ") + form.name + " pages", [&](bench::AgainstSide &side) {
        const auto read = side.exportOf<decltype(&MachineReadableDetection)>("MachineReadableDetection");
        NIDATA ni = record;
        MRDRESULT r{};
        long status = 0, rc = 0;
        side.timed([&] { rc = read(pg.pixels.data(), &r, &ni, nullptr, &status); });
        const std::string text = readingsText(rc, r);
        side.output("readings", text.data(), text.size());
        side.exportOf<decltype(&MachineReadableDetectionFreeMemory)>("MachineReadableDetectionFreeMemory")(&r);
    });
}

void runBatch(const recogtest::ZoneForm &form, int count, int seed, const std::string &dir, FormFigures &fig,
              FILE *readings, bench::Against *against)
{
    if (!recogtest::makeZonePages(BENCH_ZONE_PAGES_SCRIPT, form.name, count, seed, dir)) {
        std::fprintf(stderr, "the page generator failed\n");
        std::exit(1);
    }
    std::vector<std::string> crops;
    std::vector<recogtest::ZoneTruth> truths;
    for (int n = 0; n < count; ++n) {
        char stem[48];
        std::snprintf(stem, sizeof stem, "/%s/page-%03d", form.name, n);
        recogtest::ZonePage pg;
        if (!recogtest::readZonePage(dir + stem, pg)) {
            std::fprintf(stderr, "%s%s: unreadable page\n", dir.c_str(), stem);
            std::exit(1);
        }
        NIDATA ni{};
        ni.InImage.ScanMode = 2;
        ni.InImage.BitsPerPixel = 8;
        ni.InImage.Pixel = uint32_t(pg.width);
        ni.InImage.Line = uint32_t(pg.height);
        ni.InImage.BytesPerLine = uint32_t(pg.width);
        ni.InImage.XRes = ni.InImage.YRes = 300;
        if (against != nullptr) {
            compareReading(*against, form, pg, ni);
            continue;
        }
        MRDRESULT r{};
        long status = 0, rc = 0;
        fig.readerMs += bench::millisecondsOf([&] { rc = MachineReadableDetection(pg.pixels.data(), &r, &ni, nullptr,
                                                                                  &status); });
        const std::string text = readingsText(rc, r);
        writeReadings(readings, seed, stem, text);
        fig.readings.bytes(text.data(), text.size() + 1);
        truths.push_back(recogtest::zoneTruth(pg, form.card));
        if (rc == 0)
            fig.reader.addReading(r, truths.back(), form.card);
        else
            fig.reader.addUnread();
        MachineReadableDetectionFreeMemory(&r);
        crops.push_back(dir + stem + "-crop.pgm");
        writeCrop(pg, crops.back());
    }
    if (against != nullptr) {
        fs::remove_all(dir + "/" + form.name);
        return;
    }
    const auto peer = tesseractBatch(crops, dir, &fig.peerMs);
    for (size_t n = 0; n < peer.size(); ++n) {
        const recogtest::ZoneTruth got = recogtest::zoneFieldsOfLines(peer[n], form.card);
        for (int f = 0; f < recogtest::kZoneFields; ++f)
            fig.peerExact += got.fields[f] == truths[n].fields[f];
        fig.peerFields += recogtest::kZoneFields;
    }
    fs::remove_all(dir + "/" + form.name);
}

// Takes `--against-model FILE` out of the arguments (empty when absent).
std::string takeAgainstModel(int &argc, char **argv)
{
    std::string path;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--against-model") == 0 && i + 1 < argc)
            path = argv[++i];
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string olderModel = takeAgainstModel(argc, argv);
    const std::string older = bench::takeAgainst(argc, argv);
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    FILE *readings = argc > 2 ? std::fopen(argv[2], "w") : nullptr;
    if (argc > 2 && readings == nullptr) {
        std::fprintf(stderr, "%s: cannot write the readings\n", argv[2]);
        return 1;
    }
    bench::printLoad();
    if (MRDInitialize(BENCH_ZONE_MODEL) != 0) {
        std::fprintf(stderr, "%s: the zone model did not load\n", BENCH_ZONE_MODEL);
        return 1;
    }
    const fs::path dir = fs::temp_directory_path() / ("bench_zone_reader." + std::to_string(getpid()));
    fs::create_directories(dir);
    std::unique_ptr<bench::Against> against;
    if (!older.empty()) {
        std::string paths[2]; // new, old
        for (int side = 0; side < 2; ++side) {
            const fs::path folder = dir / (side == 0 ? "new" : "old");
            fs::create_directories(folder);
            fs::copy_file(side == 0 ? std::string(lvtest::kLumivexPath) : older, folder / "libLumivex.so");
            fs::copy_file(side == 1 && !olderModel.empty() ? olderModel : std::string(BENCH_ZONE_MODEL),
                          folder / "MRDAllDatabase");
            paths[side] = (folder / "libLumivex.so").string();
        }
        against = std::make_unique<bench::Against>("bench_zone_reader", paths[1], 2, paths[0]);
    }
    std::printf("%d synthetic zones per form, 300 dpi; CPU time on one core\n", pages);
    std::printf("%-9s %12s %16s %22s %16s %10s %10s %7s\n", "form", "pages read", "fields exact", "verified / misread",
                "tesseract exact", "reader ms", "tess. ms", "ratio");
    int seed = 41000;
    bench::Outputs outputs;
    for (const recogtest::ZoneForm &form : recogtest::kZoneForms) {
        FormFigures fig;
        for (int done = 0; done < pages; done += kBatch, seed += 7)
            runBatch(form, std::min(kBatch, pages - done), seed, dir.string(), fig, readings, against.get());
        if (against != nullptr)
            continue;
        const recogtest::ZoneScore &s = fig.reader;
        const double ours = fig.readerMs / pages, theirs = fig.peerMs / pages;
        std::printf("%-9s %6d/%-5d %7d (%5.1f%%) %12d / %-7d %8d (%5.1f%%) %10.1f %10.1f %7.2f\n", form.name, s.read,
                    s.pages, s.exact, s.exactShare(), s.verified, s.misread, fig.peerExact,
                    fig.peerFields != 0 ? 100.0 * fig.peerExact / fig.peerFields : 0.0, ours, theirs,
                    theirs > 0 ? ours / theirs : 0.0);
        outputs.add(std::string("MachineReadableDetection readings, ") + form.name + ", " + std::to_string(pages) +
                        " pages",
                    fig.readings);
    }
    if (against != nullptr) {
        against->print();
        fs::remove_all(dir);
        return 0;
    }
    std::printf("ratio: the reader's time per page to tesseract's per crop of the same page\n");
    outputs.print();
    fs::remove_all(dir);
    if (readings != nullptr)
        std::fclose(readings);
    return 0;
}
