// What the transfer costs per record: SendGoodsHandler of the built plug-in
// sending the register's records through the simulated host to a device that
// answers at once, against the same host services called by a bare loop, and
// against a loop that only frames and sends the lines.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "benchmarks.h"
#include "device/send_goods_handler.h"
#include "measure.h"
#include "simhost/simhost.h"

namespace {

constexpr int16_t Context = 1;
constexpr int32_t ReceiveTimeout = 90;
constexpr int SmallRun = 1000, LargeRun = 100000;
constexpr int TransferRounds = 21;
constexpr int ChunksPerRound = 5;
// A chunk of the short transfer is the fastest of a few runs, since one
// interruption spoils it; the long one takes some in every run anyway.
constexpr int RunsPerChunk(int count) { return count == SmallRun ? 5 : 1; }

// The device: opens, takes every line and answers ACK, all at once.
bool InstantOpen(void *, const unsigned char *) { return true; }
bool InstantSend(void *, const char *, int32_t) { return true; }
int32_t InstantReceive(void *, int32_t) { return LineAck; }
void InstantClose(void *) {}
const SimDevice InstantDevice = {nullptr, InstantOpen, InstantSend, InstantReceive, InstantClose};

std::vector<std::string> Descriptions, Texts;
std::vector<std::string> SentByPlugin;  // each record's line as the plug-in sent it
HMODULE Plugin;
double MicrosecondTicks;
bool Failed;

// The host's services that the floors call, straight from its module.
HostService52278 *StartCursor;
HostService52279 *NextRecord;
HostService52281 *EndCursor;
HostService52133 *TreatDescription;
HostService52363 *AboutToSend;
HostService52355 *OpenLink;
HostService52356 *CloseLink;
HostService52357 *Receive;
HostService52359 *Send;

template <typename F> F *HostFunction(int ordinal) {
    return reinterpret_cast<F *>(reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("TARVIK"), MAKEINTRESOURCEA(ordinal))));
}

void MakeRecords() {
    char description[64], text[64];
    for (int i = 0; i < LargeRun; ++i) {
        std::snprintf(description, sizeof description, "Towar nr %06d op. 0.5 kg", i);
        std::snprintf(text, sizeof text, "KOD%08d", i * 7);
        Descriptions.emplace_back(description);
        Texts.emplace_back(text);
    }
}

// The host prepared with count records and the plug-in attached to it anew.
void PrepareHost(int count) {
    EntryOf(Plugin)(nullptr, nullptr);
    ResetQuietHost();
    HoldRecords(count);
    char title[64];
    if (EntryOf(Plugin)(SimHostQuery, title) != 0) Failed = true;
}

// How many records the host holds and the loops below send. The host is
// prepared anew when that changes: it holds no more records than are sent,
// since its cursor's start looks at every record it holds.
int LoopRecords;
void SendRecords(int count) {
    if (LoopRecords != count) PrepareHost(count);
    LoopRecords = count;
}

void RunPlugin() { SendGoodsToTable(); }

// Copies a text up to its NUL and answers where the copy ends: one pass
// over its bytes, as any framing of a NUL-terminated text must make.
char *CopyText(char *to, const char *from) {
    while ((*to = *from++) != '\0') ++to;
    return to;
}

int32_t Frame(char *line, const char *description, const char *text) {
    char *at = line;
    *at++ = LineSoh;
    at = CopyText(at, description);
    *at++ = LineTab;
    at = CopyText(at, text);
    *at++ = LineEot;
    *at = '\0';
    return static_cast<int32_t>(at - line);
}

// Each record's two texts framed into a line and handed to the host's send
// service, and nothing else of the protocol.
void RunSendOnly() {
    unsigned char link[LinkDescriptorSize] = {};
    char line[GoodsLineSize];
    OpenLink(link);
    for (int i = 0; i < LoopRecords; ++i) Send(line, Frame(line, Descriptions[i].c_str(), Texts[i].c_str()));
    CloseLink();
}

// The same host services that the transfer calls for each record, called by
// a bare loop: what the host itself costs. The goal's floor does the least
// any plug-in must do on the bytes, one pass each: turns the description's
// dots into blanks in the record buffer before 52133, then frames the line
// from the record as the host left it, copying each text to its NUL; with
// PluginLines it hands the send service the plug-in's own lines, kept from a
// transfer before, and does none of that.
template <bool PluginLines> void RunHostServices() {
    unsigned char link[LinkDescriptorSize] = {};
    unsigned char cursor[RecordCursorSize];
    char line[GoodsLineSize];
    unsigned char *descriptor = SimRegisterDescriptor();
    OpenLink(link);
    StartCursor(cursor, descriptor, Context, 0, 1, 0);
    char *record;
    std::memcpy(&record, descriptor + TableRecordBufferOffset, sizeof record);
    for (int i = 0; i < LoopRecords && NextRecord(cursor) == 1; ++i) {
        char *description = record + RecordDescriptionOffset;
        if constexpr (!PluginLines)
            for (char *c = description; *c != '\0'; ++c)
                if (*c == '.') *c = ' ';
        TreatDescription(description);
        AboutToSend(i);
        if constexpr (PluginLines)
            Send(SentByPlugin[i].data(), static_cast<int32_t>(SentByPlugin[i].size()));
        else
            Send(line, Frame(line, description, record + RecordTextOffset));
        Receive(ReceiveTimeout);
    }
    EndCursor(cursor);
    CloseLink();
}

// Microseconds per record of a chunk: Count of the host's records sent, each
// run starting with no sent line kept.
template <int Count, void (*Run)()> double PerRecord() {
    SendRecords(Count);
    return FewestTicks(RunsPerChunk(Count), Run, SimClearSentLines) / Count / MicrosecondTicks;
}

void PrintRate(const char *what, const std::vector<double> &small, const std::vector<double> &large) {
    std::printf("   %-24s %9.0f records/s at %d, %9.0f at %d\n", what, 1e6 / SpreadOf(small).median, SmallRun,
                1e6 / SpreadOf(large).median, LargeRun);
}

// Keeps each line that the plug-in hands the send service.
void KeepSentLine(void *, const SimCall *call) {
    if (call->ordinal != 52359) return;
    SentByPlugin.emplace_back(reinterpret_cast<const char *>(static_cast<uintptr_t>(call->args[0])), call->args[1]);
}

}  // namespace

void HoldRecords(int count) {
    if (Descriptions.empty()) MakeRecords();
    for (int i = 0; i < count; ++i) SimAddRecord(Descriptions[i].c_str(), Texts[i].c_str());
    SimSetDevice(&InstantDevice);
    *SimTableState() = count;
}

int32_t SendGoodsToTable() {
    TableHandler handler;
    std::memcpy(&handler, SimRegisterDescriptor() + TableHandlerOffset, sizeof handler);
    return handler(SendGoodsCommand, Context, SimTableState(), 0, 0, 0, 0, 0, 0, 0, 0);
}

bool BenchTransfer(double ticksPerMicrosecond) {
    MicrosecondTicks = ticksPerMicrosecond;
    StartCursor = HostFunction<HostService52278>(52278);
    NextRecord = HostFunction<HostService52279>(52279);
    EndCursor = HostFunction<HostService52281>(52281);
    TreatDescription = HostFunction<HostService52133>(52133);
    AboutToSend = HostFunction<HostService52363>(52363);
    OpenLink = HostFunction<HostService52355>(52355);
    CloseLink = HostFunction<HostService52356>(52356);
    Receive = HostFunction<HostService52357>(52357);
    Send = HostFunction<HostService52359>(52359);
    if (!StartCursor || !NextRecord || !EndCursor || !TreatDescription || !AboutToSend || !OpenLink || !CloseLink ||
        !Receive || !Send) {
        std::printf("the host lacks a service of the transfer\n");
        return false;
    }
    Plugin = LoadLibraryA(SHIPPED_PLUGIN);
    if (EntryOf(Plugin) == nullptr) {
        std::printf("the plug-in does not load\n");
        return false;
    }

    // Every record must reach the host as one framed line, its text whole;
    // the lines are kept for the bare loop.
    SendRecords(LargeRun);
    SimSetCallObserver(KeepSentLine, nullptr);
    RunPlugin();
    SimSetCallObserver(nullptr, nullptr);
    bool whole = SentByPlugin.size() == static_cast<std::size_t>(LargeRun);
    for (int i = 0; whole && i < LargeRun; ++i) {
        const std::string &line = SentByPlugin[i];
        whole = line.front() == LineSoh && line.back() == LineEot && line.find(LineTab + Texts[i] + LineEot) != std::string::npos;
    }
    if (Failed || !whole) {
        std::printf("the transfer did not send its %d lines\n", LargeRun);
        return false;
    }

    auto perRecord = RunSideBySide(TransferRounds, ChunksPerRound, {
        PerRecord<SmallRun, RunPlugin>, PerRecord<SmallRun, RunHostServices<false>>, PerRecord<SmallRun, RunSendOnly>,
        PerRecord<SmallRun, RunHostServices<true>>, PerRecord<LargeRun, RunPlugin>,
        PerRecord<LargeRun, RunHostServices<false>>, PerRecord<LargeRun, RunSendOnly>,
        PerRecord<LargeRun, RunHostServices<true>>});
    const auto &plugin1k = perRecord[0], &host1k = perRecord[1], &send1k = perRecord[2], &own1k = perRecord[3];
    const auto &plugin100k = perRecord[4], &host100k = perRecord[5], &send100k = perRecord[6], &own100k = perRecord[7];
    PrintRow("4a transfer 1,000: plug-in / host's services bare", "us/rec", plugin1k, host1k, 1.1);
    PrintRow("4b transfer 100,000: plug-in / host's services bare", "us/rec", plugin100k, host100k, 1.1);
    PrintRow("4c transfer 1,000: plug-in / send-only loop", "us/rec", plugin1k, send1k, 0);
    PrintRow("4d transfer 100,000: plug-in / send-only loop", "us/rec", plugin100k, send100k, 0);
    PrintGrowthRow("4e growth: per record at 100,000 / at 1,000", "us/rec", plugin100k, plugin1k, 1.2);
    PrintGrowthRow("4f growth: the plug-in's / the bare services'", "x", Ratios(plugin100k, plugin1k),
                   Ratios(host100k, host1k), 0);
    PrintRow("4g transfer 1,000: plug-in / services bare, its lines", "us/rec", plugin1k, own1k, 0);
    PrintRow("4h transfer 100,000: plug-in / services bare, its lines", "us/rec", plugin100k, own100k, 0);
    PrintRate("plug-in", plugin1k, plugin100k);
    PrintRate("host's services bare", host1k, host100k);
    PrintRate("send-only loop", send1k, send100k);

    EntryOf(Plugin)(nullptr, nullptr);
    FreeLibrary(Plugin);
    return !Failed;
}
