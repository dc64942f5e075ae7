// The SANE backend's readers of the files a user or installer writes: the
// network device file ("Pelo.json", read line by line), the device list's
// lines, the settings files and the scale-image file. The first byte picks
// the reader, the rest is the file's text.
#include "Discovery.h"
#include "Settings.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        mrz::PeloDeviceInfo info;
        mrz::ParsePeloText(text, &info);
        break;
    }
    case 1: {
        // The device list is read a line at a time, without the line end.
        size_t start = 0;
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            mrz::DeviceListLine line;
            mrz::ParseDeviceListLine(text.substr(start, end - start), &line);
            start = end + 1;
        }
        break;
    }
    case 2: {
        const mrz::SettingsRecord record = mrz::ReadSettingsRecord(text);
        (void)record;
        mrz::IniValue(text, "", "");
        mrz::IniNumber(text, "1", "TargetXValue");
        break;
    }
    default: {
        const ZV_SCALE_IMAGE_INI_SETTING scale = mrz::ReadScaleRecord(text);
        (void)scale;
        break;
    }
    }
    return 0;
}
