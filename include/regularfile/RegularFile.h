// regularfile/RegularFile.h - the one reader of the files the stack reads
// (library lvfile): settings, data files beside the image library, the zone
// model, the driver's debug file, the network device file, the backend's
// configuration files. The image library, the driver and the backend link
// the same reader; each names a refused file in its own log.
//
//   FileOutcome      what became of one read
//   FileRead         the outcome, the contents and the opened file's status
//   ReadRegularFile, ReadRegularFileAt    read a whole file up to a limit
//   ProbeRegularFile                      the same checks without reading
//   DescribeRefusal  why a file was refused, as one line of a log
//   NextLinePiece    a file's text piece by piece, as fgets reads a stream
//
// A name may stand for anything: a FIFO, whose open would wait for a
// writer; a device or a link to one (/dev/zero never ends); a folder; a
// sparse file of gigabytes. The file is opened without waiting, anything
// but a regular file is refused, and so is one above the caller's limit,
// by its size and by what is read, as the file may grow while it is read.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace mrz {

enum class FileOutcome {
    Read,       // contents hold the whole file
    Missing,    // the open failed (error holds errno): nothing stands there, or nothing readable
    NotRegular, // refused: a FIFO, device, socket or folder, or a link where links are not followed
    TooLarge,   // refused: above the limit
    ReadFailed  // a read failed (error holds errno)
};

enum class FileLinks {
    Follow,
    Refuse // the last component must not be a symbolic link (O_NOFOLLOW)
};

struct FileRead {
    FileOutcome outcome = FileOutcome::Missing;
    std::string contents;  // the whole file when outcome is Read
    struct stat status {}; // of the opened file; for the caller's own trust rules
    int error = 0;         // errno of a failed open or read
    uint64_t size = 0;     // TooLarge: the bytes found (at least); else the bytes read
    uint64_t limit = 0;    // the limit the read was given

    bool ok() const { return outcome == FileOutcome::Read; }
    // A file stood there but was not taken: the callers log these.
    bool refused() const { return outcome == FileOutcome::NotRegular || outcome == FileOutcome::TooLarge; }
};

/*
 * ReadRegularFile(), ReadRegularFileAt()
 *   path     the file; ReadRegularFileAt: name relative to folderFd (or
 *            AT_FDCWD), as openat takes it
 *   limit    the most bytes a file of this kind may hold
 *   links    whether a link in the last component is followed
 *   Return: the outcome; contents only when Read
 *   Notes
 *     1. The open never waits (O_NONBLOCK) and never makes the file the
 *        process's terminal; the descriptor is closed before returning.
 *     2. A regular file larger than the limit is refused before anything
 *        is read; one that grows past it while read is refused too.
 *     3. An empty regular file is read (contents empty); files of the
 *        kernel's /proc report size 0 and are read up to the limit.
 */
FileRead ReadRegularFile(const std::string &path, uint64_t limit, FileLinks links = FileLinks::Follow);
FileRead ReadRegularFileAt(int folderFd, const std::string &name, uint64_t limit, FileLinks links = FileLinks::Follow);

/* The open and the checks of ReadRegularFile without the read: Read
 * (contents empty) when the file would be read. */
FileRead ProbeRegularFile(const std::string &path, uint64_t limit, FileLinks links = FileLinks::Follow);

/* Why a refused file was not taken, for a log line: "not a regular file
 * (a FIFO)", "a symbolic link", "4294967296 bytes or more, the limit is
 * 16777216"; for the other outcomes a short text of their own. */
std::string DescribeRefusal(const FileRead &read);

/* The next piece of `text` from `at`, as fgets with a buffer of `size`
 * bytes reads it from a stream: up to and with the next newline, at most
 * size - 1 characters (a longer line comes in several pieces). False at
 * the end of the text. */
bool NextLinePiece(const std::string &text, std::size_t &at, std::size_t size, std::string &piece);

} // namespace mrz
