/*
 * Presents the job's log in a resizable dialog and passes window events on to form_, which drives
 * the job and answers through the View methods. Those methods turn its controls into item IDs with
 * Id() before they touch the window. OnInit records the layout in anchors_ and then enlarges the
 * window, and OnSize applies that layout whenever the size changes.
 */
#include "ui/win32/processingForm.h"

#include "platform/win32/winapi.h"
#include "ui/win32/resource.h"

namespace velcrest {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

} // namespace

Win32ProcessingForm::Win32ProcessingForm(UiThread& ui, History* history, DriveSources drives,
                                         Launcher launch, std::optional<RestoreRequest> restore)
    : win32::Dialog(IDD_PROCESSING),
      form_(*this, ui, history, std::move(drives), std::move(launch), std::move(restore)) {}

void Win32ProcessingForm::OnInit() {
    SetCaption(form_.Caption());
    using win32::Anchors;
    // The resize below makes Windows send WM_SIZE, so the layout is captured first, while the
    // items still stand where the template put them.
    anchors_.Capture(Handle(), {{IDE_OUTPUT, Anchors::SizeX | Anchors::SizeY},
                                {IDCANCEL, Anchors::MoveX | Anchors::MoveY}});
    SetMinimumSize(kWidth, kHeight);
    SetWindowPos(Handle(), nullptr, 0, 0, Scale(kWidth), Scale(kHeight),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32ProcessingForm::OnSize(int width, int height) {
    anchors_.Apply(width, height);
}

bool Win32ProcessingForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    // The log is read-only but keeps the look of a page, not of a disabled box.
    if (message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == Item(IDE_OUTPUT)) {
        // The text background and the returned brush need the same colour, or each line of text
        // would stand on a strip of its own. The brush belongs to the system and must not be
        // deleted.
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
        result = reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
        return true;
    }
    return false;
}

int Win32ProcessingForm::Id(TfrmProcessing::Control control) {
    return control == TfrmProcessing::Control::btnClose ? IDCANCEL : IDE_OUTPUT;
}

void Win32ProcessingForm::AppendLine(const std::string& line) {
    const HWND log = Item(IDE_OUTPUT);
    const int end = GetWindowTextLengthW(log);
    const std::wstring text = (end > 0 ? L"\r\n" : L"") + win32::Widen(line);
    // Start and end both at the text's length select nothing and put the caret last, so
    // EM_REPLACESEL inserts instead of overwriting. The break goes before the line: "a" and then
    // "b" give "a\r\nb", with no blank line at the end.
    SendMessageW(log, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void Win32ProcessingForm::Enable(TfrmProcessing::Control control, bool enabled) {
    EnableItem(Id(control), enabled);
}

void Win32ProcessingForm::Focus(TfrmProcessing::Control control) {
    FocusItem(Id(control));
}

void Win32ProcessingForm::SetCaption(const std::string& caption) {
    win32::SetWindowTextUtf8(Handle(), caption);
}

} // namespace velcrest
