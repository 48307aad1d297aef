#include "support/transfer_model_run.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "simhost/simhost.h"
#include "support/guarded_call.h"
#include "support/host_layout.h"
#include "support/host_log.h"
#include "support/import_patch.h"
#include "support/plugin_loader.h"
#include "support/seh_frame.h"

namespace {

constexpr uint32_t LongestLine = 1024;
constexpr std::size_t ShownTextBytes = 300;

uint32_t Address(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
template <typename T = void> T *Pointer(uint32_t address) {
    return reinterpret_cast<T *>(static_cast<uintptr_t>(address));
}

// The host module's lookups in a case's own load: those of the case's
// missing services fail; those of the services a host may lack are noted.
HMODULE HostModuleHandle;
std::set<int32_t> Missing;
std::vector<int32_t> Lookups;

FARPROC WINAPI LackingGetProcAddress(HMODULE module, LPCSTR name) {
    if (module == HostModuleHandle && IS_INTRESOURCE(name)) {
        auto ordinal = static_cast<int32_t>(reinterpret_cast<uintptr_t>(name));
        if (std::find(ServicesAHostMayLack.begin(), ServicesAHostMayLack.end(), ordinal) != ServicesAHostMayLack.end())
            Lookups.push_back(ordinal);
        if (Missing.count(ordinal) != 0) return nullptr;
    }
    return GetProcAddress(module, name);
}

// The first exception of the round that the model knows, with its first two parameters.
struct NotedException {
    bool seen;
    uint32_t code;
    uint32_t parameters[2];
} Noted;

LONG CALLBACK NoteException(EXCEPTION_POINTERS *pointers) {
    const EXCEPTION_RECORD &record = *pointers->ExceptionRecord;
    if (!Noted.seen && (record.ExceptionCode == EmptyEntryException || record.ExceptionCode == AccessViolation)) {
        Noted.seen = true;
        Noted.code = record.ExceptionCode;
        for (DWORD i = 0; i < 2; ++i)
            Noted.parameters[i] = i < record.NumberParameters ? static_cast<uint32_t>(record.ExceptionInformation[i]) : 0;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// The part of this thread's stack below top: from the stack's reservation up.
struct StackPart {
    uint32_t bottom, top;
    explicit StackPart(const void *top) : top(Address(top)) {
        MEMORY_BASIC_INFORMATION memory{};
        VirtualQuery(top, &memory, sizeof memory);
        bottom = Address(memory.AllocationBase);
    }
    // Whether the whole of [address, address + size) lies in it.
    bool Holds(uint32_t address, std::size_t size) const {
        return address >= bottom && address + size <= top && address + size > address;
    }
};

// Whether the page that holds address is one the process may not touch.
bool Inaccessible(uint32_t address) {
    MEMORY_BASIC_INFORMATION memory{};
    if (VirtualQuery(Pointer(address), &memory, sizeof memory) == 0) return false;
    return memory.State == MEM_COMMIT && (memory.Protect & PAGE_NOACCESS) != 0;
}

// One call as the host saw it, in the model's form.
struct SeenCall {
    int32_t ordinal;
    std::vector<uint32_t> args;
    std::vector<std::string> texts;
    uint32_t recordBuffer;
};

int32_t ModelOrdinal(int32_t ordinal) {
    switch (ordinal) {
    case SimQueryCall: return QueryCall;
    case SimHostHandlerCall: return HostHandlerCall;
    case SimMessageBoxCall: return SystemBoxCall;
    default: return ordinal;
    }
}

// A text of the host's record buffer as the tests know its layout, up to
// its NUL or room bytes.
std::string RecordText(uint32_t buffer, std::size_t offset, std::size_t room) {
    if (buffer == 0) return {};
    const char *text = Pointer<const char>(buffer) + offset;
    return std::string(text, strnlen(text, room));
}

SeenCall Seen(const SimCall &call) {
    SeenCall seen{ModelOrdinal(call.ordinal), std::vector<uint32_t>(call.args, call.args + call.argCount), {},
                  Address(SimRecordBuffer())};
    switch (call.ordinal) {
    case 52028:
    case SimMessageBoxCall: seen.texts = {call.text[0], call.text[1]}; break;
    case 52224: seen.texts = {call.text[0], call.text[1], call.text[2]}; break;
    case 52133:
        seen.texts = {call.text[0], RecordText(seen.recordBuffer, host_layout::RecordText,
                                               host_layout::RecordDescription - host_layout::RecordText)};
        break;
    case 52359:
        seen.texts = {std::string(Pointer<const char>(call.args[0]), std::min(call.args[1], LongestLine))};
        break;
    case 52355: {
        // The descriptor's two places as the tests know them, beside what the host read there.
        const unsigned char *link = Pointer<const unsigned char>(call.args[0]);
        int16_t value;
        std::memcpy(&value, link + host_layout::LinkValue, sizeof value);
        seen.args.push_back(static_cast<uint32_t>(int32_t{value}));
        const char *text = reinterpret_cast<const char *>(link + host_layout::LinkText);
        seen.texts = {call.text[0], std::string(text, strnlen(text, host_layout::LinkDescriptorSize - host_layout::LinkText))};
        break;
    }
    case 52030:
    case 52158:
    case 52374:
    case SimQueryCall: seen.texts = {call.text[0]}; break;
    default: break;
    }
    return seen;
}

std::string Shown(const std::string &bytes) {
    std::string shown;
    for (std::size_t i = 0; i < bytes.size() && i < ShownTextBytes; ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", byte);
        shown += byte >= 0x20 && byte < 0x7F && byte != '\\' ? std::string(1, static_cast<char>(byte)) : hex;
    }
    if (bytes.size() > ShownTextBytes) shown += "... (" + std::to_string(bytes.size()) + " bytes)";
    return shown;
}

std::string OrdinalName(int32_t ordinal) {
    switch (ordinal) {
    case HostHandlerCall: return "host handler";
    case QueryCall: return "query";
    case SystemBoxCall: return "system box";
    default: return std::to_string(ordinal);
    }
}

std::string Shown(const ExpectedArg &arg) {
    std::ostringstream out;
    switch (arg.kind) {
    case ExpectedArg::Exact: out << "0x" << std::hex << arg.value; break;
    case ExpectedArg::At:
        out << PlaceName(arg.place);
        if (arg.owner >= 0) out << " " << arg.owner;
        if (arg.value != 0) out << "+" << arg.value;
        break;
    case ExpectedArg::InImage: out << "image"; break;
    case ExpectedArg::OnStack: out << "stack"; break;
    case ExpectedArg::Retained: out << "retained"; break;
    }
    return out.str();
}

std::string Shown(const ExpectedCall &call) {
    std::ostringstream out;
    out << OrdinalName(call.ordinal) << "(";
    for (std::size_t i = 0; i < call.args.size(); ++i) out << (i ? ", " : "") << Shown(call.args[i]);
    out << ")";
    for (const std::string &text : call.texts) out << " \"" << Shown(text) << "\"";
    if (call.caller != 0) out << " [call " << call.caller << "]";
    return out.str();
}

std::string Shown(const SeenCall &call) {
    std::ostringstream out;
    out << OrdinalName(call.ordinal) << "(" << std::hex;
    for (std::size_t i = 0; i < call.args.size(); ++i) out << (i ? ", " : "") << "0x" << call.args[i];
    out << std::dec << ")";
    for (const std::string &text : call.texts) out << " \"" << Shown(text) << "\"";
    return out.str();
}

bool Overlap(uint32_t a, std::size_t aSize, uint32_t b, std::size_t bSize) { return a < b + bSize && b < a + aSize; }

}  // namespace

// The plug-in as loaded: the cases' shared load, attached once, or a case's
// own, its lookups watched; where its places lie once seen, and how many
// times 52374 found its retained value.
struct ModelRunner::Load {
    Load(const std::string &path, bool checked) : plugin(path), roomPlacesChecked(checked) {}
    LoadedPlugin plugin;
    bool roomPlacesChecked;
    bool own = false;
    void *handler = nullptr;
    std::map<Place, uint32_t> places;
    uint32_t retainedCalls = 0;
};

namespace {

// Whether a handler call kept its caller's stack and registers and wrote
// nothing above its arguments; empty when it did.
std::string FrameKept(const char *who, const GuardedCallSeen &seen) {
    if (seen.canaryChanged != 0)
        return std::string(who) + " wrote over " + std::to_string(seen.canaryChanged) +
               " words of the canary above its arguments";
    if (!KeptRegisters(seen)) return std::string(who) + " left the caller's stack or registers changed";
    return {};
}

// One round as it runs: what the host saw, held against the model call by
// call as it comes, and what the host does on the way.
struct RoundRun {
    ModelRunner::Load &load;
    const ModelRound &round;
    StackPart stack;
    std::vector<SeenCall> seen;
    std::size_t next = 0;
    std::string difference;
    std::map<std::pair<Place, int>, uint32_t> places;  // the frames' places, by owner
    int boxes = 0, walks = 0, receives = 0;
    std::vector<int32_t> results;
    std::map<int, std::vector<unsigned char>> descriptors;  // each transfer's link descriptor as it was opened
    std::map<int, std::vector<unsigned char>> cursors;      // each transfer's cursor as the host last left it
    int cursorOf = -1;                                      // the transfer whose cursor the host is at

    // Whether two places on frames are in use at one time: the records of
    // one transfer, and a record with the records or a report of a call
    // that ran inside its transfer (not inside its send question, before its
    // records were in use). Two reports' buffers may share a place.
    bool AliveTogether(Place aPlace, int aOwner, Place bPlace, int bOwner) const {
        bool aRecord = aPlace <= Place::Line, bRecord = bPlace <= Place::Line;
        if (aRecord && bRecord && aOwner == bOwner) return true;
        // Whether the records of handler call record are in use while the
        // call or report that ran as inner runs.
        auto within = [&](int record, Nesting inner) {
            for (Nesting at = inner; at.caller >= 0; at = round.handlerCalls.at(at.caller))
                if (at.caller == record) return at.duringTransfer;
            return false;
        };
        auto nesting = [&](bool record, int owner) { return record ? round.handlerCalls.at(owner) : round.reports.at(owner); };
        return (aRecord && within(aOwner, nesting(bRecord, bOwner))) || (bRecord && within(bOwner, nesting(aRecord, aOwner)));
    }

    // Where an argument's place lies: the host's own where the host says,
    // the others where first seen, then checked to lie where they must.
    std::string Resolve(const ExpectedArg &arg, uint32_t value, const SeenCall &call, uint32_t &base) {
        std::size_t size = PlaceSize(arg.place);
        if (arg.place == Place::TableDescriptor) {
            base = Address(SimRegisterDescriptor());
            return {};
        }
        if (arg.place == Place::RecordBuffer) {
            base = call.recordBuffer;
            return {};
        }
        base = value - arg.value;
        if (!OnFrame(arg.place)) {
            auto [at, fresh] = load.places.emplace(arg.place, base);
            if (!fresh) {
                base = at->second;
                return {};
            }
            bool room = arg.place == Place::Field7Room || arg.place == Place::Field13Room;
            if (room && !load.roomPlacesChecked) {
                load.places.erase(at);
                return {};
            }
            if (!load.plugin.Contains(Pointer(base)) || !load.plugin.Contains(Pointer(base + size - 1)))
                return std::string(PlaceName(arg.place)) + " lies outside the plug-in's image";
            if (room && !Inaccessible(base + size))
                return std::string("the page behind ") + PlaceName(arg.place) + " may be touched";
            return {};
        }
        auto [at, fresh] = places.emplace(std::make_pair(arg.place, arg.owner), base);
        if (!fresh) {
            base = at->second;
            return {};
        }
        if (!stack.Holds(base, size)) return std::string(PlaceName(arg.place)) + " is not on the caller's stack";
        // Apart from every other record alive with it.
        for (const auto &[other, otherBase] : places) {
            if (other == at->first) continue;
            if (AliveTogether(other.first, other.second, arg.place, arg.owner) &&
                Overlap(base, size, otherBase, PlaceSize(other.first)))
                return std::string(PlaceName(arg.place)) + " overlaps " + PlaceName(other.first);
        }
        return {};
    }

    std::string Compare(const ExpectedCall &want, const SeenCall &got) {
        if (want.ordinal != got.ordinal || got.args.size() < want.args.size() || got.texts.size() < want.texts.size())
            return "another call";
        for (std::size_t t = 0; t < want.texts.size(); ++t)
            if (want.texts[t] != got.texts[t]) return "text " + std::to_string(t + 1) + " differs";
        for (std::size_t a = 0; a < want.args.size(); ++a) {
            const ExpectedArg &arg = want.args[a];
            uint32_t value = got.args[a];
            std::string wrong = "argument " + std::to_string(a + 1);
            switch (arg.kind) {
            case ExpectedArg::Exact:
                if (value != arg.value) return wrong + " differs";
                break;
            case ExpectedArg::InImage:
                if (!load.plugin.Contains(Pointer(value))) return wrong + " is not in the plug-in's image";
                break;
            case ExpectedArg::OnStack:
                if (!stack.Holds(value, 1)) return wrong + " is not on the caller's stack";
                break;
            case ExpectedArg::Retained:
                if (value != load.retainedCalls) return wrong + ": 52374 found another value behind its sixth";
                break;
            case ExpectedArg::At: {
                uint32_t base;
                std::string where = Resolve(arg, value, got, base);
                if (!where.empty()) return wrong + ": " + where;
                if (value != base + arg.value) return wrong + " points elsewhere";
                break;
            }
            }
        }
        return {};
    }

    uint32_t PlaceOf(Place place, int owner) const {
        auto at = places.find({place, owner});
        return at == places.end() ? 0 : at->second;
    }

    // What the plug-in lends stays as the host left it: the link descriptor
    // from its opening to its closing, the cursor between the host's calls.
    std::string Lent(const ExpectedCall &want) {
        auto same = [](const std::vector<unsigned char> &was, uint32_t address) {
            return std::memcmp(was.data(), Pointer(address), was.size()) == 0;
        };
        int caller = want.caller;
        if (want.ordinal == 52355) {
            uint32_t link = PlaceOf(Place::LinkDescriptor, caller);
            descriptors[caller].assign(Pointer<unsigned char>(link), Pointer<unsigned char>(link) + PlaceSize(Place::LinkDescriptor));
        }
        if (want.ordinal == 52356 && descriptors.count(caller) != 0 &&
            !same(descriptors[caller], PlaceOf(Place::LinkDescriptor, caller)))
            return "the link descriptor changed while the link was open";
        if ((want.ordinal == 52279 || want.ordinal == 52281) && cursors.count(caller) != 0 &&
            !same(cursors[caller], PlaceOf(Place::Cursor, caller)))
            return "the cursor changed between the host's calls";
        if (want.ordinal == 52278 || want.ordinal == 52279) cursorOf = caller;
        return {};
    }

    RoundRun(ModelRunner::Load &l, const ModelRound &r, const void *top) : load(l), round(r), stack(top) {}
    void Observe(const SimCall &call);
    void Answered(int32_t ordinal);
};

void RoundRun::Observe(const SimCall &call) {
    seen.push_back(Seen(call));
    const SeenCall &got = seen.back();
    if (difference.empty()) {
        if (next >= round.calls.size()) {
            difference = "host call " + std::to_string(seen.size() - 1) + " is one more than the model's " +
                         std::to_string(round.calls.size()) + ": " + Shown(got);
        } else {
            const ExpectedCall &want = round.calls[next];
            std::string why = Compare(want, got);
            if (why.empty()) why = Lent(want);
            if (!why.empty())
                difference = "host call " + std::to_string(next) + ": " + why + "; the model says " + Shown(want) +
                             ", the host saw " + Shown(got);
        }
    }
    ++next;
    if (got.ordinal == 52374) ++load.retainedCalls;

    // The host's doings on the way, as the round has them.
    if (call.ordinal == 52279) {
        auto stop = round.walkStops.find(walks++);
        if (stop != round.walkStops.end()) SimQueueAnswer(52279, stop->second);
    }
    if (call.ordinal == 52357) {
        auto changed = round.countAtReceive.find(receives++);
        if (changed != round.countAtReceive.end()) *SimTableState() = changed->second;
    }
    if (call.ordinal == 52028) {
        auto reentry = round.reentries.find(boxes++);
        if (reentry != round.reentries.end()) {
            GuardedCallSeen callSeen{};
            int32_t result = CallTableHandlerGuarded(load.handler, reentry->second.passed, &callSeen);
            results.push_back(result);
            if (difference.empty()) difference = FrameKept("the handler called from inside a box", callSeen);
        }
    }
}

void RoundRun::Answered(int32_t ordinal) {
    if ((ordinal == 52278 || ordinal == 52279) && cursorOf >= 0) {
        uint32_t cursor = PlaceOf(Place::Cursor, cursorOf);
        if (cursor != 0)
            cursors[cursorOf].assign(Pointer<unsigned char>(cursor), Pointer<unsigned char>(cursor) + PlaceSize(Place::Cursor));
    }
}

void ObserveCall(void *context, const SimCall *call) { static_cast<RoundRun *>(context)->Observe(*call); }
void ObserveAnswer(void *context, int32_t ordinal, int32_t) { static_cast<RoundRun *>(context)->Answered(ordinal); }

struct TopCall {
    void *handler;
    const uint32_t *args;
    int32_t result;
    GuardedCallSeen seen;
};

// The host as a round has it before the call.
void PrepareHost(const ModelRound &round) {
    SimReset();
    SimSetSetting("KVXBox", "Pytaj", "1");
    SimScript()->recordCalls = false;
    // A report of the host's own box shows the host's MessageBoxA, never a real one.
    SimScript()->replacesMessageBox = true;
    SimScript()->hostHandlerResult = round.handlerResult;
    SimScript()->settingsReadFails = round.settingsReadFails;
    SimScript()->unendedRecordText = round.unendedRecordText;
    SimScript()->unendedDescription = round.unendedDescription;
    SimScript()->treatmentGrowth = round.treatmentGrowth;
    SimScript()->conversionGrowth = round.conversionGrowth;
    for (const auto &[section, entry] : round.settings) SimSetSetting(section.c_str(), "Param", entry.c_str());
    for (const auto &[description, text] : round.records) SimAddRecord(description.c_str(), text.c_str());
    *SimTableState() = round.count;
}

void QueueAnswers(const ModelRound &round) {
    for (const auto &[ordinal, answers] : round.answers)
        for (int32_t answer : answers) SimQueueAnswer(ordinal == SystemBoxCall ? SimMessageBoxCall : ordinal, answer);
}

std::string ShownList(const std::vector<int32_t> &values) {
    std::string shown;
    for (int32_t value : values) shown += (shown.empty() ? "" : " ") + std::to_string(value);
    return "{" + shown + "}";
}

std::string ShownRaise(const RoundRaise &raise);

// Both sides of a round, for a difference or a replay.
std::string Listing(const ModelRound &round, const RoundRun &run, int raised, const SehCatch &caught) {
    std::ostringstream out;
    out << "  the model:\n";
    for (const ExpectedCall &want : round.calls) out << "    " << Shown(want) << "\n";
    if (round.raise.kind != RoundRaise::None) out << "    raises " << ShownRaise(round.raise) << "\n";
    out << "    results " << ShownList(round.results) << "\n  the host saw:\n";
    for (const SeenCall &got : run.seen) out << "    " << Shown(got) << "\n";
    if (raised) {
        out << "    raised 0x" << std::hex << caught.code << " (" << Noted.parameters[0] << ", " << Noted.parameters[1]
            << ")" << std::dec << "\n";
    }
    out << "    results " << ShownList(run.results) << "\n";
    return out.str();
}

std::string ShownRaise(const RoundRaise &raise) {
    std::ostringstream out;
    out << "0x" << std::hex << raise.code << std::dec;
    if (raise.kind == RoundRaise::EmptyEntry) out << " for " << raise.ordinal;
    if (raise.kind == RoundRaise::RoomOverrun) out << " writing at the end of " << PlaceName(raise.room);
    return out.str();
}

// The first difference between the round as the model has it and as it ran.
std::string Difference(const ModelRound &round, const RoundRun &run, int raised, const SehCatch &caught,
                       const GuardedCallSeen &seen) {
    if (!run.difference.empty()) return run.difference;
    if (run.next != round.calls.size())
        return "the model says " + std::to_string(round.calls.size()) + " host calls, the host saw " +
               std::to_string(run.next) + "; next expected " + Shown(round.calls[run.next]);
    if (raised != (round.raise.kind != RoundRaise::None ? 1 : 0))
        return raised ? "the round ended in an exception, the model says it returns"
                      : "the round returned, the model says it raises " + ShownRaise(round.raise);
    if (raised) {
        bool same = caught.code == round.raise.code && Noted.seen && Noted.code == round.raise.code;
        if (round.raise.kind == RoundRaise::EmptyEntry) same = same && Noted.parameters[0] == round.raise.ordinal;
        if (round.raise.kind == RoundRaise::RoomOverrun) {
            auto room = run.load.places.find(round.raise.room);
            same = same && room != run.load.places.end() && Noted.parameters[0] == 1 &&
                   Noted.parameters[1] == room->second + StoredTextRoom;
        }
        if (!same) return "the round raised otherwise than " + ShownRaise(round.raise);
    }
    if (run.results != round.results) return "results " + ShownList(run.results) + ", the model says " + ShownList(round.results);
    return raised ? std::string() : FrameKept("the handler", seen);
}

}  // namespace

ModelRunner::ModelRunner(std::string pluginPath, bool roomPlacesChecked)
    : pluginPath_(pluginPath.empty() ? LoadedPlugin::Path() : std::move(pluginPath)),
      roomPlacesChecked_(roomPlacesChecked) {
    HostModuleHandle = GetModuleHandleA("TARVIK");
    vectored_ = AddVectoredExceptionHandler(1, NoteException);
    char path[MAX_PATH];
    environment_.executablePath.assign(path, GetModuleFileNameA(nullptr, path, sizeof path));
    // The table's state at either place of the host's blocks, which stays.
    for (bool atGuardBefore : {true, false}) {
        SimPlaceBlocksAtGuardBefore(atGuardBefore);
        SimReset();
        environment_.tableState[atGuardBefore] = Address(SimTableState());
    }
}

ModelRunner::~ModelRunner() {
    load_.reset();
    RemoveVectoredExceptionHandler(vectored_);
}

std::string ModelRunner::Run(const ModelCase &model, bool list) {
    std::string listing, difference;
    if (model.freshLoad || load_ == nullptr || load_->own) {
        // A load of the case's own needs the shared one gone: a second load
        // of one file is the same module.
        load_.reset();
        SimPlaceBlocksAtGuardBefore(model.blocksAtGuardBefore);
        load_ = std::make_unique<Load>(pluginPath_, roomPlacesChecked_);
        load_->own = model.freshLoad;
        if (load_->own) {
            Missing = model.missing;
            Lookups.clear();
            if (PatchImport(load_->plugin.Module(), "kernel32.dll", "GetProcAddress",
                            reinterpret_cast<void *>(LackingGetProcAddress)) == nullptr)
                return "the plug-in imports no GetProcAddress to patch";
        } else {
            SimReset();
            SimSetSetting("KVXBox", "Pytaj", "1");
            if (load_->plugin.Entry()(SimHostQuery, nullptr) != 0) return "the attach refused";
            load_->handler = HandlerInDescriptor();
        }
    }
    for (std::size_t i = 0; i < model.rounds.size() && difference.empty(); ++i) {
        std::string round;
        difference = RunRound(model.rounds[i], list, round);
        // A replay lists the round it ended with.
        if (!round.empty()) listing = "round " + std::to_string(i) + ":\n" + round;
        if (!difference.empty()) difference = "round " + std::to_string(i) + ": " + difference;
    }
    if (difference.empty() && load_->own && Lookups != model.lookups)
        difference = "lookups " + ShownList(Lookups) + ", the model says " + ShownList(model.lookups);
    if (load_->own && (list || !difference.empty())) {
        std::vector<int32_t> missing(model.missing.begin(), model.missing.end());
        listing = "missing " + ShownList(missing) + "\n" + listing;
    }
    if (load_->own) load_.reset();
    if (list) std::printf("%s", listing.c_str());
    return difference.empty() ? difference : difference + "\n" + listing;
}

std::string ModelRunner::RunRound(const ModelRound &round, bool list, std::string &listing) {
    PrepareHost(round);
    if (load_->own) {
        if (load_->plugin.Entry()(SimHostQuery, nullptr) != 0) return "the attach refused";
        load_->handler = HandlerInDescriptor();
    } else {
        std::memcpy(SimRegisterDescriptor() + host_layout::DescriptorHandler, &load_->handler, sizeof load_->handler);
    }
    SimScript()->noDescriptor = round.noDescriptor;
    QueueAnswers(round);

    // Everything the plug-in puts on the stack lies below here.
    uint32_t here = 0;
    RoundRun run(*load_, round, &here);
    SimSetCallObserver(ObserveCall, &run);
    SimSetAnswerObserver(ObserveAnswer, &run);
    Noted = {};
    TopCall call{load_->handler, round.call.passed, 0, {}};
    int32_t depth = GuardedCallDepth;
    SehCatch caught{};
    int raised = CallEndingOnException(
        [](void *context) {
            auto &c = *static_cast<TopCall *>(context);
            c.result = CallTableHandlerGuarded(c.handler, c.args, &c.seen);
        },
        &call, &caught);
    GuardedCallDepth = depth;
    SimSetCallObserver(nullptr, nullptr);
    SimSetAnswerObserver(nullptr, nullptr);
    if (!raised) run.results.push_back(call.result);
    if (load_->own) load_->plugin.Entry()(nullptr, nullptr);
    ++ran_.rounds;
    ran_.lines += static_cast<uint64_t>(round.linesSent);
    ran_.nestedCalls += round.handlerCalls.size() - 1;
    ran_.reports += round.reports.size();
    ran_.emptyEntries += round.raise.kind == RoundRaise::EmptyEntry;
    ran_.roomOverruns += round.raise.kind == RoundRaise::RoomOverrun;

    std::string difference = Difference(round, run, raised, caught, call.seen);
    if (!difference.empty() || list) listing += Listing(round, run, raised, caught);
    return difference;
}


std::string ModelRunner::RanText() const {
    return std::to_string(ran_.rounds) + " handler calls from outside, " + std::to_string(ran_.nestedCalls) +
           " from inside a box, " + std::to_string(ran_.lines) + " lines sent, " + std::to_string(ran_.reports) +
           " reports of a missing entry; " + std::to_string(ran_.emptyEntries) + " ended in the exception for an empty entry, " +
           std::to_string(ran_.roomOverruns) + " at a room's guard";
}
