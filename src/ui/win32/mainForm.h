#pragma once

#include "ui/mainForm.h"
#include "ui/win32/controls.h"
#include "ui/win32/dialog.h"

#include <commctrl.h>
#include <shellapi.h>

namespace velcrest {

// The main window's Win32 view: a modeless dialog with a toolbar and a status bar made at
// run time. Frame close saves through FormClose and ends the message loop; the Close button
// ends the loop without closing the window.
class Win32MainForm : public win32::Dialog, public TfrmMain::View {
public:
    // The status bar's panes, left to right; a spacer by the size grip follows.
    enum StatusPane { kCopyrightPane, kLastRunPane, kVersionPane };

    // The status bar shows the last run of `history`, when one is given.
    explicit Win32MainForm(Dialogs& dialogs, History* history = nullptr);

    TfrmMain& form() { return form_; }

    // Creates the window, hidden; then Show restores its placement and shows it.
    HWND Create();
    void Show(int showCommand);
    // The message loop's keys: the toolbar's access keys, then the dialog keys (Tab, Enter,
    // arrows). True when the message was used up.
    bool PreTranslate(MSG& message);

    // TfrmMain::View
    void Enable(TfrmMain::Control control, bool enabled) override;
    void SetText(TfrmMain::Control control, const std::string& text) override;
    void SetItems(const std::vector<std::string>& names) override;
    void InsertItem(int row, const std::string& name) override;
    void RemoveItem(int row) override;
    void SelectItem(int row) override;
    void SetColumns(int columns) override;
    void QuitApplication() override;

    // PlacementWindow
    WindowRect NormalRect() override;
    bool IsMaximized() override;
    void SetNormalRect(const WindowRect& rect) override;
    void PlaceAtOrigin(int width, int height) override;
    void Maximize() override;
    bool OnScreen(int x, int y) override;
    int PixelsPerInch() override;

private:
    void OnInit() override;
    void OnCommand(int id, int code) override;
    LRESULT OnNotify(NMHDR& header) override;
    void OnSize(int width, int height) override;
    void OnActivated() override { form_.FormActivate(); }
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

    void CreateBars();
    void FitControlsBetweenBars();
    void SizeStatusPanes(int width);
    void SetPaneText(StatusPane pane, const std::wstring& text);
    // The pane under the cursor, or -1 when it is over none.
    int PaneUnderCursor() const;
    bool StatusSetCursor();
    void ListNotify(NMHDR& header);
    void ShowName(NMLVDISPINFOW& request) const;
    void ReportSelection();
    void TakeDrop(HDROP drop);
    void FitColumns();
    void ToolbarClick(int id);
    win32::OwnerDataList List() const;

    TfrmMain form_;
    HACCEL accelerators_ = nullptr;
    HWND toolbar_ = nullptr;
    HWND statusBar_ = nullptr;
    std::wstring copyright_;
    std::wstring version_;
    win32::Anchors anchors_;
    bool maximizeOnShow_ = false;
    int columns_ = 1;
};

} // namespace velcrest
