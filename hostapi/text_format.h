// The plug-in's own formatting of its texts, with just the conversions that
// its formats use: the plug-in links no C library's printf.
#pragma once
#include <cstddef>

// Writes format into out, as snprintf would, with the conversions %s, %.*s
// (an int, the most bytes of the text, before the text), %d (an int), %u
// (an unsigned int) and %%: at most room - 1 bytes, then a NUL; room is at
// least 1. Any other '%' is written as it stands. Answers the bytes written
// before the NUL. A text is read no further than what fits.
std::size_t FormatText(char *out, std::size_t room, const char *format, ...);

// The text cut to at most room - 1 bytes, then a NUL, as FormatText with
// "%s" would write it; room is at least 1, and no more of the text is read.
// Answers the bytes written.
std::size_t CopyText(char *out, std::size_t room, const char *text);
