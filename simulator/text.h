// Texts between the simulator's files and console (UTF-8) and the host's
// encoding (the Mazovia code page).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The Mazovia bytes of a UTF-8 text, or an empty answer with why in error:
// invalid UTF-8, or a character with no Mazovia form (ASCII and the Polish
// letters are all it has here).
bool Utf8ToMazovia(std::string_view utf8, std::string &mazovia, std::string &error);

// A Mazovia text for a person: the Polish letters in UTF-8, line feeds as
// they are, other control bytes and bytes with no meaning as \xNN.
std::string ShowMazovia(std::string_view mazovia);

// A text in the Windows-1250 code page for a person, likewise.
std::string ShowWindows1250(std::string_view windows1250);

// The bytes in hex, "01 4D 86 6B 61 09 ..."
std::string Hex(std::string_view bytes);

// A text from a scenario file as a message echoes it: whole when short, else
// its first bytes (no UTF-8 character cut) and its length, "1111...
// (1048576 bytes)", so that no message grows with the input.
std::string Excerpt(std::string_view utf8);
// The same of a text of which only the first bytes were held: "xxxx...
// (10000000 bytes)".
std::string Excerpt(std::string_view first, std::uint64_t bytes);
