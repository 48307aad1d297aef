#include "support/binding_model.h"

#include <windows.h>

#include <string>

#include "hostapi/host_services.h"
#include "support/transfer_model.h"
#include "support/transfer_texts.h"

const std::vector<int32_t> TransferOnlyServices = {52028, 52454, 52373, 52374, 52361, 52355, 52229, 52278, 52279,
                                                   52133, 52363, 52359, 52357, 52281, 52230, 52356, 52030};

namespace {

// The host's records in every case: one with dots, one without.
const std::pair<std::string, std::string> Records[] = {{"first.one", "T1"}, {"second", "T2"}};

enum class Binding { Unbound, Bound, Replaced, Empty };

// Raised in the model where the plug-in raises for an empty entry.
struct EmptyEntryCalled {
    int32_t ordinal;
};

struct LoadModel {
    CaseChoices &choices;
    BindingHost &host;
    BindingOutcome &outcome;
    std::map<int32_t, Binding> bindings;
    bool systemBoxBound = false;  // MessageBoxA, bound at its first call in the load
    bool linkOpen = false;        // the simulated host's link, opened by 52355 and closed by 52356
    BindingCallOutcome *call = nullptr;
    std::vector<int32_t> *boxAnswers = nullptr, *systemBoxes = nullptr;

    void Event(const std::string &event) { call->events.push_back(event); }

    // The report of a missing entry: the text and caption converted, then
    // the host's box, or the system's when the host's box is the one
    // missing. Answers whether the user ignored it.
    bool Report(int32_t ordinal) {
        Event("52158");
        Event("52158");
        if (ordinal == 52028) {
            // Ignored, at once or after retrying: the host's box is the one
            // every later report needs.
            if (!systemBoxBound) Event("query 2 MessageBoxA");
            systemBoxBound = true;
            for (uint32_t retries = choices.Value(3); retries != 0; --retries) {
                Event("system box 52028");
                systemBoxes->push_back(IDRETRY);
            }
            Event("system box 52028");
            systemBoxes->push_back(IDIGNORE);
            return true;
        }
        // The host's box as it stands: replaced, it shows nothing and answers 0.
        if (bindings[52028] == Binding::Replaced) return false;
        Event("report " + std::to_string(ordinal));
        bool ignored = choices.Pick({1, 1}) == 0;
        boxAnswers->push_back(ignored ? HostAnswerIgnore
                                      : std::vector<int32_t>{HostAnswerYes, HostAnswerNo, 0}[choices.Value(3)]);
        return ignored;
    }

    // A call of a service through its entry: the host's own answer when it
    // is bound, 0 from the do-nothing function, the plug-in's exception when
    // the entry is empty.
    int32_t Service(int32_t ordinal, const std::string &event, int32_t answer) {
        Binding &binding = bindings[ordinal];
        if (binding == Binding::Unbound) {
            outcome.lookups.push_back(ordinal);
            if (host.missing.count(ordinal) == 0)
                binding = Binding::Bound;
            else
                binding = Report(ordinal) ? Binding::Replaced : Binding::Empty;
        }
        switch (binding) {
        case Binding::Bound: Event(event); return answer;
        case Binding::Replaced: return 0;
        default: throw EmptyEntryCalled{ordinal};
        }
    }
    int32_t Service(int32_t ordinal, int32_t answer = 0) { return Service(ordinal, std::to_string(ordinal), answer); }

    // A question of the transfer, which the user answers yes.
    int32_t Question(const std::string &question) {
        int32_t answer = Service(52028, "52028 " + question, HostAnswerYes);
        if (bindings[52028] == Binding::Bound) boxAnswers->push_back(HostAnswerYes);
        return static_cast<int16_t>(answer);
    }

    // The handler for one command, with the scripted host's answers: every
    // question yes, the link opens, each line acknowledged.
    int32_t Handler(int32_t command) {
        // The services that an attach calls are bound, and never missing.
        Event("52256");
        auto forward = [&] {
            Event("host handler");
            return BindingHostHandlerResult;
        };
        if (command != SendGoodsCommand) return forward();
        int32_t send = Question(SendQuestion);
        if (send == HostAnswerNo) return 0;
        if (send != HostAnswerYes) return forward();
        int16_t registerNumber = static_cast<int16_t>(Service(52454, 1));
        Event("52224 Kasa" + std::to_string(registerNumber) + "|Param");
        Service(52373);
        Service(52374);
        Service(52361);
        // The host's device opens; replaced, the service opens nothing and answers 0.
        Service(52355);
        if (bindings[52355] == Binding::Bound) linkOpen = true;
        Service(52229);
        int32_t status = Service(52278, 1);
        int32_t index = 0, walked = 0;
        std::string stop;
        while (status == 1 && index < 100) {
            status = Service(52279, walked < 2 ? 1 : 0);
            if (status != 1) break;
            std::string description = Records[walked].first, text = Records[walked].second;
            ++walked;
            for (char &byte : description)
                if (byte == '.') byte = ' ';
            Service(52133, "52133 " + description, 0);
            std::string treated = bindings[52133] == Binding::Bound ? TreatedByHost(description) : description;
            Service(52363);
            std::string line = GoodsLine(treated, text);
            if (static_cast<int16_t>(Service(52359, "52359 " + line, linkOpen ? 0 : 1)) != 0) {
                stop = Stopped(LineNotSent, index);
                break;
            }
            int32_t byte = static_cast<int16_t>(Service(52357, "52357", linkOpen ? 0x06 : -1));
            if (byte == -1) {
                stop = Stopped(DeviceSilent, index);
                break;
            }
            if (byte == 0x06 || Question(ContinueQuestion) == HostAnswerYes) {
                ++index;
                continue;
            }
            break;
        }
        Service(52281);
        Service(52230);
        Service(52356);
        if (bindings[52356] == Binding::Bound) linkOpen = false;
        if (!stop.empty()) Service(52030, "52030 " + stop, 0);
        return forward();
    }
};

}  // namespace

void ModelBinding(CaseChoices &choices, BindingHost &host, BindingOutcome &outcome) {
    // Enumerated: each service missing alone, two transfers; drawn: any set,
    // one to four calls, the command another now and then.
    uint32_t calls = 2;
    if (choices.Enumerating()) {
        host.missing.insert(TransferOnlyServices[choices.Pick(static_cast<uint32_t>(TransferOnlyServices.size()))]);
    } else {
        for (int32_t ordinal : TransferOnlyServices)
            if (choices.Pick({5, 1}) == 1) host.missing.insert(ordinal);
        calls = 1 + choices.Value(4);
    }
    LoadModel load{choices, host, outcome, {}};
    for (uint32_t i = 0; i < calls; ++i) {
        int32_t command = choices.Enumerating() || choices.Pick({5, 1}) == 0 ? SendGoodsCommand : 0x3F01;
        host.commands.push_back(command);
        host.boxAnswers.emplace_back();
        host.systemBoxes.emplace_back();
        outcome.calls.emplace_back();
        load.call = &outcome.calls.back();
        load.boxAnswers = &host.boxAnswers.back();
        load.systemBoxes = &host.systemBoxes.back();
        // Each call on a host just reset: its link is closed.
        load.linkOpen = false;
        try {
            load.call->result = load.Handler(command);
        } catch (const EmptyEntryCalled &empty) {
            load.call->raises = true;
            load.call->raisedFor = static_cast<uint32_t>(empty.ordinal);
        }
    }
}
