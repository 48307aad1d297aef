// A small model of the register table's handler, written from what the host
// must see and not from the handler's code: it draws one case's host (its
// answers, its records, its count) through choices, as the handler comes to
// need each, and gives the calls that the host must get in order, each
// line's bytes and the handler's result.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/model_cases.h"

// An argument as the model expects it: a value, the address of the cursor
// area that the plug-in lends (the same at every call that names it), the
// address of the description in the record buffer, or one not looked at.
struct ExpectedArg {
    enum Kind : uint8_t { Exact, Cursor, Description, Any } kind;
    uint32_t value;
};

// One host call. The payload is what the call carried, in the form that
// CallPayload (transfer_model_test.cpp) gives a recorded call: the line's
// bytes for 52359, the text given for 52133 and 52030, "title|text" for
// 52028, "section|key" for 52224; empty for the others.
struct ExpectedCall {
    int32_t ordinal;
    std::vector<ExpectedArg> args;  // the first ones recorded; the rest are not looked at
    std::string payload;
};

// One case's host: what is set before the handler is called, and what it
// answers as the handler asks.
struct TransferHost {
    uint32_t passed[11] = {};       // the handler's arguments as the host pushes them
    bool noDescriptor = false;      // 52256 answers null
    int32_t count = 0;              // tableState's first member before the call
    int32_t handlerResult = 0;      // what the host's own handler answers
    std::vector<std::pair<std::string, std::string>> records;  // description, text at offset 4
    std::map<int32_t, std::vector<int32_t>> answers;           // queued, in order, by service
    std::map<int, int32_t> walkStops;       // the nth 52279 (from 0) answers this and fetches nothing
    std::map<int, int32_t> countAtReceive;  // during the nth 52357 the host sets the count to this
};

struct TransferOutcome {
    std::vector<ExpectedCall> calls;
    int32_t result = 0;
    int linesSent = 0;
};

void ModelTransfer(CaseChoices &choices, TransferHost &host, TransferOutcome &outcome);

// What the simulated host's 52133 leaves of a description: ASCII and Polish
// small letters made capitals, the blanks at its end dropped.
std::string TreatedByHost(const std::string &description);

// The line as the device must get it: SOH, the description, TAB, the text,
// EOT. Bytes that frame a line go out as blanks inside the texts (a tab
// only in the description, where it would end it); texts longer than the
// line's room together lose the text's end first, then the description's.
std::string GoodsLine(std::string description, std::string text);
