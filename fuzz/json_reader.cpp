// The driver's JSON reader on arbitrary text: loading, then lookups of the
// kinds the device-file readers and callers make (plain keys, dotted paths,
// array elements, paths below a leaf).
#include "support/mJSONParser.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Load takes NUL-terminated text.
    const std::string text(reinterpret_cast<const char *>(data), size);
    zvlld::mJSONParser parser;
    long errorIndex = 0;
    if (!parser.Load(text.c_str(), &errorIndex))
        return 0;
    static const char *const kPaths[] = {
        "VendorName", "ScSiPort", "a",  "a.b", "a[0]", "a[1].b", "a[4294967295]",
        "a.b.c.d",    "[0]",      "a[", "a]",  "",     ".",      "a..b",
    };
    for (const char *path : kPaths) {
        std::string p(path);
        char *value = nullptr;
        int type = 0;
        parser.GetKeyValue(p.data(), &value, &type);
    }
    parser.Unload();
    return 0;
}
