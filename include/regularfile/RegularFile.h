// regularfile/RegularFile.h - the one reader of the files the stack reads
// (library lvfile): settings, data files beside the image library, the zone
// model, the driver's debug file, the network device file, the backend's
// configuration files; and the one opening step of the files it writes:
// logs, debug dumps, the magnification data, settings written back. The
// image library, the driver, the backend and the network device tool link
// the same code; each names a refused file in its own log.
//
//   FileOutcome      what became of one read
//   FileRead         the outcome, the contents and the opened file's status
//   ReadRegularFile, ReadRegularFileAt    read a whole file up to a limit
//   ProbeRegularFile                      the same checks without reading
//   DescribeRefusal  why a file was refused, as one line of a log
//   NextLinePiece    a file's text piece by piece, as fgets reads a stream
//   FileWriting      how a file opened for writing is written
//   FileWrite        what became of one opening for writing, and the descriptor
//   OpenRegularFileForWriting, OpenRegularFileForWritingAt
//                    open a file to write, only when it is a regular file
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

enum class FileWriting {
    Rewrite, // created when missing, emptied once known to be a regular file
    Append   // created when missing, written at its end
};

enum class WriteOutcome {
    Opened,    // fd is open for writing
    Failed,    // the open failed (error holds errno)
    NotRegular // refused: a link, a FIFO, a device, a socket or a folder
};

struct FileWrite {
    WriteOutcome outcome = WriteOutcome::Failed;
    int fd = -1;           // Opened: the caller's to close; else -1
    struct stat status {}; // of the opened file; NotRegular: of what stands at the name
    int error = 0;         // errno of a failed open

    bool ok() const { return outcome == WriteOutcome::Opened; }
    bool refused() const { return outcome == WriteOutcome::NotRegular; }
};

/*
 * OpenRegularFileForWriting(), OpenRegularFileForWritingAt()
 *   path         the file; ...At: name relative to folderFd (or AT_FDCWD)
 *   how          emptied or appended to
 *   permissions  of a file the open creates (before the umask)
 *   Return: the outcome, and the descriptor when Opened
 *   Notes
 *     1. A name may stand for something other than the file last written
 *        there: a FIFO, whose open would wait for a reader and whose
 *        writes would go to whoever reads; a link that sends the bytes to
 *        another file. The open never waits (O_NONBLOCK), never follows a
 *        link in the last component (O_NOFOLLOW) and refuses anything but
 *        a regular file (fstat after the open): a FIFO with a reader, a
 *        device, a folder. A FIFO without a reader and a link are refused
 *        by the open itself and reported as NotRegular too.
 *     2. Rewrite empties the file only once it is known to be a regular
 *        file; a refused name is left as it stands.
 *     3. The descriptor is returned blocking, close-on-exec: the writes
 *        that follow are those of an ordinary open.
 */
FileWrite OpenRegularFileForWriting(const std::string &path, FileWriting how, mode_t permissions = 0600);
FileWrite OpenRegularFileForWritingAt(int folderFd, const std::string &name, FileWriting how,
                                      mode_t permissions = 0600);

/* Why a file was not opened for writing, for a log line: "a symbolic
 * link", "not a regular file (a FIFO)", "not opened (Permission denied)". */
std::string DescribeRefusal(const FileWrite &write);

} // namespace mrz
