// BuildRegistration.h - hands a build's device table and profile to the
// driver core when the library is loaded, and takes them back when it is
// unloaded.
#pragma once

#include "manager/CDeviceDescription.h"
#include "support/BuildProfile.h"

namespace zvlld {

class BuildRegistration {
public:
    BuildRegistration(const CDeviceDescription *table, const BuildProfile *profile)
    {
        RegisterDeviceConfigurationArray(table);
        RegisterBuildProfile(profile);
    }
    ~BuildRegistration()
    {
        RegisterDeviceConfigurationArray(nullptr);
        RegisterBuildProfile(nullptr);
    }
    BuildRegistration(const BuildRegistration &) = delete;
    BuildRegistration &operator=(const BuildRegistration &) = delete;
};

} // namespace zvlld
