// GammaTables.h - the tone curves a client set, downloaded to the scanner
// before a page: which stored table goes to which device channel, and the
// 0x81 block of one channel.
//
//   GammaEntry, GammaChannelPlan   (stored table, device channel) pairs
//   SendGammaTables                 the download for given scan parameters
//   DoSendGammaTable                the download for the device parameters
#pragma once

#include "device/CScanner.h"

#include <cstdint>
#include <vector>

namespace zvlld {

struct CScannerManagerScannerItem;

constexpr uint16_t kGammaDataType = 0x0081;

struct GammaEntry {
    uint32_t table;  // stored table 0..7 (four per head)
    uint8_t channel; // device channel 0, 1, 2
    bool operator==(const GammaEntry &) const = default;
};

/*
 * GammaChannelPlan()
 *   Input:  scan  scan mode (compression byte on top), colour filter
 *   Return: the tables to send in order
 *   Notes:
 *     (1) YCC transfers on models with the fourth-table YCC feature, and
 *         every colour request on models with the fourth-table feature, send
 *         table 4 on all three channels; other colour requests send tables
 *         1, 2, 3 on channels 0, 1, 2; a gray scan with colour filter f
 *         sends table f on channel f - 1 (or on all three channels on models
 *         that want it).
 */
std::vector<GammaEntry> GammaChannelPlan(const CScanner &scanner, const SCANPARAMETER_UNION &scan);

/*
 * SendGammaTables()
 *   Sends one block of L + 8 bytes per plan entry (L = the item's head size
 *   / 4): header 0, 0, 1, length big-endian, 0, channel, 8, then the stored
 *   table as the model adjusts it (AdjustSendingGammaTable), complemented on
 *   models that want it.
 *   Return: true when every block went out (or the item has no tables);
 *           false at the first failed send, or for a plan entry that names
 *           no stored table (a colour filter above 3)
 */
bool SendGammaTables(CScannerManagerScannerItem *item, const SCANPARAMETER_UNION &scan);

// SendGammaTables for the device scan parameters the model derived.
bool DoSendGammaTable(CScannerManagerScannerItem *item);

} // namespace zvlld
