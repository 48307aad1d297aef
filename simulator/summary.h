// What happened to each record, told at the run's end: for each command,
// how many went through with ACK, which went on after NAK (another answer
// than ACK that the person let pass), where the transfer stopped and why,
// how many were never sent, and how the plug-in's own count in its message
// ("Wysłano opisów: N") relates to them. It holds counts and the first few
// records named, whatever the table's length.
#pragma once
#include <cstdint>
#include <string>

#include "simulator/link_state.h"

// A command begins: at most count records of the table's are to be sent.
void SummaryCommandStart(int32_t command, int32_t count, int32_t records);
// The device answered the latest line (named, "record 2 (records.csv:3)")
// with a byte other than ACK; the person's answer to the continue question
// about it says whether it was let pass.
void SummaryOtherAnswer(unsigned char byte, const std::string &record);
// The person's answer to the continue question about the latest record
// answered other than ACK.
void SummaryContinueAnswered(int16_t answer);
// The plug-in's message (52030), as the trace shows it.
void SummaryMessage(const std::string &text);
// The command has ended: stop says where its transfer stopped and why ("at
// record 4 (records.csv:5): no answer within the time-out"), or is "" when
// it ran to its end (end says how: "the record index reached the count 8");
// latest names the record of the latest line sent.
void SummaryCommandEnd(const LinkState &link, const std::string &stop, const std::string &end,
                       const std::string &latest);
// A command that the run's stop left unrun.
void SummaryCommandNotRun(int32_t command);
// The summary, every command's, shown in a quiet run too.
void ShowSummary();
