// GammaTables.cpp - gamma download (see GammaTables.h).

#include "job/GammaTables.h"

#include "device/DeviceFeatures.h"
#include "io/IoObject.h"
#include "manager/CScannerManagerScannerItem.h"
#include "support/ByteOrder.h"

#include <algorithm>

namespace zvlld {

// The order of the tests matters: the fourth-table features win over the per-channel plans, and
// the single-filter cases come last.
std::vector<GammaEntry> GammaChannelPlan(const CScanner &scanner, const SCANPARAMETER_UNION &scan)
{
    const uint32_t m = scan.ScanMode;
    const uint32_t c = scan.ScanMode >> 24;
    const uint32_t f = scan.ColorFilter;
    const bool ycc = c == 1 || c == 2;
    const bool jpegColour = m == 0x3000004 || m == 0x4000004 || m == 0x5000004;
    // A filter value of 0 also selects all channels, even for a gray scan.
    const bool allChannels = m == 4 || ycc || jpegColour || f == 0;
    // Wraps to 255 for filter 0, but that value is never used because allChannels is then true.
    const auto channelOfFilter = static_cast<uint8_t>(f - 1);
    if (ycc && scanner.GetFeature(DF_YCC_GAMMA_FOURTH_TABLE))
        return {{4, 0}, {4, 1}, {4, 2}};
    if (scanner.GetFeature(DF_GAMMA_FOURTH_TABLE_ALL)) {
        if (allChannels)
            return {{4, 0}, {4, 1}, {4, 2}};
        return {{4, channelOfFilter}};
    }
    if (allChannels)
        return {{1, 0}, {2, 1}, {3, 2}};
    if (scanner.GetFeature(DF_FILTER_GAMMA_ALL_CHANNELS))
        return {{f, 0}, {f, 1}, {f, 2}};
    // Filter 2, for example, sends table 2 on channel 1.
    return {{f, channelOfFilter}};
}

bool SendGammaTables(CScannerManagerScannerItem *item, const SCANPARAMETER_UNION &scan)
{
    // Having no tables counts as success, so the caller does not see an error.
    if (!item->Gamma.pBuffer || item->Gamma.wBytesPerHead == 0)
        return true;
    CScanner &scanner = *item->pScanner;
    // Four tables share one head's bytes. With 1024 bytes per head L is 256, table 4 starts at
    // offset 1024, and each block is 264 bytes with 01 08 in its length field.
    const uint32_t L = item->Gamma.wBytesPerHead / 4u;
    for (const GammaEntry &entry : GammaChannelPlan(scanner, scan)) {
        // The store holds eight tables; the parameter check refuses larger
        // colour filters, this keeps a plan from reading past the store.
        if (entry.table > 7 || entry.channel > 2)
            return false;
        // A fresh zeroed block per entry supplies the header's zero bytes and keeps the
        // adjustments below out of the stored tables.
        std::vector<uint8_t> block(L + 8, 0);
        block[2] = 1;
        writeBE16(&block[3], static_cast<uint16_t>(L + 8));
        block[6] = entry.channel;
        block[7] = 8;
        std::copy_n(item->Gamma.pBuffer.get() + entry.table * L, L, block.begin() + 8);
        scanner.AdjustSendingGammaTable(&block[8], static_cast<uint8_t>(entry.table), L, &scan);
        // Complementing comes after the model's adjustment, which therefore works on the
        // uncomplemented curve. The header bytes stay as they are.
        if (scanner.GetFeature(DF_COMPLEMENT_GAMMA))
            for (uint32_t i = 0; i < L; ++i)
                block[8 + i] = static_cast<uint8_t>(~block[8 + i]);
        // Blocks sent before a failure are not undone.
        if (!item->pIoObject->Send(block.data(), static_cast<uint32_t>(block.size()), kGammaDataType))
            return false;
    }
    return true;
}

bool DoSendGammaTable(CScannerManagerScannerItem *item)
{
    SCANPARAMETER_UNION scan{};
    item->pScanner->GetNewScanParameter(&scan);
    return SendGammaTables(item, scan);
}

} // namespace zvlld
