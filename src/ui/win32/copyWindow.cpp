#include "ui/win32/copyWindow.h"

#include "copier/signals.h"
#include "platform/win32/winapi.h"
#include "ui/win32/copyWindowResource.h"

#include <commctrl.h>

namespace velcrest::copier {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 420;
constexpr UINT_PTR kTickTimer = 1;
constexpr int kIconId = 1;

} // namespace

void ShowCommandLineError(const std::string& error) {
    MessageBoxW(nullptr, win32::Widen(CommandLineErrorText(error) + "\n\n" + UsageText()).c_str(),
                win32::Widen(CopyWindow::kCaption).c_str(), MB_OK | MB_ICONERROR);
}

Win32CopyWindow::Win32CopyWindow(Request request)
    : win32::Dialog(IDD_COPY), form_(*this, std::move(request)) {}

// The job stops before the window goes, and no tick reaches a window half gone.
Win32CopyWindow::~Win32CopyWindow() {
    if (Handle() != nullptr) {
        KillTimer(Handle(), kTickTimer);
    }
}

HWND Win32CopyWindow::Create() {
    return CreateModeless(nullptr);
}

void Win32CopyWindow::OnInit() {
    const UINT dpi = Dpi();
    SendMessageW(Handle(), WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(win32::ProgramIcon(kIconId, false, dpi)));
    SendMessageW(Handle(), WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(win32::ProgramIcon(kIconId, true, dpi)));
    SendDlgItemMessageW(Handle(), IDP_COPY_PROGRESS, PBM_SETRANGE32, 0, 1000);
    for (const int pane : {IDE_COPY_FAILED, IDE_COPY_SKIPPED}) {
        // Room for every line the window lists, whatever their length.
        SendDlgItemMessageW(Handle(), pane, EM_SETLIMITTEXT, 0, 0);
    }
    for (const IssueKind kind : {IssueKind::Failed, IssueKind::Skipped}) {
        TCITEMW tab{};
        tab.mask = TCIF_TEXT;
        tab.pszText = const_cast<wchar_t*>(L"");
        SendDlgItemMessageW(Handle(), IDC_COPY_ISSUES, TCM_INSERTITEMW,
                            static_cast<WPARAM>(Tab(kind)), reinterpret_cast<LPARAM>(&tab));
    }
    SetMinimumSize(kWidth / 2, kHeight / 2);
    SetWindowPos(Handle(), nullptr, 0, 0, Scale(kWidth), Scale(kHeight),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    win32::CentreWindowOver(Handle(), nullptr);
    LayPanesOverTheTabs();
    using win32::Anchors;
    anchors_.Capture(Handle(), {{IDT_COPY_HEADER, Anchors::SizeX},
                                {IDP_COPY_PROGRESS, Anchors::SizeX},
                                {IDT_COPY_AMOUNTS, Anchors::SizeX},
                                {IDT_COPY_CURRENT_FILE, Anchors::SizeX},
                                {IDT_COPY_SPEED, Anchors::SizeX},
                                {IDT_COPY_STATUS, Anchors::SizeX},
                                {IDT_COPY_NOTES, Anchors::SizeX},
                                {IDC_COPY_ISSUES, Anchors::SizeX | Anchors::SizeY},
                                {IDE_COPY_FAILED, Anchors::SizeX | Anchors::SizeY},
                                {IDE_COPY_SKIPPED, Anchors::SizeX | Anchors::SizeY},
                                {IDB_COPY_PAUSE, Anchors::MoveX | Anchors::MoveY},
                                {IDB_COPY_CANCEL, Anchors::MoveX | Anchors::MoveY}});
    form_.FormCreate();
}

// The failed and the skipped files share the tabs' page, one pane showing at a time.
void Win32CopyWindow::LayPanesOverTheTabs() {
    const HWND tabs = Item(IDC_COPY_ISSUES);
    RECT page{};
    GetWindowRect(tabs, &page);
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&page), 2);
    SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
    for (const int pane : {IDE_COPY_FAILED, IDE_COPY_SKIPPED}) {
        SetWindowPos(Item(pane), HWND_TOP, page.left, page.top, page.right - page.left,
                     page.bottom - page.top, SWP_NOACTIVATE);
    }
}

void Win32CopyWindow::ShowPane(int tab) {
    for (const IssueKind kind : {IssueKind::Failed, IssueKind::Skipped}) {
        ShowWindow(Item(Pane(kind)), Tab(kind) == tab ? SW_SHOW : SW_HIDE);
    }
}

void Win32CopyWindow::OnCommand(int id, int) {
    switch (id) {
    case IDB_COPY_PAUSE:
        form_.btnPauseClick();
        break;
    case IDB_COPY_CANCEL:
        form_.btnCancelClick();
        break;
    case IDCANCEL:
        // Esc, from the dialog manager.
        form_.EscapePressed();
        break;
    default:
        break;
    }
}

LRESULT Win32CopyWindow::OnNotify(NMHDR& header) {
    if (header.idFrom == IDC_COPY_ISSUES && header.code == TCN_SELCHANGE) {
        ShowPane(static_cast<int>(SendMessageW(header.hwndFrom, TCM_GETCURSEL, 0, 0)));
    }
    return 0;
}

void Win32CopyWindow::OnSize(int width, int height) {
    anchors_.Apply(width, height);
}

bool Win32CopyWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    switch (message) {
    case WM_TIMER:
        if (wParam != kTickTimer) {
            return false;
        }
        form_.Tick();
        break;
    case WM_CLOSE:
        // The close box, or the system ending the session: a running job is cancelled and
        // the window goes once it has stopped.
        if (form_.CloseQuery()) {
            Close();
        }
        break;
    case WM_QUERYENDSESSION:
        // The session may end (the system's own answer, which it reads from the dialog's
        // result, not from this procedure's): the job is stopped in any case.
        form_.CloseQuery();
        return false;
    case WM_ENDSESSION:
        // The process ends after this returns: the job stops and its end is recorded first.
        if (wParam != 0) {
            form_.EndSession();
        }
        break;
    case WM_DPICHANGED:
        anchors_.FollowDpiChange(Handle(), HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        break;
    default:
        return false;
    }
    result = TRUE;
    return true;
}

int Win32CopyWindow::Id(CopyWindow::Item item) {
    switch (item) {
    case CopyWindow::Item::labelHeader:
        return IDT_COPY_HEADER;
    case CopyWindow::Item::labelAmounts:
        return IDT_COPY_AMOUNTS;
    case CopyWindow::Item::labelCurrentFile:
        return IDT_COPY_CURRENT_FILE;
    case CopyWindow::Item::labelSpeed:
        return IDT_COPY_SPEED;
    case CopyWindow::Item::labelStatus:
        return IDT_COPY_STATUS;
    case CopyWindow::Item::labelNotes:
        return IDT_COPY_NOTES;
    case CopyWindow::Item::btnPause:
        return IDB_COPY_PAUSE;
    case CopyWindow::Item::btnCancel:
        return IDB_COPY_CANCEL;
    }
    return 0;
}

int Win32CopyWindow::Pane(IssueKind kind) {
    return kind == IssueKind::Failed ? IDE_COPY_FAILED : IDE_COPY_SKIPPED;
}

int Win32CopyWindow::Tab(IssueKind kind) {
    return kind == IssueKind::Failed ? 0 : 1;
}

void Win32CopyWindow::SetText(CopyWindow::Item item, const std::string& text) {
    // Set only when changed: a label repainted five times a second flickers.
    if (ItemText(Id(item)) != text) {
        SetItemText(Id(item), text);
    }
}

void Win32CopyWindow::Show(CopyWindow::Item item, bool visible) {
    ShowWindow(Item(Id(item)), visible ? SW_SHOW : SW_HIDE);
}

void Win32CopyWindow::Enable(CopyWindow::Item item, bool enabled) {
    EnableItem(Id(item), enabled);
}

void Win32CopyWindow::Focus(CopyWindow::Item item) {
    FocusItem(Id(item));
}

void Win32CopyWindow::SetProgress(int permille) {
    SendDlgItemMessageW(Handle(), IDP_COPY_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(permille), 0);
}

void Win32CopyWindow::AppendIssue(IssueKind kind, const std::string& line) {
    const HWND pane = Item(Pane(kind));
    const int end = GetWindowTextLengthW(pane);
    const std::wstring text = (end > 0 ? L"\r\n" : L"") + win32::Widen(line);
    SendMessageW(pane, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

void Win32CopyWindow::SetIssueCaption(IssueKind kind, const std::string& caption) {
    std::wstring text = win32::Widen(caption);
    TCITEMW tab{};
    tab.mask = TCIF_TEXT;
    tab.pszText = text.data();
    SendDlgItemMessageW(Handle(), IDC_COPY_ISSUES, TCM_SETITEMW, static_cast<WPARAM>(Tab(kind)),
                        reinterpret_cast<LPARAM>(&tab));
}

void Win32CopyWindow::ShowIssues(IssueKind kind) {
    SendDlgItemMessageW(Handle(), IDC_COPY_ISSUES, TCM_SETCURSEL, static_cast<WPARAM>(Tab(kind)),
                        0);
    ShowPane(Tab(kind));
}

void Win32CopyWindow::SetTickInterval(int milliseconds) {
    SetTimer(Handle(), kTickTimer, static_cast<UINT>(milliseconds), nullptr);
}

void Win32CopyWindow::Close() {
    KillTimer(Handle(), kTickTimer);
    End(0);
    // Closed from a message sent by another program (its Close pressed, the session ending),
    // which the loop's GetMessage handled inside its wait: a posted message wakes the loop to
    // see the window gone.
    PostMessageW(nullptr, WM_NULL, 0, 0);
}

int RunInWindow(const Request& request) {
    Win32CopyWindow window(request);
    const HWND handle = window.Create();
    CancelOnSignals(window.control());
    ShowWindow(handle, SW_SHOWNORMAL);
    window.Start();
    MSG msg{};
    // Until the window is gone: it goes itself, when closed or, with /Close, when done.
    while (window.Handle() != nullptr && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(window.Handle(), &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return window.ExitStatus();
}

} // namespace velcrest::copier
