// The checks at attach: whether the host fits, then the hook and the notice.
#pragma once
#include <cstdint>

// 0 when the host fits and the handler is installed, -1 after telling why not.
int32_t StartupCheck();
