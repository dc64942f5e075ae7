/* debug_text.cpp - text and elapsed-time lines, the interval clock and
 * the percent-escaping formatters. */
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <string>

#include "debug_files.h"
#include "debug_output.h"
#include "frame/logger.h"

namespace {

// Appends formatted text and timings to debug files, tests processor-time intervals and formats
// strings with percent signs doubled. The narrow and wide log calls each collect their arguments
// and pass them to appendText or appendWide, which check the gate, build a prefix and text in one
// fixed buffer, and open and close the file on every call. The two interval slots are the state
// kept between calls.
constexpr int kTextLimit = 256;  // 255 characters and the terminator
constexpr int kWideLimit = 1024; // the wide formatter's work buffer

std::atomic<int64_t> &intervalSlot(int32_t slot)
{
    // Both slots start at 0, so a slot's first test measures from the start of the process's
    // clock.
    static std::atomic<int64_t> slots[2] = {0, 0};
    return slots[slot];
}

int32_t appendText(const char *fileName, const char *tag, int32_t tagFlag, const char *format, va_list args,
                   bool newline)
{
    if (!qy::debugFilesAllowed() || fileName == nullptr || format == nullptr)
        return QY_FILEFAILED;
    FILE *file = qy::openForAppend(lv::debugFolder() + "\\" + fileName);
    if (file == nullptr)
        return QY_FILEFAILED;
    // Prefix and message share 255 characters: tag "abc" makes the 8-character prefix "[abc_y] "
    // and leaves 247 for the message.
    char text[kTextLimit] = {};
    int used = 0;
    if (tagFlag != 0)
        used = std::snprintf(text, sizeof text, "[%s_y] ", tag != nullptr ? tag : "");
    // snprintf returns the length it wanted, not what it stored, so a long tag could push the
    // offset past the buffer. Clamped to 255, the message gets one byte, for the terminator.
    used = used < 0 ? 0 : (used >= kTextLimit ? kTextLimit - 1 : used);
    std::vsnprintf(text + used, sizeof text - size_t(used), format, args);
    std::fputs(text, file);
    // Written apart from the buffer, so the line still ends when the text was cut.
    if (newline)
        std::fputs("\n", file);
    std::fclose(file);
    return QY_SUCCESS;
}

// The debug folder as wide text, converted from BIG5.
int32_t wideFolder(std::wstring &folder)
{
    std::string converted;
    bool opened = false;
    if (!qy::convertText("WCHAR_T", "BIG5", lv::debugFolder(), converted, opened))
        return opened ? QY_CONVFAILED : QY_CONVOPENFAILED;
    // The converted string counts bytes, while assign wants wide characters.
    folder.assign(reinterpret_cast<const wchar_t *>(converted.data()), converted.size() / sizeof(wchar_t));
    return QY_SUCCESS;
}

int32_t appendWide(const wchar_t *fileName, const wchar_t *tag, int32_t tagFlag, const wchar_t *format,
                   va_list args, bool newline)
{
    if (!qy::debugFilesAllowed() || fileName == nullptr || format == nullptr)
        return QY_FILEFAILED;
    std::wstring folder;
    const int32_t converted = wideFolder(folder);
    if (converted != QY_SUCCESS)
        return converted;
    const std::wstring widePath = folder + L"\\" + fileName;
    std::string path;
    bool opened = false;
    if (!qy::convertText("UTF-8", "WCHAR_T",
                         std::string(reinterpret_cast<const char *>(widePath.data()), widePath.size() * sizeof(wchar_t)),
                         path, opened))
        return QY_FILEFAILED;
    wchar_t text[kTextLimit] = {};
    int used = 0;
    if (tagFlag != 0)
        used = std::swprintf(text, kTextLimit, L"[%ls_y] ", tag != nullptr ? tag : L"");
    // swprintf returns a negative value when the prefix does not fit; the offset then becomes 0
    // and the message overwrites the prefix.
    used = used < 0 ? 0 : (used >= kTextLimit ? kTextLimit - 1 : used);
    std::vswprintf(text + used, size_t(kTextLimit - used), format, args);
    std::wstring composed(text);
    if (newline)
        composed += L"\n";
    FILE *file = qy::openForAppend(path);
    if (file == nullptr)
        return QY_FILEFAILED;
    // The file receives raw wchar_t units, four bytes each on Linux, with no byte order mark.
    std::fwrite(composed.data(), sizeof(wchar_t), composed.size(), file);
    std::fclose(file);
    return QY_SUCCESS;
}

// Copies with every '%' doubled; a '%' without room for two ends the copy.
template <typename Char> Char *escapePercent(Char *destination, int32_t capacity, const Char *text)
{
    int32_t out = 0;
    for (const Char *c = text; *c != 0 && out < capacity - 1; ++c) {
        if (*c == Char('%')) {
            if (out + 2 > capacity - 1)
                break;
            destination[out++] = Char('%');
        }
        destination[out++] = *c;
    }
    destination[out] = 0;
    return destination;
}

} // namespace

int32_t QYCheckInterval(int32_t slot, int32_t intervalMs)
{
    if (slot < 0 || slot > 1)
        return 0;
    const int64_t now = static_cast<int64_t>(std::clock());
    // The exchange restarts the interval whatever the answer, so polling every 5 ms of processor
    // time with an interval of 10 keeps returning 0.
    const int64_t previous = intervalSlot(slot).exchange(now);
    // POSIX clock() counts microseconds, hence the factor 1000. Exactly intervalMs is not yet
    // enough, and time spent sleeping hardly counts.
    return now - previous > int64_t{intervalMs} * 1000 ? 1 : 0;
}

int32_t QYAppendElapsed(int32_t enable, QYElapsed *pair, int32_t action, const char *path, const char *label)
{
    // Read before the checks so that their cost stays out of a stop reading.
    const int64_t now = static_cast<int64_t>(std::clock());
    if (enable == 0)
        return QY_NOTHING;
    if (pair == nullptr)
        return QY_PARAERROR;
    switch (action) {
    case QY_ELAPSED_START: pair->start = now; return QY_SUCCESS;
    case QY_ELAPSED_STOP: pair->stop = now; return QY_SUCCESS;
    // Leaves the switch to write the line, whereas plain start and stop return once the reading is
    // stored.
    case QY_ELAPSED_STOP_APPEND: pair->stop = now; break;
    case QY_ELAPSED_APPEND: break;
    default: return QY_PARAERROR;
    }
    FILE *file = path != nullptr && lv::debugWord() != 0 ? qy::openForAppend(path) : nullptr;
    if (file == nullptr)
        return QY_SUCCESS; // a file that cannot be opened is skipped
    // Readings of 2000000 and 3500000 microseconds print as 1.500.
    const double seconds = double(pair->stop - pair->start) / 1000000.0;
    if (label != nullptr)
        std::fprintf(file, "%s %.3f\n", label, seconds);
    else
        std::fprintf(file, "%.3f\n", seconds);
    std::fclose(file);
    return QY_SUCCESS;
}

int32_t QYLogText(const char *fileName, const char *tag, int32_t tagFlag, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // The result is held because va_end has to run before the function returns.
    const int32_t result = appendText(fileName, tag, tagFlag, format, args, false);
    va_end(args);
    return result;
}

int32_t QYLogTextLine(const char *fileName, const char *tag, int32_t tagFlag, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int32_t result = appendText(fileName, tag, tagFlag, format, args, true);
    va_end(args);
    return result;
}

int32_t QYLogTextWide(const wchar_t *fileName, const wchar_t *tag, int32_t tagFlag, const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    const int32_t result = appendWide(fileName, tag, tagFlag, format, args, false);
    va_end(args);
    return result;
}

int32_t QYLogTextWideLine(const wchar_t *fileName, const wchar_t *tag, int32_t tagFlag, const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    const int32_t result = appendWide(fileName, tag, tagFlag, format, args, true);
    va_end(args);
    return result;
}

char *QYFormatText(char *destination, int32_t capacity, const char *format, ...)
{
    if (destination == nullptr || capacity <= 0 || format == nullptr)
        return nullptr;
    // Formatting finishes here before the destination is touched, so the destination may itself be
    // an argument. The 255-character cut comes before the doubling, so the result can reach 510
    // characters if capacity allows.
    char text[kTextLimit] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return escapePercent(destination, capacity, text);
}

// Capacity is in wide characters, not bytes. The compiler's printf check does not cover wide
// formats, so arguments must be matched by hand.
wchar_t *QYFormatTextWide(wchar_t *destination, int32_t capacity, const wchar_t *format, ...)
{
    if (destination == nullptr || capacity <= 0 || format == nullptr)
        return nullptr;
    wchar_t text[kWideLimit] = {};
    va_list args;
    va_start(args, format);
    std::vswprintf(text, kWideLimit, format, args);
    va_end(args);
    return escapePercent(destination, capacity, text);
}

int32_t QYDebugNop() { return QY_SUCCESS; }
int32_t QYDebugUnsupported() { return QY_NOTINITIALISED; }
