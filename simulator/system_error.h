// A Windows error code for a person: the system's own words for it, in
// English, with the number ("The filename cannot be resolved (Windows error
// 1921)"); the number alone where the system has no words for it.
#pragma once
#include <windows.h>

#include <string>

std::string SystemErrorText(DWORD code);
