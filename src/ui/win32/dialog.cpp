#include "ui/win32/dialog.h"

#include "platform/win32/winapi.h"
#include "ui/dialogs.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>

namespace velcrest::win32 {

namespace {

// Posted at each activation, so that the handler runs once the activation is complete.
constexpr UINT kActivated = WM_APP + 1;

ErrorReport& Report() {
    static ErrorReport report = [](const std::string& text) {
        MessageBoxW(GetActiveWindow(), Widen(text).c_str(), L"Velcrest", MB_OK | MB_ICONERROR);
    };
    return report;
}

HINSTANCE Instance() {
    return GetModuleHandleW(nullptr);
}

// The button's click is reported as a click does it, but the focus stays in the edit: when
// the window opened by the button closes, the user is back where F4 was pressed.
LRESULT CALLBACK PressButtonOnF4(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                 DWORD_PTR button) {
    if (message == WM_KEYDOWN && wParam == VK_F4) {
        const auto pressed = reinterpret_cast<HWND>(button);
        if (IsWindowEnabled(pressed)) {
            SendMessageW(GetParent(pressed), WM_COMMAND,
                         MAKEWPARAM(GetDlgCtrlID(pressed), BN_CLICKED),
                         reinterpret_cast<LPARAM>(pressed));
        }
        return 0;
    }
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(edit, PressButtonOnF4, id);
    }
    return DefSubclassProc(edit, message, wParam, lParam);
}

} // namespace

void SetErrorReport(ErrorReport report) {
    Report() = std::move(report);
}

void ReportingErrors(const std::function<void()>& step) {
    RunReportingErrors(Report(), step);
}

std::string WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Narrow(text);
}

void SetWindowTextUtf8(HWND window, const std::string& text) {
    SetWindowTextW(window, Widen(text).c_str());
}

HICON ProgramIcon(int iconId, bool small, UINT dpi) {
    const int size = GetSystemMetricsForDpi(small ? SM_CXSMICON : SM_CXICON, dpi);
    return static_cast<HICON>(
        LoadImageW(Instance(), MAKEINTRESOURCEW(iconId), IMAGE_ICON, size, size, LR_SHARED));
}

void CentreWindowOver(HWND window, HWND other) {
    RECT self{};
    RECT area{};
    GetWindowRect(window, &self);
    MONITORINFO monitor{sizeof monitor, {}, {}, 0};
    const bool overOther = other != nullptr && IsWindowVisible(other);
    GetMonitorInfoW(MonitorFromWindow(overOther ? other : window, MONITOR_DEFAULTTOPRIMARY),
                    &monitor);
    const RECT& work = monitor.rcWork;
    if (overOther) {
        GetWindowRect(other, &area);
    } else {
        area = work;
    }
    // A window the user may size anyway is made no larger than lets it stand centred within
    // the work area (a main window by the screen's edge, say), down to its least size.
    const bool sizeable = (GetWindowLongPtrW(window, GWL_STYLE) & WS_THICKFRAME) != 0;
    MINMAXINFO limits{};
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    const auto fitted = [sizeable](LONG size, LONG from, LONG to, LONG low, LONG high, LONG least) {
        const LONG room = 2 * std::min((from + to) / 2 - low, high - (from + to) / 2);
        // Over a window whose middle is off the work area, it keeps its size.
        return sizeable && room > 0 && size > room ? std::max(room, least) : size;
    };
    const LONG width = fitted(self.right - self.left, area.left, area.right, work.left, work.right,
                              limits.ptMinTrackSize.x);
    const LONG height = fitted(self.bottom - self.top, area.top, area.bottom, work.top, work.bottom,
                               limits.ptMinTrackSize.y);
    const auto centred = [](LONG from, LONG to, LONG size, LONG low, LONG high) {
        return std::clamp((from + to - size) / 2, low, std::max(low, high - size));
    };
    SetWindowPos(window, nullptr, centred(area.left, area.right, width, work.left, work.right),
                 centred(area.top, area.bottom, height, work.top, work.bottom), width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void BrowseWithF4(HWND edit, HWND button) {
    SetWindowSubclass(edit, PressButtonOnF4, 1, reinterpret_cast<DWORD_PTR>(button));
}

Dialog::Dialog(int templateId) : templateId_(templateId) {}

Dialog::~Dialog() {
    if (window_ != nullptr && !modal_) {
        DestroyWindow(window_);
    }
}

INT_PTR Dialog::RunModal(HWND owner) {
    modal_ = true;
    const INT_PTR result = DialogBoxParamW(Instance(), MAKEINTRESOURCEW(templateId_), owner,
                                           Procedure, reinterpret_cast<LPARAM>(this));
    if (result == -1) {
        throw std::runtime_error("The window could not be opened: " +
                                 SystemMessage(GetLastError()));
    }
    return result;
}

HWND Dialog::CreateModeless(HWND owner) {
    modal_ = false;
    if (CreateDialogParamW(Instance(), MAKEINTRESOURCEW(templateId_), owner, Procedure,
                           reinterpret_cast<LPARAM>(this)) == nullptr) {
        throw std::runtime_error("The window could not be opened: " +
                                 SystemMessage(GetLastError()));
    }
    return window_;
}

INT_PTR CALLBACK Dialog::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        reinterpret_cast<Dialog*>(lParam)->window_ = window;
    }
    auto* self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(window, DWLP_USER));
    if (self == nullptr) {
        return FALSE;
    }
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, DWLP_USER, 0);
        self->window_ = nullptr;
        return FALSE;
    }
    INT_PTR result = FALSE;
    ReportingErrors([&] { result = self->Dispatch(message, wParam, lParam); });
    return result;
}

INT_PTR Dialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        OnInit();
        if (modal_) {
            CentreWindowOver(window_, GetWindow(window_, GW_OWNER));
        }
        return TRUE;
    case WM_COMMAND:
        // A control reporting a change the program made itself is not heard.
        if (silence_ == 0 || lParam == 0) {
            OnCommand(LOWORD(wParam), HIWORD(wParam));
        }
        return TRUE;
    case WM_NOTIFY:
        SetWindowLongPtrW(window_, DWLP_MSGRESULT, OnNotify(*reinterpret_cast<NMHDR*>(lParam)));
        return TRUE;
    case WM_SIZE:
        OnSize(LOWORD(lParam), HIWORD(lParam));
        return FALSE;
    case WM_SHOWWINDOW:
        if (wParam != 0 && lParam == 0) {
            OnShow();
            // A modal dialog is activated while still hidden, when its first control takes
            // the focus; it counts as activated once it shows.
            if (GetActiveWindow() == window_) {
                PostMessageW(window_, kActivated, 0, 0);
            }
        }
        return FALSE;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) {
            PostMessageW(window_, kActivated, 0, 0);
        }
        return FALSE;
    case kActivated:
        if (IsWindowVisible(window_)) {
            OnActivated();
        }
        return TRUE;
    case WM_GETMINMAXINFO:
        if (minimum_.cx > 0) {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMinTrackSize = {Scale(minimum_.cx), Scale(minimum_.cy)};
            return TRUE;
        }
        return FALSE;
    default: {
        INT_PTR result = FALSE;
        return OnMessage(message, wParam, lParam, result) ? result : FALSE;
    }
    }
}

void Dialog::OnCommand(int id, int) {
    if (id == IDCANCEL && modal_) {
        End(IDCANCEL);
    }
}

LRESULT Dialog::OnNotify(NMHDR&) {
    return 0;
}

void Dialog::OnSize(int, int) {}

bool Dialog::OnMessage(UINT, WPARAM, LPARAM, INT_PTR&) {
    return false;
}

void Dialog::End(INT_PTR result) {
    if (modal_) {
        EndDialog(window_, result);
    } else {
        DestroyWindow(window_);
    }
}

std::string Dialog::ItemText(int id) const {
    return WindowText(Item(id));
}

void Dialog::SetItemText(int id, const std::string& text) {
    const HWND item = Item(id);
    Silently([&] { SetWindowTextUtf8(item, text); });
    // An edit that has the focus shows new text as it shows any text it is given the focus
    // with: selected, so that typing replaces it.
    if (GetFocus() == item && (SendMessageW(item, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0) {
        SendMessageW(item, EM_SETSEL, 0, -1);
    }
}

void Dialog::EnableItem(int id, bool enabled) {
    EnableWindow(Item(id), enabled ? TRUE : FALSE);
}

bool Dialog::ItemChecked(int id) const {
    return IsDlgButtonChecked(window_, id) == BST_CHECKED;
}

void Dialog::CheckItem(int id, bool checked) {
    CheckDlgButton(window_, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

void Dialog::FocusItem(int id) {
    // Through the dialog manager, which also moves the default button.
    SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(id)), TRUE);
}

void Dialog::Silently(const std::function<void()>& change) {
    ++silence_;
    try {
        change();
    } catch (...) {
        --silence_;
        throw;
    }
    --silence_;
}

UINT Dialog::Dpi() const {
    return GetDpiForWindow(window_);
}

int Dialog::Scale(int designPixels) const {
    return MulDiv(designPixels, static_cast<int>(Dpi()), USER_DEFAULT_SCREEN_DPI);
}

void Dialog::SetMinimumSize(int width, int height) {
    minimum_ = {width, height};
}

void Dialog::SetClientSize(int width, int height) {
    RECT frame{0, 0, Scale(width), Scale(height)};
    AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)),
                             FALSE, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)),
                             Dpi());
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace velcrest::win32
