#pragma once

#include "copier/options.h"
#include "copier/progress.h"

#include <cstdint>
#include <string>

// What a job would do, told before it runs: the engine walks both sides, decides for each
// file as the job would, and writes nothing.
namespace velcrest::copier {

struct PreviewTotals {
    std::uint64_t add = 0;
    std::uint64_t replace = 0;
    std::uint64_t rename = 0;
    std::uint64_t removeFromSource = 0;
    // What the job would write.
    std::uint64_t bytes = 0;

    void Count(const PlannedFile& file);
    // The files the job would write.
    std::uint64_t written() const { return add + replace + rename; }
};

// "+ Photos/a.jpg": the action's letter and the path from the listed folder's parent.
std::string PlannedLine(const PlannedFile& file);

// "Preview: 3 to add, 1 to replace, ...; 1.2 MiB to write." with every count, the skipped and
// unchanged files included, and what the exclusions leave out when they leave out anything.
std::string FormatPreviewSummary(const PreviewTotals& totals, const Summary& summary);

// Runs the preview and prints a line for each file the job would write or remove on standard
// output, what it would skip or fail on standard error, and the summary last. Returns 0 once
// the trees were read, 1 when they could not be or the preview was cancelled.
int RunPreviewInTerminal(const Job& job);

} // namespace velcrest::copier
