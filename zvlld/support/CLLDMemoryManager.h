// CLLDMemoryManager.h - the registry of buffers the driver hands to its
// client (ability records, device lists, image information, NVM records,
// button status, imprinter information).
//
// The client gives each buffer back with ZVMemFree; whatever it never
// returns is freed with the registry when the driver terminates. There is
// one registry per process, made on first use, so a device list asked for
// before the driver is initialised comes from it too and can be returned.
//
//   CLLDMemoryManager           the registry
//   ClientBufferRegistry        the process-wide one, made on demand
//   ExistingClientBufferRegistry   the process-wide one, or null
//   ReleaseClientBufferRegistry frees it with every buffer still in it
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zvlld {

class CLLDMemoryManager {
public:
    static constexpr uint32_t kGrowth = 10;

    CLLDMemoryManager() = default;
    ~CLLDMemoryManager(); // frees every registered buffer
    CLLDMemoryManager(const CLLDMemoryManager &) = delete;
    CLLDMemoryManager &operator=(const CLLDMemoryManager &) = delete;

    /*
     * NewMem()
     *   Return: a new registered buffer of size bytes (contents undefined),
     *           or null when it cannot be allocated (the table is unchanged)
     *   Notes:
     *     (1) A full table grows by ten entries; freed entries are reused
     *         first.
     */
    void *NewMem(std::size_t size);

    // Frees a registered buffer; null or a foreign pointer is ignored.
    void DeleteMem(void *buffer);

    bool Owns(const void *buffer) const;
    uint32_t Capacity() const;
    uint32_t Used() const;

private:
    struct Entry {
        uint32_t inUse = 0;
        void *buffer = nullptr;
    };

    mutable std::mutex m_lock;
    std::vector<Entry> m_table; // size() is the capacity
    uint32_t m_used = 0;
};

CLLDMemoryManager &ClientBufferRegistry();
CLLDMemoryManager *ExistingClientBufferRegistry();
void ReleaseClientBufferRegistry();

} // namespace zvlld
