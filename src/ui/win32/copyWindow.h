#pragma once

#include "copier/copywindow.h"
#include "ui/win32/controls.h"
#include "ui/win32/dialog.h"

#include <string>

namespace velcrest::copier {

// A command line that velcrest-copy.exe cannot run, with the usage, in a message box.
void ShowCommandLineError(const std::string& error);

// The copier's window in Win32: a modeless dialog from the program's template, its job
// started apart from its making, as the Qt view does it.
class Win32CopyWindow : public win32::Dialog, public CopyWindow::View {
public:
    explicit Win32CopyWindow(Request request);
    ~Win32CopyWindow() override;

    // Makes the window, hidden, with its first texts.
    HWND Create();
    void Start() { form_.Start(); }
    bool Finished() const { return form_.Finished(); }
    int ExitStatus() const { return form_.ExitStatus(); }
    Control& control() { return form_.control(); }

    // CopyWindow::View
    void SetText(CopyWindow::Item item, const std::string& text) override;
    void Show(CopyWindow::Item item, bool visible) override;
    void Enable(CopyWindow::Item item, bool enabled) override;
    void Focus(CopyWindow::Item item) override;
    void SetProgress(int permille) override;
    void AppendIssue(IssueKind kind, const std::string& line) override;
    void SetIssueCaption(IssueKind kind, const std::string& caption) override;
    void ShowIssues(IssueKind kind) override;
    void SetTickInterval(int milliseconds) override;
    void Close() override;

private:
    void OnInit() override;
    void OnCommand(int id, int code) override;
    LRESULT OnNotify(NMHDR& header) override;
    void OnSize(int width, int height) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

    void LayPanesOverTheTabs();
    void ShowPane(int tab);
    static int Id(CopyWindow::Item item);
    static int Pane(IssueKind kind);
    static int Tab(IssueKind kind);

    win32::Anchors anchors_;
    // Made last, gone first: the job has stopped before the window goes.
    CopyWindow form_;
};

// Runs the job in the window until it is closed; returns the exit status.
int RunInWindow(const Request& request);

} // namespace velcrest::copier
