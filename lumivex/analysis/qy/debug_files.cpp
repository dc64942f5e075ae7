/* debug_files.cpp - the gate, the safe opening and the text conversion of
 * the QY debug writers. */
#include "debug_files.h"

#include <iconv.h>
#include <unistd.h>

#include <vector>

#include "frame/library_files.h"
#include "frame/logger.h"

namespace qy {

// Decides whether debug output may be written, opens append files as stdio streams and converts
// text through iconv; the gate needs both settings, and the other two functions do not consult it,
// so callers test it first.
bool debugFilesAllowed() { return lv::debugWord() != 0 && !lv::debugFolder().empty(); }

FILE *openForAppend(const std::string &path)
{
    lv::UniqueFd fd = lv::openLibraryFileForWriting(path, mrz::FileWriting::Append, "Debug file");
    if (!fd.valid())
        return nullptr;
    FILE *file = ::fdopen(fd.get(), "a");
    // From here fclose closes the descriptor, so fd must give it up or it would be closed twice.
    if (file != nullptr)
        fd.release();
    return file;
}

bool convertText(const char *to, const char *from, const std::string &in, std::string &out, bool &opened)
{
    iconv_t cd = ::iconv_open(to, from);
    opened = cd != reinterpret_cast<iconv_t>(-1);
    if (!opened)
        return false;
    // Eight output bytes per input byte leave room for BIG5 becoming four-byte WCHAR_T.
    std::vector<char> buffer(in.size() * 8 + 16);
    char *source = const_cast<char *>(in.data());
    size_t sourceLeft = in.size();
    char *target = buffer.data();
    size_t targetLeft = buffer.size();
    const size_t done = ::iconv(cd, &source, &sourceLeft, &target, &targetLeft);
    ::iconv_close(cd);
    if (done == static_cast<size_t>(-1) || sourceLeft != 0)
        return false;
    out.assign(buffer.data(), buffer.size() - targetLeft);
    return true;
}

} // namespace qy
