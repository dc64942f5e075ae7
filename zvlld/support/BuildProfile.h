// BuildProfile.h - what differs between the driver's product-line builds
// besides their device tables.
//
// Each build registers its profile from a static initialiser when the
// library is loaded; without one (the driver's own tests) the defaults hold.
#pragma once

namespace zvlld {

struct BuildProfile {
    const char *name;          // the build's library name
    bool hasSetDebugMode;      // exports ZVSetDebugMode
    bool driverPathFromLoader; // names the driver file through dladdr
    // Edition text of the compiled-in image-library part ("1, 3, 0, 0");
    // the edition "1, 3, 7, 0" also keeps libjpeg-turbo's SIMD code away
    // from memory checkers.
    const char *imageLibraryVersion;
};

const BuildProfile &CurrentBuildProfile();
void RegisterBuildProfile(const BuildProfile *profile);

} // namespace zvlld
