#include "simulator/toml_ascii.h"

namespace {

bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The letter (its UTF-8 bytes) that starts at text[at], for a message.
std::string LetterAt(std::string_view text, std::size_t at) {
    std::size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80 && end - at < 4) ++end;
    return std::string(text.substr(at, end - at));
}

// A run of three to five quotes closes a multi-line text: up to two of
// them are the text's own.
std::size_t ExtraQuotes(std::string_view rest, char quote) {
    std::size_t run = 3;
    while (run < 5 && run < rest.size() && rest[run] == quote) ++run;
    return run - 3;
}

}  // namespace

int FindNonAsciiOutsideComments(std::string_view toml, std::string &error) {
    // The quoted texts are followed only so that a '#' in one starts no
    // comment; where the parser reads quotes otherwise (after a bare value),
    // it stops at its first error, before a letter here could reach it.
    enum class In { Value, Comment, Basic, Literal, MultiBasic, MultiLiteral } in = In::Value;
    int line = 1;
    for (std::size_t at = 0; at < toml.size(); ++at) {
        char c = toml[at];
        if (c == '\n') {
            ++line;
            // A one-line text or a comment ends here; an unclosed text is the parser's to report.
            if (in != In::MultiBasic && in != In::MultiLiteral) in = In::Value;
            continue;
        }
        if (!IsAscii(c) && in != In::Comment) {
            error = "'" + LetterAt(toml, at) + "' outside a comment (the values here are ASCII)";
            return line;
        }
        std::string_view rest = toml.substr(at);
        switch (in) {
        case In::Value:
            if (c == '#') in = In::Comment;
            else if (rest.starts_with("\"\"\"")) in = In::MultiBasic, at += 2;
            else if (rest.starts_with("'''")) in = In::MultiLiteral, at += 2;
            else if (c == '"') in = In::Basic;
            else if (c == '\'') in = In::Literal;
            break;
        case In::Comment:
            break;
        case In::Basic:
        case In::MultiBasic:
            // An escaped quote or backslash closes nothing; a line end stays one.
            if (c == '\\' && at + 1 < toml.size() && toml[at + 1] != '\n' && IsAscii(toml[at + 1])) ++at;
            else if (in == In::Basic && c == '"') in = In::Value;
            else if (rest.starts_with("\"\"\"")) in = In::Value, at += 2 + ExtraQuotes(rest, '"');
            break;
        case In::Literal:
            if (c == '\'') in = In::Value;
            break;
        case In::MultiLiteral:
            if (rest.starts_with("'''")) in = In::Value, at += 2 + ExtraQuotes(rest, '\'');
            break;
        }
    }
    return 0;
}
