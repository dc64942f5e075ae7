// CLLDMemoryManager.cpp - registry of client buffers.
#include "support/CLLDMemoryManager.h"

#include <cstdlib>
#include <memory>
#include <new>

namespace zvlld {

// Hands out malloc'ed buffers and remembers each one in a table slot, so that those never returned
// can be freed with the table. Searches go through the slots from the start under m_lock, and
// m_used has to match the number of slots in use, since NewMem grows the table only when it equals
// the table size. The process-wide instance has its own lock, which covers making and dropping it
// but not the use of a reference already given out.
CLLDMemoryManager::~CLLDMemoryManager()
{
    for (Entry &e : m_table) {
        if (e.inUse)
            std::free(e.buffer);
    }
}

void *CLLDMemoryManager::NewMem(std::size_t size)
{
    std::lock_guard<std::mutex> lock(m_lock);
    try {
        if (m_used == m_table.size()) {
            std::vector<Entry> grown(m_table.size() + kGrowth);
            std::copy(m_table.begin(), m_table.end(), grown.begin());
            m_table.swap(grown);
        }
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    for (Entry &e : m_table) {
        if (e.inUse)
            continue;
        // malloc(0) may return null, which would look like a failure, so an empty request gets one
        // byte.
        void *buffer = std::malloc(size ? size : 1);
        if (!buffer)
            return nullptr;
        e.inUse = 1;
        e.buffer = buffer;
        ++m_used;
        return buffer;
    }
    return nullptr;
}

void CLLDMemoryManager::DeleteMem(void *buffer)
{
    if (!buffer)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    for (Entry &e : m_table) {
        if (e.inUse && e.buffer == buffer) {
            std::free(e.buffer);
            e = Entry{};
            --m_used;
            return;
        }
    }
}

bool CLLDMemoryManager::Owns(const void *buffer) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (const Entry &e : m_table) {
        if (e.inUse && e.buffer == buffer)
            return true;
    }
    return false;
}

uint32_t CLLDMemoryManager::Capacity() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<uint32_t>(m_table.size());
}

uint32_t CLLDMemoryManager::Used() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_used;
}

namespace {
std::mutex g_registryLock;
std::unique_ptr<CLLDMemoryManager> g_registry;
} // namespace

CLLDMemoryManager &ClientBufferRegistry()
{
    std::lock_guard<std::mutex> lock(g_registryLock);
    if (!g_registry)
        g_registry = std::make_unique<CLLDMemoryManager>();
    return *g_registry;
}

CLLDMemoryManager *ExistingClientBufferRegistry()
{
    std::lock_guard<std::mutex> lock(g_registryLock);
    return g_registry.get();
}

void ReleaseClientBufferRegistry()
{
    std::unique_ptr<CLLDMemoryManager> old;
    {
        // Only the pointer moves under the lock; the buffers are freed when old leaves scope,
        // after the lock is released.
        std::lock_guard<std::mutex> lock(g_registryLock);
        old = std::move(g_registry);
    }
}

} // namespace zvlld
