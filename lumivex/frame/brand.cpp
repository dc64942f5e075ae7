/*
 * brand.cpp - the brand setting, kept below the families that read it.
 */
#include "brand.h"

#include <atomic>

namespace {

// Constant-initialised with a trivial destructor: still valid while the
// library's unload handler clears it.
std::atomic<bool> tessaly{false};

} // namespace

namespace lv {

bool isTessaly() { return tessaly; }

void setTessaly(bool on) { tessaly = on; }

} // namespace lv
