// DeviceEntry.h - one configured network device as the window and the
// device tools pass it around: four texts, compared field by field.
#pragma once

#include <QString>

namespace netdevtool {

struct DeviceEntry {
    QString name;     // the user's display name
    QString model;    // the model display name
    QString ip;       // IPv4 address as typed
    QString protocol; // "HTTP", "HTTPS" or empty

    bool operator==(const DeviceEntry &other) const
    {
        return name == other.name && model == other.model && ip == other.ip && protocol == other.protocol;
    }
    bool operator!=(const DeviceEntry &other) const { return !(*this == other); }
};

} // namespace netdevtool
