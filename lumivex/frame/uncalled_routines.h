/*
 * uncalled_routines.h - three routines the library keeps although nothing
 * in the system calls them.
 *
 *   LVFunctionNotSupported   the answer of a function this platform lacks
 *   LVNoOperation            does nothing and succeeds
 *   LVPrintVersion           the version line on standard output
 */
#ifndef LUMIVEX_FRAME_UNCALLED_ROUTINES_H
#define LUMIVEX_FRAME_UNCALLED_ROUTINES_H

/* Return: -1014 (SS_FUNCTIONUNSPPORTED), whenever it is called. */
long LVFunctionNotSupported();
/* Return: 0. */
long LVNoOperation();
/* Writes "Lumivex version: <version text>, OpenMP=0" and a line feed to
 * standard output (not to the log) and flushes it. */
void LVPrintVersion();

#endif /* LUMIVEX_FRAME_UNCALLED_ROUTINES_H */
