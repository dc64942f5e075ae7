/* The public headers compile as C with every layout check active. */
#include "zvlld/zvapi.h"

int zv_records_c_check(void) { return (int)sizeof(DEVNODE); }
