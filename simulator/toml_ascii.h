// Where scenario.toml may hold letters beyond ASCII. toml++ 3.3 asks
// whether such a character is a blank in some places, and for much of
// Unicode (the Polish letters among it) that question runs into code its
// authors marked unreachable: what follows is undefined. Those places are
// outside quoted texts and comments, where TOML takes no such character
// anyway (a quote straight after a bare value opens no text: the parser
// reads on through it), and in multi-line basic texts ("""...""") after a
// backslash; no key of the scenario takes a multi-line text, so none is
// let through there.
#pragma once
#include <string>
#include <string_view>

// The line (1-based) of the first character beyond ASCII that the parser
// must not see, and why in error; 0 when there is none.
int FindUnsafeNonAscii(std::string_view toml, std::string &error);
