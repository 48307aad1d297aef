// Where scenario.toml may hold letters beyond ASCII: in comments only, as
// every value it takes is ASCII. toml++ 3.3 asks of such a letter whether
// it is a blank in several places (where a token may start, all through a
// bare value and any quotes straight after it, after a backslash in a
// multi-line text), and for much of Unicode, the Polish letters among it,
// that question runs into code its authors marked unreachable: what follows
// is undefined. So the letters are refused before it sees the text.
#pragma once
#include <string>
#include <string_view>

// The line (1-based) of the first letter beyond ASCII outside a comment,
// and why in error; 0 when there is none.
int FindNonAsciiOutsideComments(std::string_view toml, std::string &error);
