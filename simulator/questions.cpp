#include "simulator/questions.h"

#include <windows.h>

#include <cstdio>
#include <iterator>
#include <optional>
#include <string>

#include "hostapi/host_services.h"
#include "simulator/scenario.h"
#include "simulator/stop.h"
#include "simulator/text.h"
#include "simulator/text_file.h"
#include "simulator/trace.h"
#include "simulator/wide_text.h"
#include "simulator/wine_workarounds.h"

namespace {

// The scenario's next answer, or its "then" once the list is used up.
int16_t NextScriptedAnswer(Questions &questions) {
    return questions.nextScripted < questions.answers.size() ? questions.answers[questions.nextScripted++]
                                                             : questions.answerThen;
}

// A line typed on the console; nothing at the end of the input or the stop.
std::optional<TypedLine> ConsoleLine() {
    std::optional<TypedLine> line = ReadConsoleLine();
    // A console echoes what was typed; answers from a pipe are shown here,
    // a long one by its first bytes and its length.
    DWORD mode;
    if (line && !GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode))
        OutAlways("%s\n", Excerpt(line->text, line->bytes).c_str());
    return line;
}

// Asks on the console until the line is an answer that parse takes.
template <typename Parse>
std::optional<int32_t> AskConsole(const std::string &prompt, const std::string &forms, Parse parse) {
    for (;;) {
        OutAlways("  answer [%s]: ", prompt.c_str());
        std::fflush(stdout);
        std::optional<TypedLine> line = ConsoleLine();
        if (!line) return std::nullopt;
        bool whole = line->bytes == line->text.size();
        if (whole) {
            if (std::optional<int32_t> answer = parse(line->text)) return answer;
        }
        std::string longer =
            whole ? "" : ", longer than " + std::to_string(LongestLine) + " bytes, the most a line may hold";
        OutAlways("  not an answer: \"%s\"%s; the answer is %s\n", Excerpt(line->text, line->bytes).c_str(),
                  longer.c_str(), forms.c_str());
    }
}

// The words for each answer, in the table's order: "t/tak/y/yes, n/nie/no,
// o/other" for a prompt; named, "yes (t, tak, y, yes), no (n, nie, no), ..."
std::string AnswerWordsShown(bool named) {
    std::string shown;
    for (std::size_t i = 0; i < std::size(AnswerWords); ++i) {
        bool first = i == 0 || AnswerWords[i - 1].answer != AnswerWords[i].answer;
        bool last = i + 1 == std::size(AnswerWords) || AnswerWords[i + 1].answer != AnswerWords[i].answer;
        if (first && i > 0) shown += ", ";
        if (first && named) {
            std::string name = AnswerName(AnswerWords[i].answer);
            shown += name.substr(0, name.find(' ')) + " (";
        }
        shown += std::string(first ? "" : named ? ", " : "/") + AnswerWords[i].word;
        if (last && named) shown += ")";
    }
    return shown;
}

// A host text for a window: the host's markers of a value (0x01, 0x02) are
// not shown.
std::wstring ForWindow(const char *mazovia) {
    std::string text;
    for (const char *c = mazovia; *c != '\0'; ++c)
        if (!IsHostValueMarker(*c)) text += *c;
    return Wide(ShowMazovia(text));
}

const char *SystemAnswerName(int32_t answer) {
    switch (answer) {
    case IDABORT: return "abort";
    case IDRETRY: return "retry";
    case IDIGNORE: return "ignore";
    default: return "neither";
    }
}

std::optional<int32_t> ParseSystemAnswer(const std::string &line) {
    if (line == "a" || line == "abort") return IDABORT;
    if (line == "r" || line == "retry") return IDRETRY;
    if (line == "i" || line == "ignore") return IDIGNORE;
    std::optional<int16_t> number = ParseAnswer(line);
    if (number && line.find_first_not_of("0123456789") == std::string::npos) return *number;
    return std::nullopt;
}

}  // namespace

int16_t AnswerHostBox(Questions &questions, const SimCall &box) {
    // A question put to the person shows in a quiet run too.
    bool asked = questions.who == Answerer::Console;
    TraceText("question \"" + ShowMazovia(box.text[0]) + "\"", ShowMazovia(box.text[1]), asked);
    std::fflush(stdout);
    int16_t answer = HostAnswerNo;
    if (questions.who == Answerer::Windows) {
        int chosen = MessageBoxW(nullptr, ForWindow(box.text[1]).c_str(), ForWindow(box.text[0]).c_str(),
                                 MB_YESNOCANCEL | MB_ICONQUESTION | MB_TASKMODAL);
        answer = chosen == IDYES ? HostAnswerYes : chosen == IDNO ? HostAnswerNo : HostAnswerIgnore;
    } else if (questions.who == Answerer::Console) {
        static const std::string Prompt = AnswerWordsShown(false) + ", or a number";
        static const std::string Forms =
            AnswerWordsShown(true) + ", in capitals or not, or a number from -32768 to 65535";
        std::optional<int32_t> typed = AskConsole(
            Prompt, Forms, [](const std::string &line) -> std::optional<int32_t> { return ParseAnswer(line); });
        if (typed) answer = static_cast<int16_t>(*typed);
        else if (!StopRequested()) OutAlways("(end of input: no)\n");
    } else {
        answer = NextScriptedAnswer(questions);
    }
    if (StopRequested()) {
        answer = HostAnswerNo;
        TraceProblem("answer: " + AnswerName(answer) + ", the run is stopping");
    } else {
        (asked ? TraceProblem : TraceNote)("answer: " + AnswerName(answer));
    }
    return answer;
}

int32_t AnswerSystemBox(Questions &questions, const SimCall &box) {
    // The system's box tells of a fault: shown in a quiet run too.
    TraceText("system box \"" + ShowWindows1250(box.text[1]) + "\"", ShowWindows1250(box.text[0]), true);
    std::fflush(stdout);
    int32_t answer = IDIGNORE;
    if (questions.who == Answerer::Windows) {
        // The system's own box, with the bytes and style the plug-in gave.
        answer = MessageBoxA(nullptr, box.text[0], box.text[1], box.args[3]);
    } else if (questions.who == Answerer::Console) {
        std::optional<int32_t> typed =
            AskConsole("a = abort, r = retry, i = ignore, or a number", "abort, retry, ignore or a number",
                       ParseSystemAnswer);
        answer = typed ? *typed : IDABORT;
        if (!typed && !StopRequested()) OutAlways("(end of input: abort)\n");
    } else {
        // The scenario's words: yes and other go on (ignore), no aborts.
        int16_t scripted = NextScriptedAnswer(questions);
        answer = scripted == HostAnswerYes || scripted == HostAnswerIgnore ? IDIGNORE
               : scripted == HostAnswerNo                                  ? IDABORT
                                                                           : scripted;
    }
    char name[48];
    if (StopRequested()) answer = IDIGNORE;
    std::snprintf(name, sizeof name, "answer: %s (%d)%s", SystemAnswerName(answer), static_cast<int>(answer),
                  StopRequested() ? ", the run is stopping" : "");
    TraceProblem(name);
    return answer;
}

void ShowHostMessage(const Questions &questions, const SimCall &message) {
    if (questions.who != Answerer::Windows || StopRequested()) return;
    const char *caption = message.ordinal == 52029 ? message.text[0] : "TARVIK";
    const char *text = message.ordinal == 52029 ? message.text[2] : message.text[0];
    MessageBoxW(nullptr, ForWindow(text).c_str(), ForWindow(caption).c_str(), MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
}
