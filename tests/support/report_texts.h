// The caption of the plug-in's report of a missing host entry as the host
// receives it (Mazovia) and as the system's box shows it (Windows-1250),
// written out in bytes as the tests' own check of the conversion.
#pragma once
#include <string>

inline const std::string ReportCaptionMazovia = "POWA\xa1NY B\x9c\x8f" "D WTYCZKI";
inline const std::string ReportCaptionWindows = "POWA\xafNY B\xa3\xa5" "D WTYCZKI";
