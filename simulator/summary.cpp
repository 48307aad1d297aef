#include "simulator/summary.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hostapi/host_services.h"
#include "simulator/trace.h"

namespace {

// The records named in the summary: the first ones; the rest are counted.
constexpr std::size_t RecordsNamed = 10;
// The plug-in's count as its stop message gives it.
constexpr const char PluginCountText[] = "Wysłano opisów: ";

struct CommandSummary {
    int32_t command = 0, toSend = 0, count = 0, records = 0;
    std::string stop, end, latest;
    LinkState link{};
    int32_t letPass = 0;
    std::vector<std::string> letPassNamed;
    std::string pending;  // the record answered other than ACK latest, named
    long pluginCount = -1;  // from the plug-in's message; -1 when it showed none
    bool ran = true;
};

std::vector<CommandSummary> Commands;

std::string Label(const char *label) {
    std::string text = std::string("  ") + label + ":";
    return text + std::string(text.size() < 26 ? 26 - text.size() : 1, ' ');
}

void ShowOne(const CommandSummary &c) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(c.command));
    if (!c.ran) {
        OutAlways("summary of command %s: not run, the run was interrupted\n", hex);
        return;
    }
    if (c.command != SendGoodsCommand) {
        OutAlways("summary of command %s: %s, no transfer\n", hex, c.end.c_str());
        return;
    }
    OutAlways("summary of command %s: %d records to send (count %d, %d records in the table)\n", hex,
              static_cast<int>(c.toSend), static_cast<int>(c.count), static_cast<int>(c.records));
    const LinkState &link = c.link;
    OutAlways("%s%d\n", Label("went through with ACK").c_str(), static_cast<int>(link.acknowledged));
    std::string named;
    for (const std::string &record : c.letPassNamed) named += (named.empty() ? ": " : ", ") + record;
    if (c.letPass > static_cast<int32_t>(c.letPassNamed.size()))
        named += " and " + std::to_string(c.letPass - static_cast<int32_t>(c.letPassNamed.size())) + " more";
    OutAlways("%s%d%s\n", Label("went on after NAK").c_str(), static_cast<int>(c.letPass), named.c_str());
    if (c.stop.empty())
        OutAlways("%sno, %s\n", Label("stopped").c_str(), c.end.c_str());
    else
        OutAlways("%s%s\n", Label("stopped").c_str(), c.stop.c_str());
    int32_t neverSent = c.toSend > link.linesSent ? c.toSend - link.linesSent : 0;
    std::string which = neverSent == 0 ? ""
                      : neverSent == 1 ? ": record " + std::to_string(c.toSend)
                                       : ": records " + std::to_string(link.linesSent + 1) + " to " +
                                             std::to_string(c.toSend);
    OutAlways("%s%d%s\n", Label("never sent").c_str(), static_cast<int>(neverSent), which.c_str());
    if (link.strayBytes > 0) {
        std::string atClose = link.strayBytesAtClose == 0
                                  ? ""
                                  : ", " + std::to_string(link.strayBytesAtClose) +
                                        " of them after the last line's answer, as the link closed";
        OutAlways("%s%lld%s (no ACK can be told to answer its line)\n", Label("stray bytes dropped").c_str(),
                  static_cast<long long>(link.strayBytes), atClose.c_str());
    }
    if (c.pluginCount < 0) return;
    // The plug-in counts the records acknowledged and those let pass.
    int32_t counted = link.acknowledged + c.letPass;
    int32_t uncounted = link.linesSent - counted;
    std::string relation = "\"" + std::string(PluginCountText) + std::to_string(c.pluginCount) + "\"";
    if (c.pluginCount == counted) {
        relation += " = " + std::to_string(link.acknowledged) + " with ACK + " + std::to_string(c.letPass) +
                    " let pass after NAK";
        // The plug-in tells its count only when a transfer breaks off: at
        // the latest line, which got no answer or whose send failed.
        if (uncounted == 1) relation += "; " + c.latest + ", where it stopped, is not counted";
        else if (uncounted > 1) relation += "; " + std::to_string(uncounted) + " records sent are not counted";
    } else {
        relation += " does not agree with " + std::to_string(link.acknowledged) + " with ACK + " +
                    std::to_string(c.letPass) + " let pass after NAK = " + std::to_string(counted);
    }
    OutAlways("%s%s\n", Label("the plug-in's count").c_str(), relation.c_str());
}

}  // namespace

void SummaryCommandStart(int32_t command, int32_t count, int32_t records) {
    CommandSummary summary;
    summary.command = command;
    summary.count = count;
    summary.records = records;
    summary.toSend = count < 0 ? 0 : count < records ? count : records;
    Commands.push_back(summary);
}

void SummaryCommandNotRun(int32_t command) {
    CommandSummary summary;
    summary.command = command;
    summary.ran = false;
    Commands.push_back(summary);
}

void SummaryOtherAnswer(unsigned char byte, const std::string &record) {
    if (Commands.empty()) return;
    // Another byte than NAK is named inside the record's brackets.
    char answer[32];
    std::snprintf(answer, sizeof answer, "answered 0x%02X", byte);
    std::string named = record;
    if (byte != LineNak) named = named.back() == ')' ? named.insert(named.size() - 1, std::string(", ") + answer)
                                                   : named + " " + answer;
    Commands.back().pending = named;
}

void SummaryContinueAnswered(int16_t answer) {
    if (Commands.empty()) return;
    CommandSummary &c = Commands.back();
    if (answer == HostAnswerYes) {
        ++c.letPass;
        if (c.letPassNamed.size() < RecordsNamed) c.letPassNamed.push_back(c.pending);
    }
    c.pending.clear();
}

void SummaryMessage(const std::string &text) {
    std::size_t at = text.find(PluginCountText);
    if (Commands.empty() || at == std::string::npos) return;
    Commands.back().pluginCount = std::strtol(text.c_str() + at + sizeof PluginCountText - 1, nullptr, 10);
}

void SummaryCommandEnd(const LinkState &link, const std::string &stop, const std::string &end,
                       const std::string &latest) {
    if (Commands.empty()) return;
    CommandSummary &c = Commands.back();
    c.link = link;
    c.stop = stop;
    c.end = end;
    c.latest = latest;
}

void ShowSummary() {
    for (const CommandSummary &c : Commands) ShowOne(c);
}
