// BuildProfile.cpp - the registered profile of the loaded build.
#include "support/BuildProfile.h"

namespace zvlld {

namespace {
constexpr BuildProfile kDefaultProfile = {"zvlld", true, false, "1, 3, 0, 0"};
// Constant-initialised, so a build's static registration can never run
// before it.
const BuildProfile *g_profile = nullptr;
} // namespace

const BuildProfile &CurrentBuildProfile() { return g_profile ? *g_profile : kDefaultProfile; }

void RegisterBuildProfile(const BuildProfile *profile) { g_profile = profile; }

} // namespace zvlld
