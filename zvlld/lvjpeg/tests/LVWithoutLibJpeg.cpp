// This test program runs the driver's JPEG part with no libjpeg-turbo
// beside the driver: every call takes the own codec.
#include "LVTestSupport.h"

const char *lvtest::LibJpegFile() { return ""; }
