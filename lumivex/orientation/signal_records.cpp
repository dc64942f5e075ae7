// Field stores of the orientation analysis' signal records.
#include "orientation/signal_records.h"

// Fills caller-owned records field by field. The three doubles are copied, so they may be
// temporaries, while the value block is only pointed to and must outlive the record's use.
void AOInitSignal(QYSignal *record, void *values, int32_t capacityBytes, int32_t count, const double *scale,
                  const double *rangeLow, const double *rangeHigh, int32_t normFlags, QYOwnerTag owner,
                  int32_t allocMode)
{
    record->cpBuf = static_cast<uint8_t *>(values);
    record->iBufSize = capacityBytes;
    record->iDataNumber = count;
    record->dScale = *scale;
    record->dLow = *rangeLow;
    record->dHigh = *rangeHigh;
    record->iNormMode = normFlags;
    record->pfnOwner = owner;
    record->iAllocMode = allocMode;
}

// Capacity is in bytes but count is in values; null with capacity 0 describes a record without a
// block.
void AOInitBuffer(QYBuffer *record, void *values, int32_t capacityBytes, int32_t count, QYOwnerTag owner,
                  int32_t allocMode)
{
    record->cpBuf = static_cast<uint8_t *>(values);
    record->iBufSize = capacityBytes;
    record->iDataNumber = count;
    record->pfnOwner = owner;
    record->iAllocMode = allocMode;
}
