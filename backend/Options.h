// Options.h - the 70 options: device lists, descriptors, defaults and
// option control.
//
//   InitFixedStringLists  the process-wide fixed lists
//   BuildDeviceLists      colour, ultrasonic, length and power lists
//   BuildSourceList       sources from the ability record; long-page flag
//   InitSANEOptions       every descriptor and its default; the colour-match
//                         list (cut to two entries without the colour library)
//   ControlOption         sane_control_option
#pragma once

#include "Scanner.h"

namespace mrz {

void InitFixedStringLists();
void BuildDeviceLists(Zorvik_Scanner *s);
void BuildSourceList(Zorvik_Scanner *s);
void InitSANEOptions(Zorvik_Scanner *s);

// Long paper can be switched on: the device supports it and gave the
// length that bounds it (its long-page table; the older interface's one
// length beyond the feeder's).
bool LongPageLengthKnown(const Zorvik_Scanner *s);

int ControlOption(Zorvik_Scanner *s, SANE_Int option, SANE_Action action, void *value, SANE_Int *info);

// Fixed lists.
const StringList &CacheModeList();
const StringList &AutoScanSourceList();
const StringList &FlipSideList();
const StringList &UltrasonicSensitivityList();
const StringList &MultifeedModeList();

// Constrains a value to its descriptor (range with quantisation, word list,
// string list). Sets SANE_INFO_INEXACT in *info when the value changed.
int ConstrainValue(const SANE_Option_Descriptor &opt, void *value, SANE_Int *info);

} // namespace mrz
