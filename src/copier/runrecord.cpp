/*
 * Hands a run's exit status and counts to the history named in the environment. A bad path or an
 * exception from the history comes back as text from Problem, so the caller can show it and keep
 * its exit status. An empty result means that the record was written or that none was asked for.
 */
#include "copier/runrecord.h"

#include "copier/files.h"
#include "job/history.h"

#include <cstdint>
#include <exception>

namespace velcrest::copier {

namespace {

std::string Problem(const std::string& reason) {
    return "This run could not be added to the history of backups (" + reason + ")";
}

} // namespace

std::optional<std::string> RecordRunEnd(int exitStatus, const Summary& summary) {
    const std::string path = EnvironmentVariable("VELCREST_HISTORY");
    const std::string run = EnvironmentVariable("VELCREST_RUN");
    if (path.empty() || run.empty()) {
        return std::nullopt;
    }
    // A relative path would name a file wherever the copier happens to run.
    if (!IsFullPath(path)) {
        return Problem("VELCREST_HISTORY is not a full path: " + path);
    }
    try {
        // The counts go in by position, so their order must match the fields of CopierCounts: two
        // swapped ones would still compile.
        History(path).RecordCopierEnd(run, ProgramExit{ProgramExit::Kind::Exited, exitStatus},
                                      CopierCounts{static_cast<std::int64_t>(summary.done),
                                                   static_cast<std::int64_t>(summary.skipped),
                                                   static_cast<std::int64_t>(summary.failed),
                                                   static_cast<std::int64_t>(summary.kept),
                                                   static_cast<std::int64_t>(summary.excluded)});
    } catch (const std::exception& error) {
        return Problem(error.what());
    }
    return std::nullopt;
}

} // namespace velcrest::copier
