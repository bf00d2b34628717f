#pragma once

#include "copier/options.h"
#include "copier/progress.h"

#include <cstddef>
#include <cstdint>

namespace velcrest::copier {

struct EngineOptions {
    // Data moves in chunks of this size between checks for pause and cancel.
    std::size_t chunkBytes = 16 * 1024 * 1024;
    // Move removes sources in batches, each after the copies are flushed to the target.
    std::size_t moveBatchEntries = 4096;
    std::uint64_t moveBatchBytes = 1024ull * 1024 * 1024;
};

// Runs the job on the calling thread: reads the list file, counts the folders, then copies,
// moves or tests them, reporting every failure and skip through the observer, in the walk's
// order. Files may be copied by the job's workers meanwhile; the observer and the summary are
// only ever reached from the calling thread. Memory stays bounded by the depth of the trees
// and the number of workers, whatever the trees' size.
Summary RunJob(const Job& job, Control& control, ProgressBoard& board, Observer& observer,
               const EngineOptions& options = {});

} // namespace velcrest::copier
