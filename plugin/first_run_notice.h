#pragma once
#include <cstdint>

// Tells the user the plug-in is installed, until the stored KVXBox/Pytaj
// value says not to. Always 0.
int32_t FirstRunNotice();
