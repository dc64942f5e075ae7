// The OMR template file: a key scanner over its JSON text (not a general
// JSON parser), the writer of the same layout, and the loaded template
// set that nothing in the library fills.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <unistd.h>

#include "frame/library_files.h"
#include "frame/logger.h"
#include "lumivex/lvcodes.h"
#include "recognition/omr.h"

namespace {

// Reads OMR template files by searching for key names in the order the sections expect, and writes
// them back in a matching layout. Both readers load the text into a Scanner, pass a position from
// one section reader to the next, and look at the sticky error flag only at the end.
// OMRReadTemplate can collect the full lists, while OMRReadTemplateDescriptor takes the sort
// points and template rectangles but only counts the marks. Both add to the object they are given,
// so it should be fresh for each file. The writer has to keep the punctuation the scanner relies
// on, above all a comma directly after a closing brace.
constexpr uint32_t kLog = 0x80000001;
constexpr size_t kNone = std::string::npos;
// A value and its opening quote and terminator fit 40 bytes.
constexpr size_t kLongestValue = 38;
// The largest template text read: far beyond any form's.
constexpr uint64_t kLargestFile = uint64_t{64} << 20;

using lv::recog::OmrTemplate;

// The scanner over one text: every step searches from a position and
// notes an error instead of throwing.
struct Scanner {
    std::string text;
    bool error = false;

    size_t find(const char *what, size_t from) const
    {
        // kNone passes straight through, so searches can be chained and tested once at the end.
        return from == kNone || from > text.size() ? kNone : text.find(what, from);
    }
    // The key followed by a closing quote and a colon: `key":`.
    size_t findKey(const std::string &key, size_t from) const { return find((key + "\":").c_str(), from); }
    // The value between the next two quotes after `at`; the position after
    // its closing quote, or kNone (an error) when a quote is missing or
    // the value is too long.
    // A value past its buffer is always an error; a missing quote only
    // where the section says so (strict).
    size_t value(size_t at, int32_t *out, bool strict = true)
    {
        const size_t open = find("\"", at);
        const size_t close = open == kNone ? kNone : find("\"", open + 1);
        if (close == kNone) {
            error = error || strict;
            return kNone;
        }
        if (close - open - 1 > kLongestValue) {
            error = true;
            return kNone;
        }
        *out = int32_t(std::strtol(text.substr(open + 1, close - open - 1).c_str(), nullptr, 10));
        return close + 1;
    }
    // `key":` after `at`, then its value.
    size_t keyValue(const std::string &key, size_t at, int32_t *out)
    {
        const size_t k = findKey(key, at);
        if (k == kNone) {
            error = true;
            return kNone;
        }
        // The 2 steps over the closing quote and the colon, so that the next quote found is the
        // one opening the value.
        return value(k + key.size() + 2, out);
    }
    // The quoted key after `at`, then its value.
    size_t plainValue(const char *key, size_t at, int32_t *out)
    {
        // With both quotes in the search, x0 cannot match inside a longer key. No colon is
        // required here, unlike in findKey.
        const std::string quoted = "\"" + std::string(key) + "\"";
        const size_t k = find(quoted.c_str(), at);
        if (k == kNone) {
            error = true;
            return kNone;
        }
        return value(k + quoted.size(), out);
    }
    // Decides whether a list goes on: only a comma directly after the brace counts, so a space or
    // line break between them ends the list.
    bool commaAfter(size_t brace) const { return brace != kNone && brace + 1 < text.size() && text[brace + 1] == ','; }
};

int readText(const char *path, Scanner &s)
{
    if (path == nullptr)
        return ERR_FILEERROR;
    mrz::FileRead file = lv::readLibraryFile(path, kLargestFile, "OMR template file");
    // A file over the size limit is reported as low memory, not as a file error.
    if (file.outcome == mrz::FileOutcome::TooLarge)
        return ERR_LOWMEMORY;
    if (!file.ok())
        return ERR_FILEERROR;
    s.text = std::move(file.contents);
    // The text ends at its first NUL, as a C string would.
    s.text.resize(std::strlen(s.text.c_str()));
    return 0;
}

void ordered(int32_t &a, int32_t &b)
{
    if (a > b)
        std::swap(a, b);
}

void readPickPoints(Scanner &s, bool withLists, OmrTemplate *t)
{
    // A file without this section is accepted: at is kNone, the loop does not run and no error is
    // noted.
    size_t at = s.find("pick point", 0);
    while (at != kNone) {
        const size_t first = s.findKey("x0", at);
        if (first == kNone) {
            s.error = true;
            return;
        }
        lv::recog::OmrPickPoint p{};
        // Stays on the x0 key itself, so the first keyValue below finds the same key again.
        at = first;
        int32_t *fields[6] = {&p.x0, &p.y0, &p.x1, &p.y1, &p.x, &p.y};
        const char *keys[6] = {"x0", "y0", "x1", "y1", "x", "y"};
        // Each search starts after the previous value, so the six keys have to appear in this
        // order. Without lists they are skipped and only the number is read.
        if (withLists)
            for (int k = 0; k < 6 && at != kNone; ++k)
                at = s.keyValue(keys[k], at, fields[k]);
        if (at == kNone)
            return;
        at = s.keyValue("number", at, &p.number);
        if (at == kNone)
            return;
        if (withLists)
            t->picks.push_back(p);
        // 0 stands for no number yet, so the numbers 3, 1, 2 leave 1.
        if (t->smallest == 0 || p.number < t->smallest)
            t->smallest = p.number;
        const size_t brace = s.find("}", at);
        at = s.commaAfter(brace) ? brace + 1 : kNone;
    }
}

// Both sizes are optional: a missing key or quote leaves the old value and raises no error. A
// value that is too long still does.
void readFullSize(Scanner &s, OmrTemplate *t)
{
    const size_t at = s.find("full size", 0);
    const size_t w = s.findKey("width", at);
    if (w == kNone)
        return;
    // 7 is the length of width plus the quote and colon; for height below it is 8.
    const size_t after = s.value(w + 7, &t->width, false);
    if (after == kNone)
        return;
    if (const size_t h = s.findKey("height", after); h != kNone)
        s.value(h + 8, &t->height, false);
}

// Reads one range's box, or one pos's six values, normalised.
size_t readBox(Scanner &s, size_t at, int32_t *v, int n)
{
    const char *keys[6] = {"x0", "y0", "x1", "y1", "centre x", "centre y"};
    // Stops at the first missing key, for which plainValue has already raised the error. n is 4
    // for a range, without the centre, and 6 for a pos.
    for (int k = 0; k < n && at != kNone; ++k)
        at = s.plainValue(keys[k], at, &v[k]);
    ordered(v[0], v[2]);
    ordered(v[1], v[3]);
    return at;
}

// The mark ranges; the number of pos read.
int64_t readMarks(Scanner &s, bool withLists, OmrTemplate *t)
{
    int64_t count = 0;
    const size_t mark = s.find("mark", 0);
    size_t at = s.find("range", mark);
    while (at != kNone) {
        lv::recog::OmrRange range{};
        if (withLists) {
            int32_t v[4] = {0, 0, 0, 0};
            at = readBox(s, at, v, 4);
            range = {uint32_t(v[0]), uint32_t(v[1]), uint32_t(v[2]), uint32_t(v[3]), {}};
            // Leaves before the push, so a range whose box is incomplete is not added.
            if (at == kNone)
                return count;
        }
        size_t pos = s.find("pos", at);
        size_t brace = kNone;
        while (pos != kNone) {
            if (withLists) {
                int32_t v[6] = {0, 0, 0, 0, 0, 0};
                const size_t end = readBox(s, pos, v, 6);
                if (end == kNone)
                    return count;
                range.pos.push_back({v[0], v[1], v[2], v[3], v[4], v[5]});
                brace = s.find("}", end);
            } else {
                brace = s.find("}", pos);
            }
            if (brace == kNone)
                break;
            ++count;
            // Another pos follows only when its brace has a comma right behind it. The last one
            // ends in two braces, so the first of them stops this loop.
            pos = s.commaAfter(brace) && !s.error ? s.find("pos", brace) : kNone;
        }
        if (withLists)
            t->ranges.push_back(std::move(range));
        // Searching past the last pos brace finds the one that closes the range entry, and the
        // comma behind that one announces the next range.
        const size_t close = s.find("}", brace == kNone ? at : brace + 1);
        at = s.commaAfter(close) && !s.error ? s.find("range", close) : kNone;
    }
    return count;
}

// The sort points, at most capacity; where the section ended.
size_t readSort(Scanner &s, size_t capacity, OmrTemplate *t)
{
    size_t at = s.find("sort", 0);
    t->sort.clear();
    // capacity bounds the list whatever the file holds. The callers pass the mark count plus 4, so
    // one mark allows 5 points.
    while (at != kNone && t->sort.size() < capacity) {
        const size_t x = s.find("\"x\"", at);
        if (x == kNone) {
            s.error = true;
            return kNone;
        }
        OMRPOINT p{0, 0};
        at = s.value(x + 3, &p.x);
        // If the value of x failed, at is kNone, this search fails as well, and the section ends
        // with an error.
        const size_t y = s.find("\"y\"", at);
        if (y == kNone) {
            s.error = true;
            return kNone;
        }
        at = s.value(y + 3, &p.y);
        if (at == kNone)
            return kNone;
        t->sort.push_back(p);
        const size_t brace = s.find("}", at);
        at = s.commaAfter(brace) && !s.error ? brace + 1 : kNone;
        // The last point has no comma behind it, so its brace is returned as the end of the
        // section. That is kNone if the brace itself is missing.
        if (at == kNone)
            return brace;
    }
    return at;
}

} // namespace

namespace lv::recog {

// One set is shared by the whole process and handed out by reference. It carries no lock, so
// callers have to keep changes apart from a detection that is reading it.
std::vector<OmrTemplate> &omrLoadedTemplates()
{
    static std::vector<OmrTemplate> set;
    return set;
}

} // namespace lv::recog

// Returns the file error with out unchanged, or -1 when the scan noted an error. In that case
// ranges and sort are emptied, but the pick points, sizes and smallest number read so far remain.
int OMRReadTemplate(const char *path, bool withLists, OmrTemplate *out)
{
    Scanner s;
    if (const int r = readText(path, s); r != 0)
        return r;
    readPickPoints(s, withLists, out);
    readFullSize(s, out);
    const int64_t pos = readMarks(s, withLists, out);
    // Sort points are read only when at least one pos was counted; otherwise the section is
    // ignored.
    if (pos >= 1 && s.find("sort", 0) != kNone)
        readSort(s, size_t(pos) + 4, out);
    if (s.error) {
        out->ranges.clear();
        out->sort.clear();
        return -1;
    }
    return 0;
}

int OMRReadTemplateDescriptor(const char *path, OmrTemplate *out)
{
    Scanner s;
    if (const int r = readText(path, s); r != 0)
        return r;
    // The pick numbers only.
    size_t at = s.find("pick point", 0);
    while (at != kNone) {
        int32_t number = 0;
        // The + 1 moves past the position just matched; on later rounds that is the brace of the
        // previous entry.
        at = s.keyValue("number", at + 1, &number);
        if (at == kNone)
            break;
        if (out->smallest == 0 || number < out->smallest)
            out->smallest = number;
        const size_t brace = s.find("}", at);
        at = s.commaAfter(brace) ? brace : kNone;
    }
    readFullSize(s, out);
    const int64_t pos = readMarks(s, false, out);
    size_t from = 0;
    if (pos >= 1 && s.find("sort", 0) != kNone) {
        from = readSort(s, size_t(pos) + 4, out);
        // The search for the size key needs a real position, so a sort section without a usable
        // end falls back to its start.
        if (from == kNone)
            from = s.find("sort", 0);
    } else if (s.find("sort", 0) != kNone) {
        from = s.find("sort", 0);
    }
    int32_t count = 0;
    if (const size_t k = s.findKey("template size", from); k != kNone)
        s.value(k + 15, &count);
    // Cannot hit the size key, because the quote has to follow template directly.
    const size_t list = s.findKey("template", 0);
    at = list;
    while (count > 0 && at != kNone && !s.error && out->rects.size() < size_t(count)) {
        lv::recog::OmrTemplateRect r{};
        // A failed step returns kNone, which makes the remaining ones fail too, so a single test
        // after the four is enough.
        at = s.keyValue("startX", at, &r.x0);
        at = s.keyValue("startY", at, &r.y0);
        at = s.keyValue("endX", at, &r.x1);
        at = s.keyValue("endY", at, &r.y1);
        if (at == kNone)
            break;
        // Both ends belong to the rectangle: startX 10 and endX 29 give a width of 20. The
        // template score depends on this count.
        r.width = r.x1 + 1 - r.x0;
        r.height = r.y1 + 1 - r.y0;
        out->rects.push_back(r);
        const size_t brace = s.find("}", at);
        at = s.commaAfter(brace) ? brace : kNone;
    }
    // Only sort and rects are emptied; the sizes and the smallest number keep what was read.
    if (s.error) {
        out->sort.clear();
        out->rects.clear();
        return -1;
    }
    return 0;
}

// Ranges and pos with swapped corners are put in order in the caller's object too, not just in the
// text. Sort points are written only together with ranges, and template rectangles are not written
// at all.
int OMRWriteTemplate(const char *path, OmrTemplate *t)
{
    if (path == nullptr || path[0] == '\0')
        return ERR_FILEERROR;
    std::string o = "[\n{\n";
    // Values are written in quotes because the scanner reads only quoted numbers; comma is false
    // for the last member of an object.
    auto member = [&](const char *key, int64_t v, bool comma) {
        o += "\"" + std::string(key) + "\":\"" + std::to_string(v) + "\"" + (comma ? ",\n" : "\n");
    };
    if (!t->picks.empty()) {
        o += "\"pick point\":\n[\n";
        for (size_t k = 0; k < t->picks.size(); ++k) {
            const lv::recog::OmrPickPoint &p = t->picks[k];
            o += "{\n";
            member("x0", p.x0, true);
            member("y0", p.y0, true);
            member("x1", p.x1, true);
            member("y1", p.y1, true);
            member("x", p.x, true);
            member("y", p.y, true);
            member("number", p.number, false);
            o += k + 1 < t->picks.size() ? "},\n" : "}\n";
        }
        o += "],\n";
    }
    o += "\"full size\":\n[\n{\n";
    member("width", t->width, true);
    member("height", t->height, false);
    o += "}\n";
    // The comma is written only if the mark section follows.
    o += t->ranges.empty() ? "]\n" : "],\n";
    if (!t->ranges.empty()) {
        o += "\"mark\":\n[\n";
        for (size_t k = 0; k < t->ranges.size(); ++k) {
            lv::recog::OmrRange &r = t->ranges[k];
            if (r.x0 > r.x1)
                std::swap(r.x0, r.x1);
            if (r.y0 > r.y1)
                std::swap(r.y0, r.y1);
            o += "{\n\"range\":\n{\n";
            member("x0", r.x0, true);
            member("y0", r.y0, true);
            member("x1", r.x1, true);
            member("y1", r.y1, false);
            o += r.pos.empty() ? "}\n" : "},\n";
            for (size_t j = 0; j < r.pos.size(); ++j) {
                lv::recog::OmrPos &p = r.pos[j];
                ordered(p.x0, p.x1);
                ordered(p.y0, p.y1);
                o += "\"pos\":\n{\n";
                member("x0", p.x0, true);
                member("y0", p.y0, true);
                member("x1", p.x1, true);
                member("y1", p.y1, true);
                member("centre x", p.cx, true);
                member("centre y", p.cy, false);
                // The last pos closes its range entry in the same step. The comma for the next
                // range then lands directly behind the second brace, where readMarks looks for it.
                o += j + 1 < r.pos.size() ? "},\n" : "}}";
            }
            // Without pos the range box has closed only itself, so the entry still needs its own
            // brace.
            if (r.pos.empty())
                o += "}";
            o += k + 1 < t->ranges.size() ? ",\n" : "\n";
        }
        o += "]\n";
        if (!t->sort.empty()) {
            o += "},\n{\n\"sort\":[\n";
            for (size_t k = 0; k < t->sort.size(); ++k)
                o += "{\"x\":\"" + std::to_string(t->sort[k].x) + "\",\"y\":\"" + std::to_string(t->sort[k].y) + "\"}" +
                     (k + 1 < t->sort.size() ? ",\n" : "\n");
            o += "]\n}\n]\n";
        } else {
            o += "}\n]\n";
        }
    } else {
        o += "}\n]\n";
    }
    // The caller's own file: created as any program creates one.
    lv::UniqueFd f = lv::openLibraryFileForWriting(path, mrz::FileWriting::Rewrite, "OMR template file", 0666);
    if (!f.valid())
        return ERR_FILEERROR;
    const bool ok = lv::writeAll(f.get(), o.data(), o.size());
    // close stands first so that it runs even after a failed write, and release keeps the handle
    // from closing the descriptor a second time. An error from close counts as a failed write.
    return ::close(f.release()) == 0 && ok ? 0 : ERR_FILEERROR;
}

int OMRLoadJsonInitialize()
{
    MDBG(kLog, "", "", "[%s:%d] %s OMR Json file load in\n", __FILE_NAME__, __LINE__, __func__);
    return 0;
}

// Empties the shared set, so references to its templates must not be used afterwards.
int OMRLoadJsonTerminal()
{
    MDBG(kLog, "", "", "[%s:%d] %s OMR free Json info\n", __FILE_NAME__, __LINE__, __func__);
    lv::recog::omrLoadedTemplates().clear();
    return 0;
}
