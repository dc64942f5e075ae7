// LVPrivateFile.h - a file of the JPEG log or its dumps: created 0600, a
// regular file only (never a symbolic link, a FIFO or a device), and
// refused when another user owns it (the default folder is the shared
// /tmp). A refusal is named in the driver's log.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace zvlld {

class LVPrivateFile {
public:
    enum Mode {
        Append,
        Replace
    };

    LVPrivateFile() = default;
    ~LVPrivateFile();
    LVPrivateFile(const LVPrivateFile &) = delete;
    LVPrivateFile &operator=(const LVPrivateFile &) = delete;

    bool Open(const std::string &path, Mode mode);
    bool IsOpen() const { return m_fd >= 0; }
    // The last Open found something it will never write at the name (a
    // link, a FIFO, a device, another user's file), named in the driver's
    // log; trying again cannot open it.
    bool Refused() const { return m_refused; }
    uint64_t Size() const;
    void Truncate();
    bool Write(const void *data, uint64_t size);
    void Print(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void VPrint(const char *format, va_list args);

private:
    int m_fd = -1;
    bool m_refused = false;
};

} // namespace zvlld
