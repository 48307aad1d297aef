// The simulated host's own build date, "Mon DD YYYY", as SimReset puts it
// back and as a scenario that names none runs with. Apart from simhost.h
// so that the scenario's readers, built natively too, can take it.
#pragma once

inline constexpr char SimDefaultBuildDate[] = "Dec 18 2026";
