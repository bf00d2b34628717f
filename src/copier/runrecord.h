#pragma once

#include "copier/progress.h"

#include <optional>
#include <string>

namespace velcrest::copier {

// Adds the copier's own account of the run to Velcrest's history of runs: its exit status
// and what it copied, skipped and failed. Velcrest asks for it by starting the copier with
// VELCREST_HISTORY (the history file's full path) and VELCREST_RUN (the run) in its
// environment; without both, nothing is written. Returns why the account could not be
// written, as a note for the user: the history never changes the job's outcome.
std::optional<std::string> RecordRunEnd(int exitStatus, const Summary& summary = {});

} // namespace velcrest::copier
