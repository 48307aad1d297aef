// A model of what the host sees when it calls the plug-in's register-table
// handler, written from the host's side of the interface and not from the
// handler's code: it shares nothing with the plug-in or the simulated host
// (its values are its own, and its include list holds only the library and
// the tests' own literal headers). It draws one case's host through choices,
// as the plug-in comes to need each: the handler's arguments, the answers of
// every service, the records, the count, the register's settings entry, the
// services the host lacks and the user's answer to each report of one, and
// the calls the host makes into the handler again from inside its boxes.
// It gives every host call that the plug-in must make, in order, with its
// arguments (the addresses among them by where they must point) and texts,
// and how each handler call ends.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/model_cases.h"

// Where an address that the plug-in passes must point. The records it lends
// for one transfer lie on that handler call's frame, a report's buffers on
// the report's; the settings read's two text rooms and the retained value
// are the plug-in's own, in its image, one of each per load; the table's
// descriptor and its record buffer are the host's.
enum class Place : uint8_t {
    Cursor,           // RecordCursor
    LinkParams,       // RegisterLinkParams
    LinkDescriptor,   // LinkDescriptor
    Line,             // the goods line
    ReportText,       // a report's message
    ReportCaption,    // a report's caption
    Field7Room,       // the settings read's room for field 7, an inaccessible page behind it
    Field13Room,      // the same for field 13
    RetainedValue,    // LinkRetainedValue
    TableDescriptor,  // the one 52256 answers
    RecordBuffer,     // the one the descriptor names
};
inline constexpr int PlaceCount = 11;
// The place's size in bytes, for the places that have one of their own.
std::size_t PlaceSize(Place place);
// Whether the place is lent for one call (a frame's) or lasts the load (the image's).
bool OnFrame(Place place);
const char *PlaceName(Place place);

// An argument as the model expects it.
struct ExpectedArg {
    enum Kind : uint8_t {
        Exact,    // this value
        At,       // the address of byte `value` of place (owner: its handler call or report)
        InImage,  // an address inside the plug-in's image (its constant texts)
        OnStack,  // an address on the calling thread's stack, below the host's call
        Retained, // the count of 52374's calls before this one in the load (the value it finds behind its sixth)
    } kind;
    uint32_t value = 0;
    Place place = Place::Cursor;
    int owner = 0;
};

// Calls into the host that are not services, by ordinals of the model's own.
inline constexpr int32_t HostHandlerCall = -1;  // the host's own table handler (SavedHostHandler)
inline constexpr int32_t QueryCall = -2;        // the host's query callback
inline constexpr int32_t SystemBoxCall = -3;    // the host's replacement of MessageBoxA

// One host call: its arguments as the host receives them (16-bit ones
// widened with their sign), then, for some services, what the host finds
// behind them: a read of 52224 its fourteen destinations from its value
// list, 52374 the value behind its sixth, 52361 the count of the link
// descriptor's non-zero bytes, 52355 the descriptor's 16 bits at offset 48
// (where the host reads them, then where the tests know them to be). texts
// are the texts it was given, by service: 52028 title and text; 52224
// section, key and format; 52133 the description, then the record's text at
// offset 4 as the tests know the buffer; 52030 and 52158 their text; 52359
// the line's bytes; 52374 field 13's text; 52355 the descriptor's text at
// offset 50 (both ways); the query the name; the system's box its text and
// caption.
struct ExpectedCall {
    int32_t ordinal;
    std::vector<ExpectedArg> args;  // the first ones recorded; the rest are not looked at
    std::vector<std::string> texts;
    int caller = 0;                 // the handler call that made it, by its number in the round
};

// A call of the plug-in's handler by the host: the eleven 32-bit slots as
// the host pushes them.
struct HandlerArgs {
    uint32_t passed[11] = {};
};

// The host's own facts that a case depends on, which the harness gives.
struct ModelEnvironment {
    std::string executablePath;  // the process's, which a report names
    uint32_t tableState[2] = {};  // the address of the table's state the host hands the handler, by where its blocks lie
};

// How a round ends when it does not return: an exception that the plug-in
// raises or meets and does not catch.
struct RoundRaise {
    enum Kind : uint8_t { None, EmptyEntry, RoomOverrun } kind = None;
    uint32_t code = 0;      // the exception's code
    uint32_t ordinal = 0;   // EmptyEntry: the service whose entry has no target
    Place room = Place::Field7Room;  // RoomOverrun: the room whose end the host's copy met (a write at its guard's first byte)
};

// Where a handler call or a report ran: inside which handler call (-1: the
// host's call from outside), and whether that call's transfer was under way
// then, so that the records it lends were in use.
struct Nesting {
    int caller;
    bool duringTransfer;
};

// One call of the handler from outside, with the host as it stands for it,
// and what must come of it.
struct ModelRound {
    // The host before the call.
    HandlerArgs call;
    bool noDescriptor = false;     // 52256 answers null
    int32_t handlerResult = 0;     // what the host's own handler answers
    int32_t count = 0;             // tableState's first member before the call
    std::vector<std::pair<std::string, std::string>> records;  // description, text at offset 4
    std::map<std::string, std::string> settings;               // the Param entries by section
    bool settingsReadFails = false;                            // 52224 reads, then answers 1
    // The simulated host's record buffer and services, hostile: texts
    // without their NULs, 52133 and 52158 growing the texts they change.
    bool unendedRecordText = false, unendedDescription = false;
    int32_t treatmentGrowth = 0, conversionGrowth = 0;
    // The host as it answers: queued answers by service (SystemBoxCall for
    // its MessageBoxA), in order; the nth 52279 of the round (from 0) that
    // answers this and fetches nothing; the count set during the nth 52357;
    // the handler called again from inside the nth 52028 box.
    std::map<int32_t, std::vector<int32_t>> answers;
    std::map<int, int32_t> walkStops;
    std::map<int, int32_t> countAtReceive;
    std::map<int, HandlerArgs> reentries;

    // What must come of it.
    std::vector<ExpectedCall> calls;
    std::vector<Nesting> handlerCalls;  // each handler call of the round by its number (0 the one from outside)
    std::vector<Nesting> reports;       // each report of a missing entry in the round, by its number
    std::vector<int32_t> results;   // of the handler calls that returned, in the order they returned
    RoundRaise raise;
    int linesSent = 0;
};

// What kind of host a case draws.
enum class CaseKind : uint8_t {
    Transfer,  // a host with every service, in the load the cases share; its answers from their classes
    Binding,   // a load of its own on a host lacking services, a few transfers on it
    Hostile,   // either, with answers, texts and entries of any value and length
};

struct ModelCase {
    bool freshLoad = false;        // a load of the plug-in of its own, attached before each round and detached after
    bool blocksAtGuardBefore = false;  // the host's blocks start at the inaccessible page before them (else end at the one after)
    std::set<int32_t> missing;     // the services the host lacks
    std::vector<ModelRound> rounds;
    std::vector<int32_t> lookups;  // of ServicesAHostMayLack, in order, over the load
};

// The services a host may lack without an attach seeing it: those that only
// a transfer or a report calls.
extern const std::vector<int32_t> ServicesAHostMayLack;

// The plug-in's exception for an entry left without a target, with its
// ordinal as the first parameter; the system's for an access violation.
inline constexpr uint32_t EmptyEntryException = 0xE04B5658;
inline constexpr uint32_t AccessViolation = 0xC0000005;
// The settings read's rooms for the two texts, each followed by an inaccessible page.
inline constexpr std::size_t StoredTextRoom = 65536;

// Draws one case of that kind; a hostile host's load runs hostileRounds rounds.
void ModelTransfers(CaseChoices &choices, CaseKind kind, const ModelEnvironment &environment, ModelCase &model,
                    uint32_t hostileRounds = 1);

