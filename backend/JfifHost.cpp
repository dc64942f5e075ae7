// JfifHost.cpp - the services the JFIF writer takes from its host, in the
// backend: the backend's debug facility and plain heap blocks. The backend
// links the writer for the older driver interface's JPEG pages and their
// quantisation tables.
#include "Debug.h"

#include "jfif/JFIFWriter.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

// The writer's own detail lines are written from level 4.
void jpgHostLog(uint32_t, const char *format, ...)
{
    if (mrz::DebugLevel() < 4)
        return;
    va_list args;
    va_start(args, format);
    const std::string line = mrz::FormatDebugText(format, args);
    va_end(args);
    mrz::DebugPrint(4, "%s\n", line.c_str());
}

void *jpgHostAllocateInternal(uint64_t size, bool zeroFill)
{
    if (size == 0 || size > SIZE_MAX)
        return nullptr;
    return zeroFill ? std::calloc(1, static_cast<size_t>(size)) : std::malloc(static_cast<size_t>(size));
}

void jpgHostFreeInternal(void *block) { std::free(block); }
