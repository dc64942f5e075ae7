/*
 * dumps.cpp - debug dumps of images and raw buffers into the debug folder.
 */

#include <cstring>
#include <string>

#include "library_files.h"
#include "logger.h"
#include "lumivex/lumivex.h"
#include "memory.h"
#include "scan_modes.h"
#include "tiff_writer.h"
#include "unique_fd.h"

namespace {

// A dump needs both the dump switch and a debug level, held in the low 16 bits of the word, that
// is at least the level asked for.
bool dumpsAllowedFor(uint32_t level)
{
    const uint32_t word = lv::debugWord();
    return (word & LV_DEBUG_DUMPS) && (word & 0xFFFF) >= (level & 0xFFFF);
}

// Path of a dump file; empty when no folder is known (or no memory is
// left for the text: dumps fail silently).
std::string dumpPath(const char *fileName) noexcept
{
    if (fileName == nullptr || fileName[0] == '\0')
        return {};
    // Building the text can throw, and this function is noexcept, so an exception must end here as
    // an empty path.
    try {
        std::string folder = lv::debugFolder();
        if (folder.empty())
            return {};
        if (folder.back() != '/')
            folder += '/';
        return folder + fileName;
    } catch (...) {
        return {};
    }
}

} // namespace

void MDBG_IMG(uint32_t level, const void *image, long width, long lines, long bytesPerLine, int mode, int xResolution,
              int yResolution, const char *fileName)
{
    if (width <= 0 || lines <= 0 || bytesPerLine <= 0 || image == nullptr || !dumpsAllowedFor(level))
        return;
    const std::string path = dumpPath(fileName);
    if (path.empty())
        return;
    // The TIFF writer holds black-and-white, gray and three-byte colour.
    const int bits = int(lv::modeBitsPerPixel(uint32_t(mode)));
    if (bits != 1 && bits != 8 && bits != 24)
        return;
    // Samples per pixel follow the depth: three for 24-bit colour, one for gray and
    // black-and-white.
    SaveTiffFile2(image, width, lines, bytesPerLine, bits, bits == 24 ? 3 : 1, xResolution, yResolution, path.c_str());
}

void MDBG_IMG2D(uint32_t level, uint8_t *const *rows, long width, long lines, long bytesPerRow, int mode,
                int xResolution, int yResolution, const char *fileName)
{
    // MDBG_IMG tests the level again, but testing it here as well avoids allocating and copying a
    // whole page when dumps are off.
    if (rows == nullptr || width <= 0 || lines <= 0 || bytesPerRow <= 0 || !dumpsAllowedFor(level))
        return;
    const auto size = lv::checkedBufferSize(static_cast<uint64_t>(lines), static_cast<uint64_t>(bytesPerRow));
    if (!size)
        return;
    auto *image = static_cast<uint8_t *>(AllocateMemory(nullptr, *size, LV_ALLOC_ZERO));
    if (image == nullptr)
        return;
    // Gathers the separate rows into one block, which the TIFF path needs. A missing row is
    // skipped and keeps the zeros of the allocation, so the rows after it stay at their right
    // height.
    for (long y = 0; y < lines; ++y)
        if (rows[y] != nullptr)
            std::memcpy(image + y * bytesPerRow, rows[y], static_cast<size_t>(bytesPerRow));
    MDBG_IMG(level, image, width, lines, bytesPerRow, mode, xResolution, yResolution, fileName);
    FreeMemory(image);
}

void MDBG_RAWLv(uint32_t level, const void *data, uint64_t length, const char *fileName)
{
    // Raw dumps have no image mode to check, so any non-empty buffer is written as it stands. The
    // word is read once so that both tests see the same value.
    const uint32_t word = lv::debugWord();
    if (word == 0 || data == nullptr || length == 0 || !(word & LV_DEBUG_DUMPS) ||
        (word & LV_DEBUG_LEVEL_MASK) < (level & LV_DEBUG_LEVEL_MASK))
        return;
    const std::string path = dumpPath(fileName);
    if (path.empty())
        return;
    const lv::UniqueFd fd = lv::openLibraryFileForWriting(path, mrz::FileWriting::Rewrite, "Debug dump");
    // The result of the write isn't looked at: a dump that fails must not disturb the caller. The
    // descriptor is closed when fd goes out of scope.
    if (fd.valid())
        lv::writeAll(fd.get(), data, length);
}
