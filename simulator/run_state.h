// tarvik-sim's run, in one place: the scenario that runs, who answers its
// questions, the register table's records as the cursor walks them, what
// the simulated host saw of the command that runs and the device's account
// of the link. Run makes it and lends it to the simulated host's callbacks
// through their context pointers.
#pragma once
#include <cstdint>
#include <optional>

#include "simulator/command_seen.h"
#include "simulator/link_state.h"
#include "simulator/questions.h"
#include "simulator/records.h"
#include "simulator/scenario.h"

// records.csv, read again as the cursor walks it: the file open at the
// record before next.
struct RecordWalk {
    std::optional<RecordFile> file;
    int32_t next = 0;
};

struct RunState {
    const Scenario &scenario;
    Questions questions;
    RecordWalk walk;
    CommandSeen seen;
    LinkState link{};
    bool paramUnchecked = false;  // a fault of the register's Param told, not refused
};
