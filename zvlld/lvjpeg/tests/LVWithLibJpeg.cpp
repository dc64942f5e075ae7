// This test program puts the system's libjpeg-turbo beside the driver.
#include "LVTestSupport.h"

const char *lvtest::LibJpegFile() { return LV_SYSTEM_LIBJPEG; }
