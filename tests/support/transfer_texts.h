// The texts of a transfer as the host receives them, in the Mazovia code
// page, written out in bytes as the tests know them.
#pragma once
#include <string>

inline const std::string QuestionTitle = "uwaga";
inline const std::string SendQuestion = "Czy wys\x92" "a\x8D opisy towar\xA2w do urz\x86" "dzenia zbiorczego?";
inline const std::string ContinueQuestion =
    "Nie otrzymano potwierdzenia ACK od urz\x86" "dzenia zbiorczego. Czy mimo to kontynuowa\x8D";

// The message of a transfer that a failed send or a silent device stopped,
// with the number of records that went through.
inline const std::string LineNotSent = "Nie uda\x92o si\x91 wys\x92" "a\x8D wiersza.";
inline const std::string DeviceSilent = "Urz\x86" "dzenie nie odpowiedzia\x92o.";
inline std::string Stopped(const std::string &reason, int through) {
    return "Przerwano wysy\x92" "anie opis\xA2w towar\xA2w do urz\x86" "dzenia zbiorczego.\n" + reason +
           "\nWys\x92" "ano opis\xA2w: " + std::to_string(through);
}
