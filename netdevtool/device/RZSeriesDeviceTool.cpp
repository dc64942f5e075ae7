// RZSeriesDeviceTool.cpp - forwarding to the RZQT01 tool.
#include "device/RZSeriesDeviceTool.h"

namespace netdevtool {

// Forwards to one RZQT01 tool held by value and narrows its answers. listDevices and deleteDevices
// drop the tool's result and report kResultOk, selectDevice folds each failure into
// kResultNotListed, and addDevice passes the tool's code through once the model is accepted.
RZSeriesDeviceTool::RZSeriesDeviceTool(quint16 port, const ProbeWaits &waits) : tool(port, waits) {}

bool RZSeriesDeviceTool::seriesOfModel(const QString &model, QString &series)
{
    return tool.seriesOfModel(model, series);
}

bool RZSeriesDeviceTool::isUsbDeviceName(const QString &saneName) { return tool.isUsbDeviceName(saneName); }

bool RZSeriesDeviceTool::isNetDeviceName(const QString &) { return false; }

int RZSeriesDeviceTool::listDevices(QList<DeviceEntry> &devices)
{
    tool.listDevices(devices);
    return kResultOk;
}

int RZSeriesDeviceTool::selectDevice(const QString &ip)
{
    return tool.selectDevice(ip) == kResultOk ? kResultOk : kResultNotListed;
}

int RZSeriesDeviceTool::addDevice(const DeviceEntry &entry)
{
    QString series;
    // Checked first, so a foreign model is turned away without waiting for a probe. The call needs
    // somewhere to put the series, which is not used further.
    if (!tool.seriesOfModel(entry.model, series))
        return kResultModelUnsupported;
    return tool.addDevice(entry);
}

int RZSeriesDeviceTool::deleteDevices(const QStringList &ips)
{
    tool.deleteDevices(ips);
    return kResultOk;
}

void RZSeriesDeviceTool::clearDevices() { tool.clearDevices(); }

QStringList RZSeriesDeviceTool::supportedModels() { return tool.supportedModels(); }

} // namespace netdevtool
