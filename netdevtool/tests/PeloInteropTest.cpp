// What the tool writes is what the driver reads: after an add against the
// scanner emulator, the driver's own Pelo.json reader accepts the file and
// the driver lists the scanner the tool added; after the delete it lists
// none.
#include "device/KMDeviceTool.h"
#include "tests/PatientWaits.h"
#include "tests/TestHome.h"

#include "device/CHeron.h"
#include "io/PeloDeviceFile.h"
#include "io/tests/EmulatorProcess.h"
#include "manager/CDeviceDescription.h"
#include "zvlld/zvapi.h"

#include <QtTest>

using namespace netdevtool;

namespace {

constexpr uint32_t kControlId = 0x5A5A1234;

// One device table row that takes the emulator's identity.
const zvlld::CDeviceDescription kHeronTable[] = {
    zvlld::CDeviceDescription(zvlld::ZV_INTERFACE_USB, "CHeron", &zvlld::CHeron::Create, 0x3A5D, 0x0101),
    zvlld::CDeviceDescription(),
};

} // namespace

class PeloInteropTest : public QObject {
    Q_OBJECT

private slots:
    void driverReadsAndListsWhatTheToolAdded();
};

void PeloInteropTest::driverReadsAndListsWhatTheToolAdded()
{
    zvlld::test::EmulatorProcess emulator;
    QVERIFY(emulator.running());
    test::TestHome home; // the tool's and the driver's HOME; not the emulator's

    // The emulator runs sanitized beside other tests: patient waits.
    KMDeviceTool tool(emulator.port(), test::patientWaits());
    QCOMPARE(tool.addDevice(DeviceEntry{QStringLiteral("前台"), QStringLiteral("MERROW RZ-L68"),
                                        QStringLiteral("127.0.0.1"), QString()}),
             0);

    // The driver's reader takes the file as the tool wrote it.
    zvlld::PeloDevice pelo;
    QVERIFY(zvlld::ReadPeloDeviceFile(&pelo));
    QCOMPARE(QString::fromStdString(pelo.vendorName), QStringLiteral("Merrow"));
    QCOMPARE(QString::fromStdString(pelo.productName), QStringLiteral("MERROW RZ-L68"));
    QCOMPARE(QString::fromStdString(pelo.serialNo), QStringLiteral("EMU00001"));
    QCOMPARE(pelo.vid, uint16_t(0x3A5D));
    QCOMPARE(pelo.pid, uint16_t(0x0101));
    QCOMPARE(QString::fromStdString(pelo.ipAddr), QStringLiteral("127.0.0.1"));
    QCOMPARE(pelo.port, emulator.port());
    QCOMPARE(pelo.deviceType, 0u);

    // The driver lists that scanner, reached on the network link.
    zvlld::RegisterDeviceConfigurationArray(kHeronTable);
    DEVLIST *devices = nullptr;
    int64_t count = 0;
    QCOMPARE(ZVGetDeviceList(kControlId, &devices, &count), 0);
    QCOMPARE(count, int64_t(1));
    const DEVNODE *node = devices->Device; // packed record: copy the pointer out
    QVERIFY(node != nullptr);
    QCOMPARE(node->DeviceName, "virtual:0x3A5D:0x0101:EMU00001");
    QCOMPARE(node->SerialNumber, "EMU00001");
    QCOMPARE(node->VID, 0x3A5Du);
    QCOMPARE(node->PID, 0x0101u);
    QCOMPARE(ZVMemFree(kControlId, devices), 0);

    // Deleting the device removes Pelo.json, and the driver finds nothing.
    QCOMPARE(tool.deleteDevices({QStringLiteral("127.0.0.1")}), 0);
    QVERIFY(!zvlld::ReadPeloDeviceFile(&pelo));
    devices = nullptr;
    count = -1;
    QCOMPARE(ZVGetDeviceList(kControlId, &devices, &count), 0);
    QCOMPARE(count, int64_t(0));
    if (devices != nullptr)
        ZVMemFree(kControlId, devices);
    ZVTerminateDriver(kControlId);
    zvlld::RegisterDeviceConfigurationArray(nullptr);
}

QTEST_GUILESS_MAIN(PeloInteropTest)
#include "PeloInteropTest.moc"
