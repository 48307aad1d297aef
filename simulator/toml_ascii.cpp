#include "simulator/toml_ascii.h"

namespace {

bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// The character (its UTF-8 bytes) that starts at text[at], for a message.
std::string CharacterAt(std::string_view text, std::size_t at) {
    std::size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80 && end - at < 4) ++end;
    return std::string(text.substr(at, end - at));
}

}  // namespace

int FindUnsafeNonAscii(std::string_view toml, std::string &error) {
    enum class In { Value, Comment, Basic, Literal, MultiBasic, MultiLiteral } in = In::Value;
    int line = 1;
    for (std::size_t at = 0; at < toml.size(); ++at) {
        char c = toml[at];
        if (c == '\n') {
            ++line;
            // A single-line text or a comment ends here; an unclosed text is the parser's to report.
            if (in != In::MultiBasic && in != In::MultiLiteral) in = In::Value;
            continue;
        }
        std::string_view rest = toml.substr(at);
        switch (in) {
        case In::Value:
            if (!IsAscii(c)) {
                error = "'" + CharacterAt(toml, at) + "' outside quoted texts and comments";
                return line;
            }
            if (c == '#') {
                in = In::Comment;
                break;
            }
            // A quote straight after a bare value opens no text: the parser
            // reads on through it, to the value's end, asking of each character.
            if (at > 0 && std::string_view(" \t\n=[{,.").find(toml[at - 1]) == std::string_view::npos) break;
            if (rest.starts_with("\"\"\"")) in = In::MultiBasic, at += 2;
            else if (rest.starts_with("'''")) in = In::MultiLiteral, at += 2;
            else if (c == '"') in = In::Basic;
            else if (c == '\'') in = In::Literal;
            break;
        case In::Comment:
            break;
        case In::Basic:
            if (c == '\\' && at + 1 < toml.size() && toml[at + 1] != '\n') ++at;  // an escaped quote does not close the text
            else if (c == '"') in = In::Value;
            break;
        case In::Literal:
            if (c == '\'') in = In::Value;
            break;
        case In::MultiBasic:
        case In::MultiLiteral: {
            const char quote = in == In::MultiBasic ? '"' : '\'';
            if (in == In::MultiBasic && !IsAscii(c)) {
                error = "'" + CharacterAt(toml, at) + "' in a multi-line \"\"\" text (no key here takes one)";
                return line;
            }
            if (in == In::MultiBasic && c == '\\' && at + 1 < toml.size() && toml[at + 1] != '\n' &&
                IsAscii(toml[at + 1])) {
                ++at;  // an escaped quote does not close the text
            } else if (c == quote && rest.starts_with(std::string(3, quote))) {
                // Up to two more quotes before the closing three are the text's own.
                std::size_t run = 3;
                while (run < 5 && run < rest.size() && rest[run] == quote) ++run;
                at += run - 1;
                in = In::Value;
            }
            break;
        }
        }
    }
    return 0;
}
