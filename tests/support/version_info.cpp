#include "support/version_info.h"

#include <cstring>
#include <cwchar>

namespace {

// One node of the tree: wLength, wValueLength, wType, its key (UTF-16, NUL),
// its value and its children, each aligned to four bytes from the start.
struct Node {
    std::wstring key;
    uint16_t valueLength;  // bytes for a binary value, characters for a text
    uint16_t type;         // 0 binary, 1 text
    std::size_t value;     // offset of the value
    std::size_t children;  // offset of the first child
    std::size_t end;
};

std::size_t Aligned(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

std::optional<Node> NodeAt(const std::vector<unsigned char> &bytes, std::size_t at, std::size_t limit) {
    uint16_t header[3];
    if (at + sizeof header > limit) return std::nullopt;
    std::memcpy(header, bytes.data() + at, sizeof header);
    Node node{{}, header[1], header[2], 0, 0, at + header[0]};
    if (header[0] < sizeof header || node.end > limit) return std::nullopt;
    std::size_t key = at + sizeof header;
    for (;; key += 2) {
        if (key + 2 > node.end) return std::nullopt;
        wchar_t c = static_cast<wchar_t>(bytes[key] | bytes[key + 1] << 8);
        if (c == 0) break;
        node.key += c;
    }
    node.value = Aligned(key + 2);
    std::size_t valueBytes = node.type == 1 ? std::size_t{node.valueLength} * 2 : node.valueLength;
    if (node.value + valueBytes > node.end && valueBytes > 0) return std::nullopt;
    node.children = Aligned(node.value + valueBytes);
    return node;
}

template <typename Visit>
bool EachChild(const std::vector<unsigned char> &bytes, const Node &parent, Visit visit) {
    for (std::size_t at = parent.children; at < parent.end;) {
        std::optional<Node> child = NodeAt(bytes, at, parent.end);
        if (!child || child->end <= at) return false;
        if (!visit(*child)) return false;
        at = Aligned(child->end);
    }
    return true;
}

std::wstring TextValue(const std::vector<unsigned char> &bytes, const Node &node) {
    std::wstring text;
    for (std::size_t i = 0; i < node.valueLength; ++i) {
        wchar_t c = static_cast<wchar_t>(bytes[node.value + 2 * i] | bytes[node.value + 2 * i + 1] << 8);
        if (c == 0) break;
        text += c;
    }
    return text;
}

}  // namespace

std::string Utf8Of(const std::wstring &text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::optional<VersionInfo> ReadVersionInfo(const std::vector<unsigned char> &bytes) {
    std::optional<Node> root = NodeAt(bytes, 0, bytes.size());
    if (!root || root->key != L"VS_VERSION_INFO" || root->valueLength != sizeof(VS_FIXEDFILEINFO)) return std::nullopt;
    VersionInfo info{};
    std::memcpy(&info.fixed, bytes.data() + root->value, sizeof info.fixed);
    bool wellFormed = EachChild(bytes, *root, [&](const Node &block) {
        if (block.key == L"StringFileInfo")
            return EachChild(bytes, block, [&](const Node &table) {
                auto &values = info.strings[Utf8Of(table.key)];
                return EachChild(bytes, table, [&](const Node &value) {
                    values[Utf8Of(value.key)] = Utf8Of(TextValue(bytes, value));
                    return value.type == 1;
                });
            });
        if (block.key == L"VarFileInfo")
            return EachChild(bytes, block, [&](const Node &var) {
                for (std::size_t i = 0; i + 4 <= var.valueLength; i += 4) {
                    uint32_t translation;
                    std::memcpy(&translation, bytes.data() + var.value + i, sizeof translation);
                    info.translations.push_back(translation);
                }
                return var.key == L"Translation" && var.type == 0;
            });
        return false;
    });
    if (!wellFormed) return std::nullopt;
    return info;
}
