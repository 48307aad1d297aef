// UTF-8 to the system's UTF-16 and back, for the Windows calls that take
// wide texts: paths, the console, message boxes. Apart from text.h, whose
// conversions are built natively too (the fuzzed readers).
#pragma once
#include <string>

std::wstring Wide(const std::string &utf8);
std::string Utf8(const std::wstring &wide);
