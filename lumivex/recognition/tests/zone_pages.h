/*
 * zone_pages.h - synthetic machine-readable-zone pages (make_zone_pages.py)
 * and how a reading of one is scored, shared by the zone reader's library
 * test and its benchmark.
 *
 *   kZoneForms        the four forms the generator draws, with their codes
 *   makeZonePages     one generator run for several forms
 *   readZonePage      a page and its truth lines
 *   icaoCheck         the 7-3-1 check digit, written apart from the library's
 *   zoneTruth         the six scored fields and the three printed check digits
 *   ZoneScore         pages read, fields exact, check digits verified
 *   ZoneFace, zoneFaces, intList      faces and resolutions of a figures run
 *   scoredFields, ZoneFieldFigures    right, marked, unread, taken as read wrongly
 */
#ifndef RECOGNITION_TESTS_ZONE_PAGES_H
#define RECOGNITION_TESTS_ZONE_PAGES_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lumivex/recognition.h"

namespace recogtest {

struct ZoneForm {
    const char *name;
    int32_t code;
    bool card; // the three-line identity-card layout
};

inline constexpr ZoneForm kZoneForms[] = {
    {"passport", 6001, false}, {"visa44", 6002, false}, {"visa36", 6003, false}, {"card", 6004, true}};

/* Draws `count` pages of each form into dir/<form>/ with one run of the
 * generator (`options` before its arguments: --font FILE, --spoil); true
 * when it succeeded. */
inline bool makeZonePages(const std::string &script, const std::string &forms, int count, int seed,
                          const std::string &dir, const std::string &options = "")
{
    const std::string cmd = "/usr/bin/python3 " + script + " " + options + " " + forms + " " +
                            std::to_string(count) + " " + std::to_string(seed) + " " + dir;
    return std::system(cmd.c_str()) == 0;
}

struct ZonePage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<std::string> lines;
    int spoiltLine = -1, spoiltPosition = -1; // the digit --spoil wiped
};

/* stem.pgm (8-bit) and stem.txt (the zone's lines). */
inline bool readZonePage(const std::string &stem, ZonePage &p)
{
    FILE *f = std::fopen((stem + ".pgm").c_str(), "rb");
    if (f == nullptr)
        return false;
    int maxval = 0;
    bool ok = std::fscanf(f, "P5 %d %d %d", &p.width, &p.height, &maxval) == 3 && maxval == 255 &&
              std::fgetc(f) != EOF && p.width > 0 && p.height > 0 && p.width < 20000 && p.height < 20000;
    if (ok) {
        p.pixels.resize(size_t(p.width) * size_t(p.height));
        ok = std::fread(p.pixels.data(), 1, p.pixels.size(), f) == p.pixels.size();
    }
    std::fclose(f);
    f = ok ? std::fopen((stem + ".txt").c_str(), "r") : nullptr;
    char buf[128];
    while (f != nullptr && std::fgets(buf, sizeof buf, f) != nullptr) {
        std::string line(buf);
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (std::sscanf(line.c_str(), "spoilt %d %d", &p.spoiltLine, &p.spoiltPosition) == 2)
            continue;
        p.lines.push_back(line);
    }
    if (f != nullptr)
        std::fclose(f);
    return ok && p.lines.size() >= 2 && p.lines[1].size() == p.lines[0].size();
}

inline char icaoCheck(const std::string &s)
{
    int sum = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 0;
        sum += (i % 3 == 0 ? 7 : i % 3 == 1 ? 3 : 1) * v;
    }
    return char('0' + sum % 10);
}

enum ZoneField { kState, kNumber, kBirth, kExpiry, kNationality, kSex, kZoneFields };

/* The scored fields' true texts, and the check digits printed for the
 * number, birth and expiry fields (the first three checked fields). */
struct ZoneTruth {
    std::string fields[kZoneFields];
    std::string checks[3];
};

inline ZoneTruth zoneTruth(const ZonePage &p, bool card)
{
    const std::string &l1 = p.lines[0], &l2 = p.lines[1];
    ZoneTruth t;
    t.fields[kState] = l1.substr(2, 3);
    t.fields[kNumber] = card ? l1.substr(5, 9) : l2.substr(0, 9);
    t.fields[kBirth] = card ? l2.substr(0, 6) : l2.substr(13, 6);
    t.fields[kExpiry] = card ? l2.substr(8, 6) : l2.substr(21, 6);
    t.fields[kNationality] = card ? l2.substr(15, 3) : l2.substr(10, 3);
    t.fields[kSex] = card ? l2.substr(7, 1) : l2.substr(20, 1);
    t.checks[0] = card ? l1.substr(14, 1) : l2.substr(9, 1);
    t.checks[1] = card ? l2.substr(6, 1) : l2.substr(19, 1);
    t.checks[2] = card ? l2.substr(14, 1) : l2.substr(27, 1);
    return t;
}

/* The same fields, cut by position from lines another reader gave. */
inline ZoneTruth zoneFieldsOfLines(const std::vector<std::string> &lines, bool card)
{
    ZoneTruth t;
    if (lines.size() < 2)
        return t;
    const std::string &l1 = lines[0], &l2 = lines[1];
    auto at = [](const std::string &s, size_t from, size_t n) {
        return s.size() >= from + n ? s.substr(from, n) : std::string();
    };
    t.fields[kState] = at(l1, 2, 3);
    t.fields[kNumber] = card ? at(l1, 5, 9) : at(l2, 0, 9);
    t.fields[kBirth] = card ? at(l2, 0, 6) : at(l2, 13, 6);
    t.fields[kExpiry] = card ? at(l2, 8, 6) : at(l2, 21, 6);
    t.fields[kNationality] = card ? at(l2, 15, 3) : at(l2, 10, 3);
    t.fields[kSex] = card ? at(l2, 7, 1) : at(l2, 20, 1);
    return t;
}

/* Pages read, fields exact (the field's only reading is the truth), and
 * every reading of a check-digit field tested against the digit printed
 * on the page: verified, or fitting a check digit the reader misread. */
struct ZoneScore {
    int pages = 0, read = 0, fields = 0, exact = 0, verified = 0, misread = 0;

    void addUnread()
    {
        ++pages;
        fields += kZoneFields;
    }

    void addReading(const MRDRESULT &r, const ZoneTruth &t, bool card)
    {
        ++pages;
        ++read;
        const MRDRESULT_FIELD *slots[kZoneFields] = {&r.issuingState, card ? &r.cardNumber : &r.documentNumber,
                                                     &r.birth,        &r.expiry,
                                                     &r.nationality,  &r.sex};
        for (int f = 0; f < kZoneFields; ++f) {
            const MRDRESULT_FIELD &slot = *slots[f];
            ++fields;
            exact += slot.count == 1 && std::string(slot.first[0].text, size_t(slot.first[0].length)) == t.fields[f];
            if (f < kNumber || f > kExpiry)
                continue;
            for (int32_t i = 0; i < slot.count; ++i) {
                const std::string got(slot.first[i].text, size_t(slot.first[i].length));
                ++(std::string(1, icaoCheck(got)) == t.checks[f - kNumber] ? verified : misread);
            }
        }
    }

    double exactShare() const { return fields != 0 ? 100.0 * exact / fields : 0.0; }
};

/* A face a zone is drawn in: its file and its size in pixels at 300 dpi. */
struct ZoneFace {
    std::string file;
    int size = 38;
};

/* "FILE:SIZE,FILE:SIZE,..." (a file without a size takes OCR-B's 38). */
inline std::vector<ZoneFace> zoneFaces(const std::string &list)
{
    std::vector<ZoneFace> faces;
    for (size_t at = 0; at <= list.size();) {
        const size_t end = std::min(list.find(',', at), list.size());
        const std::string item = list.substr(at, end - at);
        const size_t colon = item.rfind(':');
        if (!item.empty())
            faces.push_back(colon == std::string::npos
                                ? ZoneFace{item, 38}
                                : ZoneFace{item.substr(0, colon), std::atoi(item.c_str() + colon + 1)});
        at = end + 1;
    }
    return faces;
}

/* "200,300" */
inline std::vector<int> intList(const std::string &list)
{
    std::vector<int> v;
    for (size_t at = 0; at < list.size();) {
        const size_t end = std::min(list.find(',', at), list.size());
        v.push_back(std::atoi(list.substr(at, end - at).c_str()));
        at = end + 1;
    }
    return v;
}

/* A field of a read zone that can carry a searched bit, with its truth. */
struct ScoredField {
    const char *name;
    const MRDRESULT_FIELD &slot;
    bool marked;
    std::string truth;
    bool date;
    std::string check; // the printed check digit ("" for a country code)

    std::string readings() const
    {
        std::string all;
        for (int32_t i = 0; i < slot.count; ++i)
            all += (i ? " " : "") + std::string(slot.first[i].text, size_t(slot.first[i].length));
        return slot.count ? all : "(none)";
    }
};

inline std::vector<ScoredField> scoredFields(const MRDRESULT &r, const ZoneTruth &t, bool card)
{
    auto bit = [&](uint32_t b) { return (r.searched & b) != 0; };
    return {{"issuing state", r.issuingState, bit(MRD_SEARCHED_ISSUING_STATE), t.fields[kState], false, ""},
            {"document number", card ? r.cardNumber : r.documentNumber,
             bit(card ? MRD_SEARCHED_CARD_NUMBER : MRD_SEARCHED_DOCUMENT_NUMBER), t.fields[kNumber], false,
             t.checks[0]},
            {"birth", r.birth, bit(MRD_SEARCHED_BIRTH), t.fields[kBirth], true, t.checks[1]},
            {"expiry", r.expiry, bit(MRD_SEARCHED_EXPIRY), t.fields[kExpiry], true, t.checks[2]},
            {"nationality", r.nationality, bit(MRD_SEARCHED_NATIONALITY), t.fields[kNationality], false, ""}};
}

/* What a field of a read zone came to: read right (one reading, the
 * printed one, no mark), marked (the searched bit: guesses, the printed
 * field among them or not), no reading, or a reading other than the
 * printed field given without the mark: either one character off yet
 * passing the printed check digit (a doubt between two characters the
 * check digit cannot tell apart, taken as settled: the fault), or a
 * misread no check can see (two characters or more, or the check digit
 * misread too, or another country's code read with certainty). */
enum class FieldOutcome { Right, MarkedRight, MarkedWrong, Unread, UnsettledDoubt, Unseen };

struct ZoneFieldFigures {
    int counts[6] = {};

    FieldOutcome add(const ScoredField &f)
    {
        bool has = false;
        std::string other;
        for (int32_t i = 0; i < f.slot.count; ++i) {
            const std::string got(f.slot.first[i].text, size_t(f.slot.first[i].length));
            has = has || got == f.truth;
            other = got != f.truth ? got : other;
        }
        int off = 0;
        for (size_t i = 0; i < other.size() && i < f.truth.size(); ++i)
            off += other[i] != f.truth[i];
        const bool passing = !f.check.empty() && std::string(1, icaoCheck(other)) == f.check;
        const FieldOutcome o = f.marked             ? (has ? FieldOutcome::MarkedRight : FieldOutcome::MarkedWrong)
                               : other.empty()      ? (f.slot.count ? FieldOutcome::Right : FieldOutcome::Unread)
                               : off == 1 && passing ? FieldOutcome::UnsettledDoubt
                                                     : FieldOutcome::Unseen;
        ++counts[int(o)];
        return o;
    }

    std::string text() const
    {
        char line[240];
        std::snprintf(line, sizeof line,
                      "%d read right, %d marked searched (%d holding the printed field, %d not), %d without a "
                      "reading; not printed yet unmarked: %d one character off passing the printed check digit, "
                      "%d misreads no check sees",
                      counts[0], counts[1] + counts[2], counts[1], counts[2], counts[3], counts[4], counts[5]);
        return line;
    }
};

} // namespace recogtest

#endif /* RECOGNITION_TESTS_ZONE_PAGES_H */
