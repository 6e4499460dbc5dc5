// What a check is given: the connected controller and the trace, the
// controller's kind, the selected block (for checks of one block), the text its message
// starts with, where its files live, and whether the reading is to be
// accepted as the new baseline.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "checks/kept_file_commit.h"
#include "common/date_time.h"
#include "common/deadline.h"
#include "common/trace_log.h"
#include "plc/controller.h"
#include "plc/web/web_readings.h"

namespace vondrik {

// The block a check of one block reads: its type ("DB") and number.
struct SelectedBlock {
    std::string type;
    std::int32_t number = 0;
};

struct CheckContext {
    CheckContext(Controller& controller, TraceLog& trace, KeptFileCommit& keptFiles, const Deadline& deadline)
        : controller(controller), trace(trace), keptFiles(keptFiles), deadline(deadline) {}

    Controller& controller;
    TraceLog& trace;
    // Set when the controller is reached through its web server: the reads
    // only that route makes (the checks take them instead of the
    // controller's S7comm-shaped lists).
    WebStation* web = nullptr;
    // The run's kept files: locked before they are read, committed after the
    // document; and the run's time budget, which bounds the wait for a lock.
    KeptFileCommit& keptFiles;
    const Deadline& deadline;
    // A LOGO! controller: it is asked for no list (LOGO! controllers are
    // known to drop the connection on one).
    bool logo = false;
    // Set for the checks of one block.
    std::optional<SelectedBlock> block;
    // What the closing message starts with: "(SPS) Press 3 - Block-Info: DB=20 / Recipe data".
    std::string headline;
    // The profile's description ("Press 3"), for the checks without a block,
    // whose message starts with "(SPS) " and it.
    std::string description;
    // Where the check's files live: the base directory and the profile's
    // stem ("/srv/vondrik/Press3"); each check adds its own ending.
    std::string fileStem;
    // What the check's files are recorded for, and refused when recorded for
    // another: the profile's file name ("Press3.Prf").
    std::string owner;
    // The reading becomes the new baseline.
    bool accept = false;
    // --content: the program watch reads and hashes the blocks' bodies too,
    // within contentBudget round trips.
    bool content = false;
    std::int64_t contentBudget = 0;
    // The controller's clock as read at the run's start; the zero value when
    // it was not read (a LOGO!) or not valid.
    DateTime plcClock;
};

}  // namespace vondrik
