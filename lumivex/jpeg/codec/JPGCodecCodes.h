// JPGCodecCodes.h - message codes of the own codec. Every function of the
// codec returns one of them; the JPEG module turns them into the image
// library's result and status before an entry point returns.
#pragma once

namespace jpgcode {
inline constexpr int kMsgSuccess = 1;
inline constexpr int kMsgWrongParameters = -2;
inline constexpr int kMsgUnsupported = -4;   // stream or parameter
inline constexpr int kMsgWrongSequence = -6; // no such id or record, wrong state
inline constexpr int kMsgBusy = -8;          // no free image id
inline constexpr int kMsgNoMemory = -9;
inline constexpr int kMsgDamagedData = -301;   // entropy-coded data
inline constexpr int kMsgDamagedHeader = -302; // header data
} // namespace jpgcode
