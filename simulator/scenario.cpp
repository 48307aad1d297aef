#include "simulator/scenario.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <set>

#include "simhost/link_speed.h"
#include "simulator/text.h"
#include "simulator/toml_ascii.h"

namespace fs = std::filesystem;

namespace {

int LineOf(const toml::node &node) { return static_cast<int>(node.source().begin.line); }

// The scenario.toml reader: every key is known, every value of its type.
struct TomlReader {
    fs::path file;

    const toml::table *Table(const toml::table &root, const char *name, std::set<std::string> keys) {
        const toml::node *node = root.get(name);
        if (node == nullptr) return nullptr;
        const toml::table *table = node->as_table();
        if (table == nullptr) Fail(file, LineOf(*node), std::string("[") + name + "] must be a table");
        for (auto &&[key, value] : *table)
            if (!keys.count(std::string(key.str())))
                Fail(file, LineOf(value), "unknown key '" + Excerpt(key.str()) + "' in [" + name + "]");
        return table;
    }

    template <typename T>
    bool Integer(const toml::table *table, const char *key, T &into, int64_t low, int64_t high) {
        const toml::node *node = table ? table->get(key) : nullptr;
        if (node == nullptr) return false;
        Integer(*node, key, into, low, high);
        return true;
    }

    template <typename T> void Integer(const toml::node &node, const char *key, T &into, int64_t low, int64_t high) {
        const auto *value = node.as_integer();
        if (value == nullptr) Fail(file, LineOf(node), std::string(key) + " must be a whole number");
        int64_t n = value->get();
        if (n < low || n > high)
            Fail(file, LineOf(node), std::string(key) + " is " + std::to_string(n) + ", outside " +
                                         std::to_string(low) + ".." + std::to_string(high));
        into = static_cast<T>(n);
    }

    void Text(const toml::table *table, const char *key, std::string &into) {
        const toml::node *node = table ? table->get(key) : nullptr;
        if (node == nullptr) return;
        if (!node->is_string()) Fail(file, LineOf(*node), std::string(key) + " must be a text in quotes");
        into = node->as_string()->get();
    }

    int16_t Answer(const toml::node &node, const char *key) {
        if (node.is_integer()) {
            int16_t answer;
            Integer(node, key, answer, -32768, 65535);
            return answer;
        }
        std::optional<int16_t> answer;
        if (node.is_string()) answer = ParseAnswer(node.as_string()->get());
        if (!answer) Fail(file, LineOf(node), std::string(key) + ": each answer is \"yes\", \"no\", \"other\" or a number");
        return *answer;
    }
};

void ReadScenarioToml(Scenario &scenario) {
    TomlReader reader{scenario.folder / "scenario.toml"};
    // Read through TextFile for its checks and its line ends, which TOML
    // itself would not all take; the lines keep their numbers.
    std::string content, line;
    for (TextFile file(reader.file, LargestHeldFile); file.Next(line);) content += line + "\n";
    std::string unsafe;
    if (int at = FindNonAsciiOutsideComments(content, unsafe)) Fail(reader.file, at, unsafe);
    toml::table root;
    try {
        root = toml::parse(content, Shown(reader.file));
    } catch (const toml::parse_error &error) {
        Fail(reader.file, static_cast<int>(error.source().begin.line), std::string(error.description()));
    }
    for (auto &&[key, value] : root) {
        static const std::set<std::string> Tables{"host", "device", "questions"};
        if (!Tables.count(std::string(key.str())))
            Fail(reader.file, LineOf(value), "unknown table or key '" + Excerpt(key.str()) + "'");
    }

    const toml::table *host = reader.Table(
        root, "host", {"capabilities", "build_date", "table_version", "register", "context", "commands", "count"});
    reader.Integer(host, "capabilities", scenario.capabilities, INT32_MIN, INT32_MAX);
    reader.Text(host, "build_date", scenario.buildDate);
    if (scenario.buildDate.size() >= 16)
        Fail(reader.file, LineOf(*host->get("build_date")), "build_date is longer than \"Mon DD YYYY\"");
    reader.Integer(host, "table_version", scenario.tableVersion, INT16_MIN, INT16_MAX);
    reader.Integer(host, "register", scenario.registerNumber, INT16_MIN, INT16_MAX);
    reader.Integer(host, "context", scenario.context, INT16_MIN, INT16_MAX);
    int32_t count;
    if (reader.Integer(host, "count", count, INT32_MIN, INT32_MAX)) scenario.count = count;
    if (const toml::node *commands = host ? host->get("commands") : nullptr) {
        const toml::array *list = commands->as_array();
        if (list == nullptr) Fail(reader.file, LineOf(*commands), "commands must be a list, e.g. [0x3F00]");
        scenario.commands.clear();
        for (const toml::node &command : *list)
            reader.Integer(command, "commands", scenario.commands.emplace_back(), INT32_MIN, INT32_MAX);
    }

    const toml::table *device =
        reader.Table(root, "device", {"link", "framing", "address", "port", "time_unit_ms"});
    std::string link = "socket";
    reader.Text(device, "link", link);
    if (link != "socket" && link != "serial")
        Fail(reader.file, LineOf(*device->get("link")),
             "link '" + Excerpt(link) + "' is neither \"socket\" (loopback TCP) nor \"serial\" (the COM port in Param)");
    scenario.link = link == "serial" ? LinkRoad::Serial : LinkRoad::Socket;
    std::string framing = "8N1";
    reader.Text(device, "framing", framing);
    std::optional<LineFraming> parsed = ParseFraming(framing);
    if (!parsed)
        Fail(reader.file, LineOf(*device->get("framing")),
             "framing '" + Excerpt(framing) + "' is not data bits 5 to 8, parity N, E, O, M or S, stop bits 1, 1.5 or 2 "
             "(e.g. \"8N1\")");
    scenario.framing = *parsed;
    reader.Text(device, "address", scenario.address);
    if (!IsLoopback(scenario.address))
        Fail(reader.file, LineOf(*device->get("address")),
             "address '" + Excerpt(scenario.address) + "' is not on loopback (127.x.x.x or localhost)");
    reader.Integer(device, "port", scenario.port, 0, 65535);
    reader.Integer(device, "time_unit_ms", scenario.timeUnitMs, 1, 60000);

    const toml::table *questions = reader.Table(root, "questions", {"answers", "then"});
    if (const toml::node *answers = questions ? questions->get("answers") : nullptr) {
        const toml::array *list = answers->as_array();
        if (list == nullptr) Fail(reader.file, LineOf(*answers), "answers must be a list, e.g. [\"yes\", \"no\"]");
        for (const toml::node &answer : *list) scenario.answers.push_back(reader.Answer(answer, "answers"));
    }
    if (const toml::node *then = questions ? questions->get("then") : nullptr)
        scenario.answerThen = reader.Answer(*then, "then");
}

}  // namespace

std::optional<LineFraming> ParseFraming(const std::string &text) {
    if (text.size() < 3 || text[0] < '5' || text[0] > '8' || std::string("NEOMS").find(text[1]) == std::string::npos)
        return std::nullopt;
    std::string stop = text.substr(2);
    if (stop != "1" && stop != "1.5" && stop != "2") return std::nullopt;
    return LineFraming{text[0] - '0', text[1], stop};
}

namespace {

std::string Trim(const std::string &text) {
    std::size_t begin = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// Param's field 2, which the simulated host reads as the serial line's
// speed (simhost/link_speed.h): a number written there that the reading
// cannot give back is refused. Other texts the store reads as it does.
void CheckSpeed(const fs::path &file, int line, const std::string &field) {
    int64_t written = 0;
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), written);
    if (field.empty() || end != field.data() + field.size()) return;
    if (error == std::errc() && SpeedIsReadAsWritten(written)) return;
    std::string read;
    if (error == std::errc()) {
        int32_t speed = SpeedOfField(static_cast<int16_t>(written));
        read = ", which the simulated host reads as " + (speed != 0 ? std::to_string(speed) + " baud" : "no speed");
    }
    std::string speeds;
    for (int32_t speed : SpeedsAbove16Bits) speeds += ", " + std::to_string(speed);
    Fail(file, line, std::string(ParamKey) + " field " + std::to_string(SpeedParamField) + " is " + Excerpt(field) + read + " (it reads the speed from the field's 16 bits: " +
                         "1 to 65535" + speeds + " baud)");
}

// settings.ini: the host's settings store, entry by entry.
//     ; a comment          [Section]          Key=text
// The text after '=' is the entry as the host stores it, blanks around it
// dropped. Known entries only: Notice and Param (host_records.h).
void ReadSettings(Scenario &scenario) {
    fs::path file = scenario.folder / "settings.ini";
    TextFile in(file, LargestHeldFile);
    std::string line, section;
    std::set<std::pair<std::string, std::string>> seen;
    while (in.Next(line)) {
        int number = in.line;
        std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') continue;
        if (trimmed[0] == '[') {
            if (trimmed.back() != ']') Fail(file, number, "a section line is [Name]");
            section = Trim(trimmed.substr(1, trimmed.size() - 2));
            constexpr std::size_t prefix = sizeof ParamSectionPrefix - 1;
            bool known = section == NoticeSection;
            if (section.size() > prefix && section.rfind(ParamSectionPrefix, 0) == 0) {
                char *end;
                long n = std::strtol(section.c_str() + prefix, &end, 10);
                known = *end == '\0' && n >= INT16_MIN && n <= INT16_MAX && std::to_string(n) == section.substr(prefix);
            }
            if (!known)
                Fail(file, number, "unknown section [" + Excerpt(section) + "] (" + NoticeSection + " or " +
                                       ParamSectionPrefix + "<register number>)");
            continue;
        }
        std::size_t equals = trimmed.find('=');
        if (equals == std::string::npos) Fail(file, number, "expected Key=text, [Section] or a ; comment");
        if (section.empty()) Fail(file, number, "an entry before any [Section]");
        std::string key = Trim(trimmed.substr(0, equals));
        std::string expected = section == NoticeSection ? NoticeKey : ParamKey;
        if (key != expected)
            Fail(file, number, "unknown key '" + Excerpt(key) + "' in [" + section + "] (" + expected + ")");
        if (!seen.insert({section, key}).second) Fail(file, number, section + "/" + key + " is given twice");

        SettingEntry entry{section, key, {}};
        std::string error;
        if (!Utf8ToMazovia(Trim(trimmed.substr(equals + 1)), entry.text, error)) Fail(file, number, error);
        if (key == ParamKey) {
            std::size_t at = 0;
            for (int field = 1; at <= entry.text.size(); ++field) {
                std::size_t end = std::min(entry.text.find(',', at), entry.text.size());
                for (const ParamText &text : ParamTexts)
                    if (text.field == field && end - at > text.room)
                        Fail(file, number, ParamKey + (" field " + std::to_string(field)) + " is " + std::to_string(end - at) +
                                               " characters, the entry holds at most " + std::to_string(text.room));
                if (field == SpeedParamField) CheckSpeed(file, number, Trim(entry.text.substr(at, end - at)));
                at = end + 1;
            }
        }
        scenario.settings.push_back(std::move(entry));
    }
}

// The simulator's remarks on the register's link entry: the plug-in reads
// it without a check, and a missing or short one gives it zeros; of a
// longer one it reads the first fields.
void RemarkOnParam(Scenario &scenario) {
    std::string section = ParamSectionPrefix + std::to_string(scenario.registerNumber);
    auto entry = std::find_if(scenario.settings.begin(), scenario.settings.end(), [&](const SettingEntry &e) {
        return e.section == section && e.key == ParamKey;
    });
    std::string ignored = " (the plug-in does not check: it reads zeros and empty texts for what is missing)";
    if (entry == scenario.settings.end()) {
        scenario.remarks.push_back("settings.ini has no [" + section + "] Param, the link entry of register " +
                                   std::to_string(scenario.registerNumber) + ignored);
        return;
    }
    int fields = static_cast<int>(std::count(entry->text.begin(), entry->text.end(), ',')) + 1;
    if (entry->text.empty())
        scenario.remarks.push_back("[" + section + "] Param is empty" + ignored);
    else if (fields < ParamFields)
        scenario.remarks.push_back("[" + section + "] Param has " + std::to_string(fields) + " of its " +
                                   std::to_string(ParamFields) + " fields" + ignored);
    else if (fields > ParamFields)
        scenario.remarks.push_back("[" + section + "] Param has " + std::to_string(fields) + " fields, more than its " +
                                   std::to_string(ParamFields) + " (the plug-in does not check: it reads the first " +
                                   std::to_string(ParamFields) + ", and nothing of the rest)");
}

// The Windows device a name stands for in any folder, as Windows (and Wine)
// reads a path's last name: CON, PRN, AUX, NUL, COM1 to COM9 or LPT1 to
// LPT9, in any case, before an extension and the blanks before it; "" for a
// name that is none.
std::string WindowsDeviceNamed(const std::string &name) {
    std::string base = name.substr(0, name.find_first_of(".:"));
    base.erase(base.find_last_not_of(' ') + 1);
    for (char &c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return base;
    bool numbered = base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) && base[3] >= '1' &&
                    base[3] <= '9';
    return numbered ? base : "";
}

}  // namespace

std::optional<int16_t> ParseAnswer(const std::string &word) {
    std::string lower;
    for (char c : Trim(word)) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const AnswerWord &word : AnswerWords)
        if (lower == word.word) return word.answer;
    if (lower.empty()) return std::nullopt;
    char *end;
    long n = std::strtol(lower.c_str(), &end, 0);
    if (*end != '\0' || n < INT16_MIN || n > UINT16_MAX) return std::nullopt;
    return static_cast<int16_t>(n);
}

bool IsLoopback(const std::string &address) {
    if (address == "localhost") return true;
    int parts = 0;
    unsigned first = 0;
    for (std::size_t at = 0; at <= address.size(); ++parts) {
        std::size_t end = std::min(address.find('.', at), address.size());
        std::string part = address.substr(at, end - at);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0') ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoul(part) > 255)
            return false;
        if (parts == 0) first = std::stoul(part);
        at = end + 1;
    }
    return parts == 4 && first == 127;
}

Scenario LoadScenario(const fs::path &folder) {
    Scenario scenario;
    scenario.folder = folder;
    // Windows gives the device for such a name, and the folder is never seen.
    std::string device = WindowsDeviceNamed(Shown(folder.filename().empty() ? folder.parent_path().filename()
                                                                            : folder.filename()));
    if (!device.empty())
        Fail(folder, 0, "is named as the Windows device " + device +
                            ", which Windows opens for that name in any folder: give the scenario folder another name");
    std::error_code error;
    fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status)) Fail(folder, 0, "no such scenario folder");
    if (!fs::is_directory(status))
        Fail(folder, 0, "is not a folder (a scenario is a folder of scenario.toml, settings.ini and records.csv)");
    ReadScenarioToml(scenario);
    ReadSettings(scenario);
    scenario.recordsFile = folder / "records.csv";
    scenario.records = CheckRecords(scenario.recordsFile);
    RemarkOnParam(scenario);
    if (scenario.count && *scenario.count < 0)
        scenario.remarks.push_back("[host] count is " + std::to_string(*scenario.count) +
                                   ", below 0: a transfer opens the link and sends no record (the plug-in does not "
                                   "check)");
    return scenario;
}
