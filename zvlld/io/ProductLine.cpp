// ProductLine.cpp - the product line of the loaded build, from its name.
#include "io/ProductLine.h"

#include "support/BuildProfile.h"

#include <cstring>

namespace zvlld {

ProductLine CurrentProductLine()
{
    const char *name = CurrentBuildProfile().name;
    if (name == nullptr)
        return ProductLine::Heron;
    if (std::strcmp(name, "WrenDynamicRes_x64") == 0)
        return ProductLine::WrenDynamicRes;
    if (std::strcmp(name, "Wren_x64") == 0 || std::strcmp(name, "Wren2_x64") == 0 ||
        std::strcmp(name, "Wren3_x64") == 0)
        return ProductLine::Wren300x300;
    return ProductLine::Heron; // "zvlld", and the driver's own tests
}

} // namespace zvlld
