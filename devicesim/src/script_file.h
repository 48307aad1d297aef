#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "devicesim/src/answer_script.h"

namespace devicesim {

// The answer script kept in a file, as a scenario folder keeps it: the items
// of --script over one line or several, each line ended by LF, CR LF or CR;
// blank lines are skipped. Throws ScriptError naming the file, and the line
// where the fault is.
AnswerScript ReadScriptFile(const std::filesystem::path &path);

// The same reading of a script file's bytes; errors are named after where
// ("path:line: ...").
AnswerScript ParseScriptFile(std::string_view bytes, const std::string &where);

}  // namespace devicesim
