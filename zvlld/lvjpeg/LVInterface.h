// LVInterface.h - lifetime of the driver's compiled-in image-library part.
//
// The exported lifetime calls (LVExports.h) count initialisations under one
// mutex; the first one prepares the JPEG module, applies the default debug
// settings and binds libjpeg-turbo from the driver's own folder (or
// switches it off); the last termination resets every JPEG state and
// unbinds it. The driver's load and unload run the module start-up and the
// final reset.
//
//   GetInitializeStatus      the count of initialisations not yet ended
//   jpgLVLoadLumivex         the bypassed loader: logs "Bypass..."
//   jpgLVIsLibLumivexLoaded  0: the image library itself is never loaded
#pragma once

namespace zvlld {

int GetInitializeStatus();
long jpgLVLoadLumivex();
void jpgLVFreeLumivex();
int jpgLVIsLibLumivexLoaded();

// Source name of the layer's log lines.
inline constexpr const char *kLVInterfaceSource = "./Interface";

// Tests only: the file name looked for in the driver's folder instead of
// "libjpeg-turbo.so" (null restores it).
void LVSetLibJpegFileForTest(const char *path);

} // namespace zvlld
