#pragma once

#include "copier/engine.h"
#include "job/previewRequest.h"
#include "platform/drives.h"
#include "ui/spaceCheck.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velcrest {

class UiThread;

// What the job would do to one listed folder, or to all of them together.
struct PreviewCounts {
    std::string folder;
    std::uint64_t add = 0;
    std::uint64_t replace = 0;
    std::uint64_t rename = 0;
    std::uint64_t removeFromSource = 0;
    std::uint64_t unchanged = 0;
    std::uint64_t skipped = 0; // the unchanged ones not among them
    std::uint64_t failed = 0;
    std::uint64_t bytes = 0; // to write

    void Add(const PreviewCounts& other);
};

enum class PreviewFit { Fits, DoesNotFit, Unknown };

struct PreviewOutcome {
    // One per listed folder that exists, in the list's order.
    std::vector<PreviewCounts> folders;
    PreviewCounts total;
    // The drive's free space, when it could be read without waiting on a share.
    std::optional<DriveSpace> space;
    // What the user should know besides the counts: what kept the preview from a part of the
    // job (a folder missing, a target that cannot be read, a word the copier does not know),
    // and the engine's notes.
    std::vector<std::string> notices;
    // Whether every file of the listed folders that exist was read on both sides.
    bool complete = false;

    PreviewFit Fit() const;
    // What the job writes beyond the free space; 0 when it fits or the space is unknown.
    std::uint64_t Missing() const;
};

// Runs the engine's preview of a job on a thread of its own: reading a share that does not
// answer holds up that thread only. The outcome is posted to the user-interface thread.
class JobPreview {
public:
    using Done = std::function<void(const PreviewOutcome&)>;
    // The engine's run; tests wrap it to hold it up like a share that does not answer.
    using Engine = std::function<copier::Summary(const copier::Job&, copier::Control&,
                                                 copier::ProgressBoard&, copier::Observer&)>;

    explicit JobPreview(UiThread& ui, Engine engine = RunEngine);
    // Cancels a preview still running, without waiting for it.
    ~JobPreview();
    JobPreview(const JobPreview&) = delete;
    JobPreview& operator=(const JobPreview&) = delete;

    // Starts the preview; `done` later runs on the user-interface thread, unless cancelled.
    void Start(PreviewRequest request, Done done);
    // Stops the preview as soon as the engine looks again; its outcome never arrives. Returns
    // at once.
    void Cancel();

    static copier::Summary RunEngine(const copier::Job& job, copier::Control& control,
                                     copier::ProgressBoard& board, copier::Observer& observer);

private:
    struct Run;

    UiThread& ui_;
    Engine engine_;
    std::shared_ptr<Run> run_;
};

// The copy options dialog's count before a job starts: the preview's bytes to write against
// the drive's free space, told only when the preview read everything.
class JobSpaceCheck : public SpaceCheck {
public:
    explicit JobSpaceCheck(UiThread& ui, JobPreview::Engine engine = JobPreview::RunEngine);

    void Start(const PreviewRequest& request, Done done) override;

private:
    JobPreview preview_;
};

// Reads the trees and the drive on the calling thread.
PreviewOutcome PreviewJob(const PreviewRequest& request, copier::Control& control,
                          const JobPreview::Engine& engine = JobPreview::RunEngine);

} // namespace velcrest
