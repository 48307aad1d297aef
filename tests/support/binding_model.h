// A small model of the lazy binding of the host's services as the host and
// the user see it, written from what they must see and not from the binding
// table's code: a host that lacks some of the services a transfer calls,
// the user's answer to each report, and for a few transfers in one load of
// the plug-in the host calls in order, the lookups, and how each call ends.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/model_cases.h"

// The services that a transfer calls and an attach does not: the ones that
// a host may lack without the attach seeing it.
extern const std::vector<int32_t> TransferOnlyServices;

// One load's host: the services it lacks, and the answers the user gives.
struct BindingHost {
    std::set<int32_t> missing;
    std::vector<int32_t> commands;                   // one handler call each, an attach before, a detach after
    std::vector<std::vector<int32_t>> boxAnswers;    // 52028's queued answers, by call
    std::vector<std::vector<int32_t>> systemBoxes;   // the host's MessageBoxA's queued answers, by call
};

// How one handler call must end, as the host sees it. Events are written as
// BindingEvent (binding_model_test.cpp) writes a recorded call.
struct BindingCallOutcome {
    std::vector<std::string> events;
    bool raises = false;        // ends in the plug-in's exception for an empty entry
    uint32_t raisedFor = 0;     // its ordinal
    int32_t result = 0;         // when it returns
};

struct BindingOutcome {
    std::vector<BindingCallOutcome> calls;
    std::vector<int32_t> lookups;  // of TransferOnlyServices, in order, over the load
};

inline constexpr int32_t BindingHostHandlerResult = 0x600DCA11;

void ModelBinding(CaseChoices &choices, BindingHost &host, BindingOutcome &outcome);
