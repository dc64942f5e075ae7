// JPGOwnCodec.h: the own baseline codec's image-id interface and its
// message codes, as the module calls them.
#pragma once

#include "codec/JPGCodecCodes.h"
#include "codec/JPGJpegLib.h"
