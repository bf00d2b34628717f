#pragma once

#include "job/jobPreview.h"
#include "ui/activation.h"

#include <string>
#include <vector>

namespace velcrest {

class UiThread;

// The preview window, captioned "Preview": what the job chosen in the copy options dialog
// would do to each listed folder, the total and whether it fits the drive. The trees are read
// off the user-interface thread once per showing; Cancel stops the reading, and closing the
// window does too, without waiting for it.
class TfrmPreview {
public:
    enum class Control { gridFolders, labelTotal, labelSpace, memoNotices, btnCancel, btnClose };

    static constexpr const char* kCaption = "Preview";
    static constexpr const char* kReading = "Reading the folders and their copies on the drive...";
    static constexpr const char* kCancelled = "Preview cancelled.";
    static constexpr const char* kRestoreDeletesNothing =
        "A restore deletes nothing; files in the root that are newer than their copies stay "
        "unless you chose to replace them.";

    // What the window's toolkit shows.
    class View {
    public:
        virtual ~View() = default;
        // One row per listed folder, its cells under Columns().
        virtual void SetRows(const std::vector<std::vector<std::string>>& rows) = 0;
        virtual void SetText(Control control, const std::string& text) = 0;
        virtual void Enable(Control control, bool enabled) = 0;
        virtual void Focus(Control control) = 0;
    };

    // The headers of the folders' grid.
    static const std::vector<std::string>& Columns();

    TfrmPreview(View& view, UiThread& ui, PreviewRequest request,
                JobPreview::Engine engine = JobPreview::RunEngine);

    // Window events, as the view reports them.
    void FormShow();
    void FormActivate();

    // What the user did.
    void btnCancelClick();

private:
    void Finished(const PreviewOutcome& outcome);
    void Stopped();

    View& view_;
    PreviewRequest request_;
    OncePerShowing activation_;
    JobPreview preview_;
};

// "2 to add, 1 to replace, ...; 4.4 KiB to write": every count of the whole job.
std::string PreviewTotalText(const PreviewCounts& total);
// Whether the job fits the drive, in words: "It fits on E:, which has 12.3 GiB free."
std::string PreviewSpaceText(const PreviewOutcome& outcome, char driveLetter);

} // namespace velcrest
