/*
 * Passes window messages to form_ and carries out on the controls what form_ asks for through the
 * View methods. OnInit builds the two bars, moves the template's controls between them, records
 * the anchors and only then sets the size and calls FormCreate; Show restores the placement before
 * the window appears. The source list holds just a row count, and ShowName fetches its texts from
 * form_.Names() as they are painted. Changes this class makes to the list run inside Silently, so
 * that ReportSelection does not send them back to form_ as the user's.
 */
#include "ui/win32/mainForm.h"

#include "platform/win32/winapi.h"
#include "ui/win32/resource.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <iterator>

namespace velcrest {

namespace {

using Control = TfrmMain::Control;

constexpr int kClientWidth = 624;
constexpr int kClientHeight = 441;
constexpr int kMinimumWidth = 640;
constexpr int kMinimumHeight = 480;
constexpr int kSpacerWidth = 20;
// Dialog units the template leaves free above its controls for the toolbar, and between the
// list and the status bar.
constexpr int kToolbarUnits = 16;
constexpr int kMarginUnits = 6;

int Id(Control control) {
    switch (control) {
    case Control::btnStart:
        return IDB_START;
    case Control::btnRestore:
        return IDB_RESTORE;
    case Control::btnSettings:
        return IDB_SETTINGS;
    case Control::btnHelp:
        return IDB_HELP;
    case Control::btnClose:
        return IDB_CLOSE;
    case Control::editRootDirectory:
        return IDE_ROOT_DIRECTORY;
    case Control::labelSourceDirectories:
        return IDT_SOURCE_DIRECTORIES;
    case Control::listSourceDirectories:
        return IDL_SOURCE_DIRECTORIES;
    case Control::btnAddSourceDirectory:
        return IDB_ADD_SOURCE_DIRECTORY;
    case Control::btnRemoveSourceDirectory:
        return IDB_REMOVE_SOURCE_DIRECTORY;
    case Control::btnClearSourceDirectories:
        return IDB_CLEAR_SOURCE_DIRECTORIES;
    // SetText deals with the three status bar panes itself and does not come here for them.
    default:
        return 0;
    }
}

// Relies on the toolbar ids being one unbroken range from IDB_START to IDB_CLOSE. Another
// control's id inside it would be sent to ToolbarClick, which takes an id it does not list for
// Close.
bool OnToolbar(int id) {
    return id >= IDB_START && id <= IDB_CLOSE;
}

// Where the system would put a new window of its own choosing.
POINT SystemChosenPosition() {
    // CW_USEDEFAULT works only for overlapped windows, hence the probe's style. Without WS_VISIBLE
    // it does not appear on screen, and it is destroyed once its corner is known.
    const HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                       CW_USEDEFAULT, 0, nullptr, nullptr, nullptr, nullptr);
    RECT rect{};
    GetWindowRect(probe, &rect);
    DestroyWindow(probe);
    return {rect.left, rect.top};
}

// Vertical dialog units are eighths of the dialog font's height, so with a font 16 pixels high, 16
// units come to 32 pixels.
int DialogUnitsY(HWND dialog, int units) {
    RECT rect{0, 0, 0, units};
    MapDialogRect(dialog, &rect);
    return rect.bottom;
}

int ClientWidth(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return client.right;
}

int Height(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect.bottom - rect.top;
}

} // namespace

Win32MainForm::Win32MainForm(Dialogs& dialogs, History* history)
    : win32::Dialog(IDD_MAIN), form_(*this, dialogs, history) {}

HWND Win32MainForm::Create() {
    accelerators_ =
        LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAIN_ACCELERATORS));
    return CreateModeless(nullptr);
}

void Win32MainForm::OnInit() {
    SendMessageW(Handle(), WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(win32::ProgramIcon(IDI_VELCREST, false, Dpi())));
    SendMessageW(Handle(), WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(win32::ProgramIcon(IDI_VELCREST, true, Dpi())));
    CreateBars();
    FitControlsBetweenBars();
    using win32::Anchors;
    // Has to follow FitControlsBetweenBars, which moves and resizes the controls; recorded
    // earlier, the anchors would bring back the template's layout at the next resize.
    anchors_.Capture(Handle(), {{IDE_ROOT_DIRECTORY, Anchors::SizeX},
                                {IDB_ROOT_DIRECTORY, Anchors::MoveX},
                                {IDL_SOURCE_DIRECTORIES, Anchors::SizeX | Anchors::SizeY},
                                {IDB_ADD_SOURCE_DIRECTORY, Anchors::MoveX},
                                {IDB_REMOVE_SOURCE_DIRECTORY, Anchors::MoveX},
                                {IDB_CLEAR_SOURCE_DIRECTORIES, Anchors::MoveX}});
    SetMinimumSize(kMinimumWidth, kMinimumHeight);
    SetClientSize(kClientWidth, kClientHeight);
    SetText(Control::RzStatusPaneCopyright, TfrmMain::kCopyright);
    win32::BrowseWithF4(Item(IDE_ROOT_DIRECTORY), Item(IDB_ROOT_DIRECTORY));

    // Runs once the bars and controls exist, since form_ may set texts and states through the View
    // methods from here on.
    win32::ReportingErrors([this] { form_.FormCreate(); });
    // Without a saved placement the window moves to where the system would have put it, and keeps
    // the size set above.
    if (!form_.PlacementSaved()) {
        const POINT chosen = SystemChosenPosition();
        SetWindowPos(Handle(), nullptr, chosen.x, chosen.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // From here on, dropped files arrive as WM_DROPFILES, which OnMessage hands to TakeDrop.
    DragAcceptFiles(Handle(), TRUE);
}

void Win32MainForm::CreateBars() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const auto font = SendMessageW(Handle(), WM_GETFONT, 0, 0);
    toolbar_ = CreateWindowExW(
        0, TOOLBARCLASSNAMEW, nullptr,
        WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_LIST | CCS_TOP, 0, 0, 0, 0, Handle(),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_TOOLBAR)), instance, nullptr);
    SendMessageW(toolbar_, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
    // A toolbar made with CreateWindowExW must learn the size of TBBUTTON before any button is
    // added.
    SendMessageW(toolbar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // The buttons carry text only, so no room is kept for images.
    SendMessageW(toolbar_, TB_SETBITMAPSIZE, 0, MAKELPARAM(0, 0));
    constexpr BYTE kText = BTNS_BUTTON | BTNS_AUTOSIZE | BTNS_SHOWTEXT;
    const auto button = [](int id, const wchar_t* caption) {
        return TBBUTTON{
            I_IMAGENONE, id, TBSTATE_ENABLED, kText, {}, 0, reinterpret_cast<INT_PTR>(caption)};
    };
    const TBBUTTON spacer{0, 0, 0, BTNS_SEP, {}, 0, 0};
    const TBBUTTON buttons[] = {
        button(IDB_START, L"&Start"),       spacer, button(IDB_RESTORE, L"&Restore"), spacer,
        button(IDB_SETTINGS, L"Se&ttings"), spacer, button(IDB_HELP, L"Help"),        spacer,
        button(IDB_CLOSE, L"&Close")};
    SendMessageW(toolbar_, TB_ADDBUTTONSW, std::size(buttons), reinterpret_cast<LPARAM>(buttons));
    // Gives the toolbar its final height, which FitControlsBetweenBars reads next.
    SendMessageW(toolbar_, TB_AUTOSIZE, 0, 0);

    statusBar_ = CreateWindowExW(
        0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP | SBARS_TOOLTIPS, 0, 0,
        0, 0, Handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_STATUS_BAR)), instance,
        nullptr);
    SendMessageW(statusBar_, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
    // The status bar works out its own place along the parent's bottom edge on WM_SIZE; the zero
    // sizes do not matter.
    SendMessageW(statusBar_, WM_SIZE, 0, 0);
}

// The template leaves room for bars of its font's size; the bars take what they need.
void Win32MainForm::FitControlsBetweenBars() {
    // With a toolbar 38 pixels high and 32 pixels left free, everything moves down by 6; a lower
    // toolbar gives a negative shift and moves it up.
    const int shift = Height(toolbar_) - DialogUnitsY(Handle(), kToolbarUnits);
    for (HWND child = GetWindow(Handle(), GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        // The bars are children of the dialog too, but they place themselves.
        if (child == toolbar_ || child == statusBar_) {
            continue;
        }
        RECT rect{};
        GetWindowRect(child, &rect);
        // Two points are the rectangle's two corners, turned from screen to client coordinates,
        // which SetWindowPos expects for a child.
        MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&rect), 2);
        SetWindowPos(child, nullptr, rect.left, rect.top + shift, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT client{};
    RECT list{};
    GetClientRect(Handle(), &client);
    const HWND listWindow = Item(IDL_SOURCE_DIRECTORIES);
    GetWindowRect(listWindow, &list);
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&list), 2);
    // The list has already been shifted, so only its height changes here. For a client height of
    // 441, a status bar of 23 and a margin of 12 pixels, the list ends at 406.
    const int bottom = client.bottom - Height(statusBar_) - DialogUnitsY(Handle(), kMarginUnits);
    SetWindowPos(listWindow, nullptr, 0, 0, list.right - list.left, bottom - list.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32MainForm::OnSize(int width, int height) {
    // Both bars fit themselves to the parent's new width before the panes are divided and the
    // anchored controls follow.
    SendMessageW(toolbar_, TB_AUTOSIZE, 0, 0);
    SendMessageW(statusBar_, WM_SIZE, 0, 0);
    SizeStatusPanes(width);
    anchors_.Apply(width, height);
    RECT list{};
    // Read after the anchors have resized the list. A width of 600 pixels at 144 DPI is reported
    // as 400.
    GetClientRect(Item(IDL_SOURCE_DIRECTORIES), &list);
    // The behaviour counts columns in design pixels.
    form_.FormResize(MulDiv(list.right, USER_DEFAULT_SCREEN_DPI, static_cast<int>(Dpi())));
}

// The copyright and the version as wide as their texts, the last run taking the rest.
void Win32MainForm::SizeStatusPanes(int width) {
    const win32::TextMeasure measure(statusBar_);
    const int copyright = measure.Width(copyright_) + Scale(12);
    const int version = measure.Width(version_) + Scale(12);
    const int versionEdge = std::max(copyright, width - Scale(kSpacerWidth));
    const int edges[] = {copyright, std::max(copyright, versionEdge - version), versionEdge, -1};
    SendMessageW(statusBar_, SB_SETPARTS, std::size(edges), reinterpret_cast<LPARAM>(edges));
}

void Win32MainForm::SetPaneText(StatusPane pane, const std::wstring& text) {
    SendMessageW(statusBar_, SB_SETTEXTW, static_cast<WPARAM>(pane),
                 reinterpret_cast<LPARAM>(text.c_str()));
}

int Win32MainForm::PaneUnderCursor() const {
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(statusBar_, &cursor);
    // The spacer counts as a part as well, so over it the result is 3, which is none of the
    // StatusPane values.
    const auto panes = static_cast<int>(SendMessageW(statusBar_, SB_GETPARTS, 0, 0));
    for (int pane = 0; pane < panes; ++pane) {
        RECT rect{};
        SendMessageW(statusBar_, SB_GETRECT, static_cast<WPARAM>(pane),
                     reinterpret_cast<LPARAM>(&rect));
        if (PtInRect(&rect, cursor)) {
            return pane;
        }
    }
    return -1;
}

// The panes that open something show the hand over them.
bool Win32MainForm::StatusSetCursor() {
    const int pane = PaneUnderCursor();
    if (pane != kCopyrightPane && pane != kLastRunPane) {
        return false;
    }
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    // A dialog procedure passes a message's result through DWLP_MSGRESULT. TRUE tells the status
    // bar, which asks its parent first, to leave the cursor alone.
    SetWindowLongPtrW(Handle(), DWLP_MSGRESULT, TRUE);
    return true;
}

void Win32MainForm::Show(int showCommand) {
    // The placement is restored while the window is still hidden.
    win32::ReportingErrors([this] { form_.FormShow(); });
    // A maximized placement takes precedence over the command the caller passes in.
    ShowWindow(Handle(), maximizeOnShow_ ? SW_SHOWMAXIMIZED : showCommand);
}

bool Win32MainForm::PreTranslate(MSG& message) {
    // The order matters: IsDialogMessageW gets only the keys that the accelerator table has not
    // used up.
    return TranslateAcceleratorW(Handle(), accelerators_, &message) != 0 ||
           IsDialogMessageW(Handle(), &message) != 0;
}

void Win32MainForm::OnCommand(int id, int code) {
    if (OnToolbar(id)) {
        ToolbarClick(id);
        return;
    }
    switch (id) {
    case IDE_ROOT_DIRECTORY:
        // An edit box also sends WM_COMMAND for focus changes and the like; only a change of its
        // text concerns form_.
        if (code == EN_CHANGE) {
            form_.editRootDirectoryChange(ItemText(IDE_ROOT_DIRECTORY));
        }
        return;
    case IDB_ROOT_DIRECTORY:
        form_.editRootDirectoryButtonClick();
        return;
    case IDB_ADD_SOURCE_DIRECTORY:
        form_.btnAddSourceDirectoryClick();
        return;
    case IDB_REMOVE_SOURCE_DIRECTORY:
        form_.btnRemoveSourceDirectoryClick();
        return;
    case IDB_CLEAR_SOURCE_DIRECTORIES:
        form_.btnClearSourceDirectoriesClick();
        return;
    // Does the same as a click on the last run's pane.
    case IDA_HISTORY:
        form_.RzStatusPaneLastRunClick();
        return;
    default:
        // Enter and Esc outside a button mean nothing here.
        return;
    }
}

void Win32MainForm::ToolbarClick(int id) {
    // Access keys arrive through the accelerator table, also for a disabled button.
    if (SendMessageW(toolbar_, TB_ISBUTTONENABLED, static_cast<WPARAM>(id), 0) == 0) {
        return;
    }
    switch (id) {
    case IDB_START:
        form_.btnStartClick();
        return;
    case IDB_RESTORE:
        form_.btnRestoreClick();
        return;
    case IDB_SETTINGS:
        form_.btnSettingsClick();
        return;
    case IDB_HELP:
        form_.btnHelpClick();
        return;
    // Only IDB_CLOSE is left here, because OnCommand lets in nothing but toolbar ids.
    default:
        form_.btnCloseClick();
        return;
    }
}

LRESULT Win32MainForm::OnNotify(NMHDR& header) {
    if (header.idFrom == IDL_SOURCE_DIRECTORIES) {
        ListNotify(header);
    } else if (header.idFrom == IDC_STATUS_BAR && header.code == NM_CLICK) {
        // For a click on a status bar, dwItemSpec is the index of the pane, which matches
        // StatusPane.
        switch (reinterpret_cast<NMMOUSE&>(header).dwItemSpec) {
        case kCopyrightPane:
            form_.RzStatusPaneCopyrightClick();
            break;
        case kLastRunPane:
            form_.RzStatusPaneLastRunClick();
            break;
        default:
            break;
        }
    }
    return 0;
}

void Win32MainForm::ListNotify(NMHDR& header) {
    switch (header.code) {
    case LVN_GETDISPINFOW:
        ShowName(reinterpret_cast<NMLVDISPINFOW&>(header));
        return;
    case NM_CUSTOMDRAW:
        // The list view sizes its columns to the names it holds when it first paints them
        // (Wine at least); they share the list's width all the same.
        if (reinterpret_cast<NMCUSTOMDRAW&>(header).dwDrawStage == CDDS_PREPAINT) {
            FitColumns();
        }
        return;
    case LVN_ITEMCHANGED:
        // Other changes to an item leave the selection as it was.
        if ((reinterpret_cast<NMLISTVIEW&>(header).uChanged & LVIF_STATE) != 0) {
            ReportSelection();
        }
        return;
    // A list that holds only a count sends this one notice when a whole range of rows changes
    // state.
    case LVN_ODSTATECHANGED:
    case NM_SETFOCUS:
    case NM_KILLFOCUS:
        ReportSelection();
        return;
    case NM_DBLCLK:
        // A double click on the empty part of the list has the row -1 and removes nothing.
        if (reinterpret_cast<NMITEMACTIVATE&>(header).iItem >= 0) {
            form_.btnRemoveSourceDirectoryClick();
        }
        return;
    case LVN_KEYDOWN:
        if (reinterpret_cast<NMLVKEYDOWN&>(header).wVKey == VK_DELETE) {
            form_.btnRemoveSourceDirectoryClick();
        }
        return;
    default:
        return;
    }
}

void Win32MainForm::ShowName(NMLVDISPINFOW& request) const {
    const auto& names = form_.Names();
    // A row of -1 becomes a huge number in this cast, so the single comparison with names.size()
    // rejects it along with rows past the end.
    const auto row = static_cast<std::size_t>(request.item.iItem);
    if ((request.item.mask & LVIF_TEXT) == 0 || row >= names.size() ||
        request.item.cchTextMax <= 0) {
        return;
    }
    // Copies at most cchTextMax - 1 characters and ends them with a null: a buffer of 260 takes
    // 259 and cuts off the rest.
    lstrcpynW(request.item.pszText, win32::Widen(names[row]).c_str(), request.item.cchTextMax);
}

void Win32MainForm::ReportSelection() {
    if (!Silenced()) {
        form_.ActionSourceItemSelectionChangeExecute(List().Selected());
    }
}

bool Win32MainForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    switch (message) {
    case WM_CLOSE:
        // The window closes even when saving fails; the failure has been reported.
        win32::ReportingErrors([this] { form_.FormClose(); });
        // The dialog is modeless, so it is ended by destroying it, and the message loop has to be
        // told to stop separately.
        DestroyWindow(Handle());
        PostQuitMessage(0);
        break;
    case WM_DROPFILES:
        TakeDrop(reinterpret_cast<HDROP>(wParam));
        break;
    case WM_DPICHANGED:
        // The high word is the new DPI, and lParam points to the window rectangle the system
        // suggests for it.
        anchors_.FollowDpiChange(Handle(), HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        break;
    case WM_SETCURSOR:
        // Returning false leaves the cursor to the default handling, as over other controls, the
        // size grip and panes that open nothing.
        if (reinterpret_cast<HWND>(wParam) != statusBar_ || LOWORD(lParam) != HTCLIENT ||
            !StatusSetCursor()) {
            return false;
        }
        break;
    default:
        return false;
    }
    // Reached by each case that breaks out of the switch, meaning the message has been dealt with.
    result = TRUE;
    return true;
}

void Win32MainForm::TakeDrop(HDROP drop) {
    std::vector<std::string> paths;
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The length query leaves out the closing null, hence the extra character. A path of 7
        // characters gets a buffer of 8, and the resize to the returned 7 drops the null again.
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        paths.push_back(win32::Narrow(path));
    }
    // Released before any notice, so that the shell is not held up.
    DragFinish(drop);
    form_.WMDropFiles(paths);
}

win32::OwnerDataList Win32MainForm::List() const {
    return win32::OwnerDataList(Item(IDL_SOURCE_DIRECTORIES));
}

void Win32MainForm::Enable(Control control, bool enabled) {
    const int id = Id(control);
    // Toolbar buttons are not windows of their own, so they are switched through the toolbar by
    // command id.
    if (OnToolbar(id)) {
        SendMessageW(toolbar_, TB_ENABLEBUTTON, static_cast<WPARAM>(id), enabled ? TRUE : FALSE);
    } else {
        EnableItem(id, enabled);
    }
}

void Win32MainForm::SetText(Control control, const std::string& text) {
    switch (control) {
    case Control::RzStatusPaneCopyright:
        // Stored first, because SizeStatusPanes measures the member to find the pane's width.
        copyright_ = win32::Widen(text);
        SizeStatusPanes(ClientWidth(Handle()));
        SetPaneText(kCopyrightPane, copyright_);
        return;
    case Control::RzStatusPaneLastRun: {
        // This text is not kept and the panes are not divided anew: the last run gets whatever
        // width the other two leave.
        const std::wstring lastRun = win32::Widen(text);
        SetPaneText(kLastRunPane, lastRun);
        // Shown whole in a tip when the pane cuts it short.
        SendMessageW(statusBar_, SB_SETTIPTEXTW, kLastRunPane,
                     reinterpret_cast<LPARAM>(lastRun.c_str()));
        return;
    }
    case Control::RzStatusPaneVersion:
        version_ = win32::Widen(text);
        SizeStatusPanes(ClientWidth(Handle()));
        SetPaneText(kVersionPane, version_);
        return;
    default:
        SetItemText(Id(control), text);
        return;
    }
}

// Only the number of names is used; the texts come from form_.Names() when the rows are painted.
void Win32MainForm::SetItems(const std::vector<std::string>& names) {
    Silently([&] {
        // The selection goes first, so that no row of the old list stays selected under the new
        // count.
        List().Select(-1);
        List().SetCount(static_cast<int>(names.size()));
    });
}

void Win32MainForm::InsertItem(int row, const std::string&) {
    Silently([&] {
        const int selected = List().Selected();
        List().SetCount(List().Count() + 1);
        // The selection is a row number, so it has to move along with its name: with row 2
        // selected, an insertion at 1 or 2 makes it 3, and one at 3 leaves it. With nothing
        // selected, -1 stays below any valid row.
        if (selected >= row) {
            List().Select(selected + 1);
        }
    });
}

// Which row went does not matter to a list that holds only a count. It ends up with no selection,
// and SelectItem can set a new one afterwards.
void Win32MainForm::RemoveItem(int) {
    Silently([&] {
        List().Select(-1);
        List().SetCount(List().Count() - 1);
    });
}

void Win32MainForm::SelectItem(int row) {
    Silently([&] { List().Select(row); });
}

void Win32MainForm::SetColumns(int columns) {
    // At least one column, since FitColumns divides by this number.
    columns_ = std::max(columns, 1);
    FitColumns();
}

void Win32MainForm::FitColumns() {
    RECT list{};
    GetClientRect(Item(IDL_SOURCE_DIRECTORIES), &list);
    // Rounded down, so the columns together do not exceed the list: 610 pixels over 3 columns give
    // 203 each.
    const int width = list.right / columns_;
    // ListNotify calls this at the start of each paint; setting an unchanged width there would ask
    // for yet another repaint.
    if (List().ColumnWidth() != width) {
        List().SetColumnWidth(width);
    }
}

void Win32MainForm::QuitApplication() {
    PostQuitMessage(0);
}

WindowRect Win32MainForm::NormalRect() {
    WINDOWPLACEMENT placement{sizeof placement, 0, 0, {}, {}, {}};
    GetWindowPlacement(Handle(), &placement);
    // This is the restored rectangle even while the window is maximized. It may be in workspace
    // coordinates, which leave out the taskbar, so it belongs with SetNormalRect and not with
    // SetWindowPos.
    const RECT& normal = placement.rcNormalPosition;
    return {normal.left, normal.top, normal.right, normal.bottom};
}

bool Win32MainForm::IsMaximized() {
    return IsZoomed(Handle()) != 0;
}

void Win32MainForm::SetNormalRect(const WindowRect& rect) {
    WINDOWPLACEMENT placement{sizeof placement, 0, 0, {}, {}, {}};
    GetWindowPlacement(Handle(), &placement);
    placement.rcNormalPosition = {rect.left, rect.top, rect.right, rect.bottom};
    // For a hidden window GetWindowPlacement still reports a command that shows it, so handing it
    // back unchanged would make the window appear before Show.
    if (!IsWindowVisible(Handle())) {
        placement.showCmd = SW_HIDE;
    }
    SetWindowPlacement(Handle(), &placement);
}

void Win32MainForm::PlaceAtOrigin(int width, int height) {
    SetWindowPos(Handle(), nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32MainForm::Maximize() {
    if (IsWindowVisible(Handle())) {
        ShowWindow(Handle(), SW_MAXIMIZE);
    } else {
        // SW_MAXIMIZE would reveal the hidden window at once, so the wish is kept for Show.
        maximizeOnShow_ = true;
    }
}

bool Win32MainForm::OnScreen(int x, int y) {
    // MONITOR_DEFAULTTONULL gives null for a point on no monitor, where the other flags would
    // offer the nearest or primary one.
    return MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONULL) != nullptr;
}

int Win32MainForm::PixelsPerInch() {
    return static_cast<int>(Dpi());
}

} // namespace velcrest
