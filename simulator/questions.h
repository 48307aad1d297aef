// Who answers the boxes that the plug-in opens: the scenario's answers, the
// person on the console (-i) or in real windows (-w). Each question and its
// answer goes into the trace. While the run stops, a question open is
// closed and answered as a stop: no at the host's box, ignore at the
// system's (the least the plug-in can do from there).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "simhost/simhost.h"

enum class Answerer { Scenario, Console, Windows };

struct Questions {
    Answerer who;
    const std::vector<int16_t> &answers;  // the scenario's, in order
    int16_t answerThen;                   // once they are used up
    std::size_t nextScripted = 0;         // of the answers
};

// The host's message box 52028 (title and text in Mazovia): its answer.
int16_t AnswerHostBox(Questions &questions, const SimCall &box);
// The system's MessageBoxA as the host offers it (text, caption in the
// Windows code page; style): its answer, IDABORT, IDRETRY or IDIGNORE.
int32_t AnswerSystemBox(Questions &questions, const SimCall &box);
// A host message that asks nothing (52023, 52029, 52030): under -w a
// window with OK as well; it is in the trace already.
void ShowHostMessage(const Questions &questions, const SimCall &message);
