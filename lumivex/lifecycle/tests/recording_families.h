// recording_families.h - stand-ins for every family the lifecycle calls;
// each call is recorded by name so that tests can check the order.
#pragma once

#include <string>
#include <vector>

namespace rec {

std::vector<std::string> calls();
void clear();
// jpgLibJPEGLoadLibrary binds exactly when given this path.
void setLoadablePath(const std::string &path);
bool libJpegBound();
bool libJpegSwitchedOff();
// Forgets that libjpeg was switched off (a new process would).
void resetLibJpegSwitch();

} // namespace rec
