/*
 * merge_state.h - the two-side merge's module state.
 *
 *   m2sSetCarrierSheetType  stores (nDoSet > 0) or reads the carrier-sheet
 *                           type flags, 0 to 63 (64 or more store 0); the
 *                           value lives for the process, a reset keeps it
 *   m2sIsCarrierSheet       the type code the engine recognised, 0 for none
 *   (m2sResetM2S: families/carrier.h)
 */
#ifndef LUMIVEX_CARRIER_MERGE_STATE_H
#define LUMIVEX_CARRIER_MERGE_STATE_H

int m2sSetCarrierSheetType(int nDoSet, unsigned int type);
int m2sIsCarrierSheet();

#endif /* LUMIVEX_CARRIER_MERGE_STATE_H */
