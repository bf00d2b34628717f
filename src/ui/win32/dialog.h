#pragma once

#include <windows.h>

#include <functional>
#include <string>

// A thin layer over the dialog manager: one class per window, built from a DIALOGEX template,
// with a few virtual handlers instead of a message map.
namespace velcrest::win32 {

// Where an exception that escaped a handler goes: the default error report. The program
// sets it once; until then a plain error box shows the text.
using ErrorReport = std::function<void(const std::string& text)>;
void SetErrorReport(ErrorReport report);

// Runs one step; an exception that escapes it goes to the error report, and the caller
// carries on. No exception may unwind through the system's window code.
void ReportingErrors(const std::function<void()>& step);

// The text of a window or control, converted between UTF-8 and UTF-16.
std::string WindowText(HWND window);
void SetWindowTextUtf8(HWND window, const std::string& text);

// Moves the window to the middle of the other one (of the work area when there is none or it
// is hidden), keeping it on that monitor's work area; a sizeable window is made smaller, down
// to its least size, when that is what lets it stand centred there.
void CentreWindowOver(HWND window, HWND other);

// Loads the program's icon in the size the system uses for it at this DPI.
HICON ProgramIcon(int iconId, bool small, UINT dpi);

class Dialog {
public:
    explicit Dialog(int templateId);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Shows the dialog modally over the owner, centred on it; returns the result End gave.
    INT_PTR RunModal(HWND owner);
    // Creates the dialog without showing it; it lives until End or the destructor.
    HWND CreateModeless(HWND owner);

    HWND Handle() const { return window_; }
    HWND Item(int id) const { return GetDlgItem(window_, id); }

protected:
    // Handlers, all run inside the dialog procedure, where exceptions are caught.
    virtual void OnInit() {}
    // A command of a control, a menu or an accelerator. The default ends a modal dialog
    // with IDCANCEL (Cancel, Esc, the close box).
    virtual void OnCommand(int id, int code);
    virtual LRESULT OnNotify(NMHDR& header);
    virtual void OnSize(int width, int height);
    // Shown; then activated, once per activation, after the activation itself is done, so
    // that a handler may open modal windows.
    virtual void OnShow() {}
    virtual void OnActivated() {}
    // Any other message; true when handled, with the procedure's result.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);

    void End(INT_PTR result);

    // Control helpers. Texts set here report no change: the behaviour never hears its own
    // changes back as if the user had made them. A text set into the edit that has the focus
    // is selected, as a dialog selects an edit's text when the edit gets the focus.
    std::string ItemText(int id) const;
    void SetItemText(int id, const std::string& text);
    void EnableItem(int id, bool enabled);
    bool ItemChecked(int id) const;
    void CheckItem(int id, bool checked);
    void FocusItem(int id);
    // Runs a change of controls whose notifications are dropped (WM_COMMAND), or that the
    // view ignores itself (WM_NOTIFY, while Silenced).
    void Silently(const std::function<void()>& change);
    bool Silenced() const { return silence_ > 0; }

    // This window's DPI, and a length of the 96-DPI design in its pixels.
    UINT Dpi() const;
    int Scale(int designPixels) const;
    // The smallest outer size, in design pixels; zero for none.
    void SetMinimumSize(int width, int height);
    // Gives the window this client size, in design pixels.
    void SetClientSize(int width, int height);

private:
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    int templateId_;
    HWND window_ = nullptr;
    bool modal_ = false;
    int silence_ = 0;
    SIZE minimum_{};
};

// F4 in the edit presses the button beside it, as in a box with a browse button.
void BrowseWithF4(HWND edit, HWND button);

} // namespace velcrest::win32
