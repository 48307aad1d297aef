// The install guides quote the boxes' texts (docs/install.*.md, section 5):
// each quote must be a text that tarvik-sim shows when the plug-in brings
// that box up, so that a guide never tells a field engineer to look for
// words the plug-in does not show. The few boxes that tarvik-sim cannot
// bring up are listed, and their quotes are looked for in the shipped DLL's
// bytes, in the host's code page, instead.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "processes.h"
#include "scenario_run.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;

// Runs of blanks and line ends as one blank; the host's value markers, which
// the trace shows as \x01 and \x02 and a box does not show, dropped.
std::string Flattened(const std::string &text) {
    std::string markersGone = std::regex_replace(text, std::regex(R"(\\x0[12])"), "");
    return std::regex_replace(markersGone, std::regex(R"(\s+)"), " ");
}

// The quotes of a guide's section 5, flattened: „…” in Polish, "…" in English.
std::vector<std::string> QuotedBoxTexts(const fs::path &guide, const std::string &open, const std::string &close) {
    std::string text = ReadFile(guide);
    std::size_t begin = text.find("\n## 5. "), end = text.find("\n## 6. ");
    if (begin == std::string::npos || end == std::string::npos) return {};
    std::string section = Flattened(text.substr(begin, end - begin));
    std::vector<std::string> quotes;
    for (std::size_t at = section.find(open); at != std::string::npos; at = section.find(open, at)) {
        std::size_t from = at + open.size(), to = section.find(close, from);
        if (to == std::string::npos) break;
        quotes.push_back(section.substr(from, to - from));
        at = to + close.size();
    }
    return quotes;
}

// Whether text holds the quote, whose "…" stands for any part that varies.
bool Holds(const std::string &text, const std::string &quote) {
    std::size_t at = 0, from = 0;
    const std::string ellipsis = "…";
    while (true) {
        std::size_t cut = quote.find(ellipsis, from);
        std::string piece = quote.substr(from, cut == std::string::npos ? std::string::npos : cut - from);
        at = text.find(piece, at);
        if (at == std::string::npos) return false;
        at += piece.size();
        if (cut == std::string::npos) return true;
        from = cut + ellipsis.size();
    }
}

// The Polish letters in the host's code page (Mazovia), as the DLL stores its texts.
std::string InHostCodePage(const std::string &utf8) {
    static const std::map<std::string, char> Letters = {
        {"ą", '\x86'}, {"ć", '\x8D'}, {"ę", '\x91'}, {"ł", '\x92'}, {"ń", '\xA4'}, {"ó", '\xA2'},
        {"ś", '\x9E'}, {"ź", '\xA6'}, {"ż", '\xA7'}, {"Ą", '\x8F'}, {"Ć", '\x95'}, {"Ę", '\x90'},
        {"Ł", '\x9C'}, {"Ń", '\xA5'}, {"Ó", '\xA3'}, {"Ś", '\x98'}, {"Ź", '\xA0'}, {"Ż", '\xA1'}};
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            out += utf8[i++];
            continue;
        }
        auto letter = Letters.find(utf8.substr(i, 2));
        if (letter == Letters.end()) return {};
        out += letter->second;
        i += 2;
    }
    return out;
}

// What tarvik-sim shows of every box of section 5 it can bring up: the
// example and its variants, each changing scenario.toml, the device's
// answers or the simulated host.
std::string EveryBoxShown() {
    struct Run {
        const char *toml;  // scenario.toml's lines in place of the example's
        const char *deviceScript;
        const char *host;
    };
    const std::vector<Run> runs = {
        {"", "", "full"},                                                           // the notice, the send question
        {"[questions]\nanswers = [\"yes\", \"no\"]\n", "nak", "full"},             // the continue question
        {"[device]\ntime_unit_ms = 10\n", "ack,silent", "full"},                   // the stop after silence
        {"[host]\ntable_version = 621\n", "", "full"},                             // STOP!, then the refusal
        {"[host]\ncapabilities = 0\n", "", "full"},                                // a host too old
        {"[questions]\nanswers = [\"yes\"]\nthen = \"other\"\n", "", "unsized"},  // the host's box, ignored
        {"[questions]\nanswers = [\"yes\"]\n", "", "no52028"},                     // the system's box, ignored
    };
    std::string shown;
    for (const Run &r : runs) {
        ScenarioRun run;
        if (*r.toml != '\0') WriteFile(run.scenario / "scenario.toml", r.toml);
        DeviceSim device(run.folder.path, r.deviceScript);
        Finished sim = RunProgram(
            TarvikSim({run.scenario.string(), "--port", std::to_string(device.port)}, "wineprefix", r.host));
        device.Stop();
        EXPECT_THAT(sim.out, testing::HasSubstr("\nresult: ")) << r.toml << r.host << sim.err;
        shown += sim.out + "\n";
    }
    return Flattened(shown);
}

// The quotes of boxes that tarvik-sim cannot bring up: a send that fails
// (its socket and serial roads fail a send only with the link gone, which
// the receive meets first) and the plug-in's own box for a system function
// found nowhere (Wine has them all; scripts/pictures.sh shows it).
const std::set<std::string> NotBroughtUpBySimulator = {"Nie udało się wysłać wiersza.", "Blad wtyczki",
                                                       "Nie znaleziono"};

TEST(Guide, EveryBoxTextItQuotesIsOneThePlugInShows) {
    const fs::path docs = fs::path(SOURCE_DIR) / "docs";
    const std::vector<std::pair<fs::path, std::vector<std::string>>> guides = {
        {docs / "install.pl.md", QuotedBoxTexts(docs / "install.pl.md", "„", "”")},
        {docs / "install.en.md", QuotedBoxTexts(docs / "install.en.md", "\"", "\"")},
    };
    for (const auto &[guide, quotes] : guides) ASSERT_FALSE(quotes.empty()) << guide << " quotes no box in section 5";
    std::string shown = EveryBoxShown();
    std::string dll = ReadFile(fs::path(WINDOWS_BUILD) / "bin" / "kvx_manager.dll");

    for (const auto &[guide, quotes] : guides) {
        for (const std::string &quote : quotes) {
            if (NotBroughtUpBySimulator.count(quote) != 0) {
                std::string stored = InHostCodePage(quote);
                EXPECT_TRUE(!stored.empty() && dll.find(stored) != std::string::npos)
                    << guide.filename() << " quotes \"" << quote << "\", which the plug-in does not hold";
            } else {
                EXPECT_TRUE(Holds(shown, quote))
                    << guide.filename() << " quotes \"" << quote << "\", which no box of tarvik-sim shows";
            }
        }
    }
}

}  // namespace
}  // namespace simtest
