// The checks at attach, and the plug-in's handler in the host's register table.
#pragma once
#include <cstdint>

#include "hostapi/host_services.h"

// The descriptor that holds SendGoodsHandler; null while none does.
extern unsigned char *HookedDescriptor;
// The host's own handler, saved by the installation.
extern TableHandler SavedHostHandler;

// 0 when the host fits and the handler is installed, -1 after telling why not.
int32_t StartupCheck();

// install non-zero: puts SendGoodsHandler into the register table, 0 or -1.
// install zero: puts the host's handler back; always 0.
int32_t RegisterTableHook(int32_t install);

// Shows the STOP box about a table of another version; always -1.
int32_t ReportTableVersionMismatch(const char *tableName, int32_t required, int32_t reported);
