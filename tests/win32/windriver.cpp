/*
 * Drives real windows from the thread that owns them: it sends keys, clicks and drops to controls,
 * reads back their texts, and deals with modal windows from inside their own message loops. A
 * thread hook notices a modal window being activated and pairs it with the next queued answer; the
 * answer runs from a timer step, because the code that opened the window is blocked until it
 * closes. Waiting for a condition uses the same queue of steps. A second hook and a repeating
 * timer track open modal windows and act on one past its deadline. This state is file-level and
 * has no locks, so it belongs to one thread.
 */
#include "windriver.h"

#include "platform/win32/winapi.h"
#include "ui/win32/dialog.h"

#include <algorithm>
#include <memory>

#include <shlobj.h>

#include <gtest/gtest.h>

namespace velcrest::test {

namespace {

// The instance the hook procedure works for, as a hook callback gets no context pointer. The
// constructor sets it and the destructor clears it, so only one ModalAnswers may live at a time.
ModalAnswers* current = nullptr;

// An empty queue gives the same result as a queued nullopt, so a picker the test prepared nothing
// for returns no choice.
std::optional<std::string> Next(std::deque<std::optional<std::string>>& answers) {
    if (answers.empty()) {
        return std::nullopt;
    }
    auto answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

BOOL CALLBACK CollectText(HWND child, LPARAM texts) {
    reinterpret_cast<std::vector<std::string>*>(texts)->push_back(Text(child));
    return TRUE;
}

// EnumChildWindows also visits nested children, and calls CollectText before it returns, so a
// pointer to the local vector is enough.
std::vector<std::string> ChildTexts(HWND window) {
    std::vector<std::string> texts;
    EnumChildWindows(window, CollectText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// The control that has the focus in the window. Another program's window in front leaves
// this thread with no focus; activating the window again gives it back to the control that
// had it, as a click on the window does.
HWND FocusIn(HWND window) {
    // A window with a modal window over it takes no keys at all.
    if (!IsWindowEnabled(window)) {
        return nullptr;
    }
    const auto inside = [window](HWND focus) {
        return focus != nullptr && (focus == window || IsChild(window, focus));
    };
    if (!inside(GetFocus())) {
        SetActiveWindow(window);
    }
    const HWND focus = GetFocus();
    // The activation may not have brought the focus inside, so it is checked again; null makes
    // PressKey fail the test.
    return inside(focus) ? focus : nullptr;
}

// Steps waiting for a timer tick. A tick takes whichever step is at the front, not one tied to its
// timer, so steps start in the order they were added.
std::deque<std::function<void()>>& LaterSteps() {
    static std::deque<std::function<void()>> steps;
    return steps;
}

void CALLBACK RunLaterStep(HWND, UINT, UINT_PTR timer, DWORD) {
    // A timer repeats until it is killed. This comes before the step, which may run a modal loop
    // where the timer would fire again.
    KillTimer(nullptr, timer);
    if (LaterSteps().empty()) {
        return;
    }
    // The step leaves the queue before it runs, as it may add steps or pump messages that start
    // the next one.
    auto step = std::move(LaterSteps().front());
    LaterSteps().pop_front();
    step();
}

} // namespace

// A dialog box is shown only once its loop finds the queue empty, after its first control
// took the focus (and so the activation); the answer waits for the window to show and for
// what its showing posted to be handled.
void ModalAnswers::AnswerWhenShown(HWND window, Answer answer) {
    // While the window is hidden, the same answer is queued again for another look about 10 ms
    // later.
    Later([window, answer = std::move(answer)]() mutable {
        if (!IsWindowVisible(window)) {
            AnswerWhenShown(window, std::move(answer));
            return;
        }
        // Another program's window in front (a copier the test started, say) leaves this
        // thread with no focus; the user's click on the dialog gives it back to the control
        // that had it.
        if (GetFocus() == nullptr) {
            SetActiveWindow(window);
        }
        answer(window);
    });
}

std::string Text(HWND window) {
    return win32::WindowText(window);
}

std::string ItemText(HWND dialog, int id) {
    return Text(GetDlgItem(dialog, id));
}

// Compares the child texts only, not the window's own caption. Of equally long texts the first
// wins, and a window without children gives an empty string.
std::string MessageText(HWND box) {
    std::string longest;
    for (const auto& text : ChildTexts(box)) {
        if (text.size() > longest.size()) {
            longest = text;
        }
    }
    return longest;
}

void Pump() {
    Pump([](MSG&) { return false; });
}

void Pump(const std::function<bool(MSG&)>& translate) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Kept for the test to find.
            PostQuitMessage(static_cast<int>(message.wParam));
            // Going on would find the reposted quit again and never leave the loop.
            return;
        }
        if (!translate(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

// Gives, for example, "Settings" showing "Name", "OK", each text in quotes; controls with no text
// are left out.
std::string Describe(HWND window) {
    std::string shown = "\"" + Text(window) + "\" showing";
    const char* separator = " ";
    for (const std::string& text : ChildTexts(window)) {
        if (!text.empty()) {
            shown += separator + ("\"" + text + "\"");
            separator = ", ";
        }
    }
    return shown;
}

void PressKey(HWND window, const std::function<bool(MSG&)>& translate, UINT key, bool alt) {
    const HWND focus = FocusIn(window);
    if (focus == nullptr) {
        ADD_FAILURE() << "The key " << key << " cannot reach " << Describe(window)
                      << ": the focus is outside it, or a window over it takes the keys";
        return;
    }
    BYTE keys[256];
    GetKeyboardState(keys);
    const BYTE menu = keys[VK_MENU];
    if (alt) {
        // The high bit marks a key as down. TranslateMessage and the dialog manager read the
        // thread's key state, so the Alt flag in the message alone would not be enough.
        keys[VK_MENU] = 0x80;
        SetKeyboardState(keys);
    }
    // Bit 29 of a key message's lParam says that Alt was down. The release below also sets the two
    // top bits: the key was down before, and is now going up.
    const LPARAM context = alt ? (1 << 29) : 0;
    for (const UINT message : {alt ? WM_SYSKEYDOWN : WM_KEYDOWN, alt ? WM_SYSKEYUP : WM_KEYUP}) {
        MSG msg{focus,
                message,
                key,
                context | (message == WM_KEYUP || message == WM_SYSKEYUP ? LPARAM(0xC0000001)
                                                                         : LPARAM(1)),
                GetTickCount(),
                {}};
        if (!translate(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (alt) {
        // Only the Alt entry is put back to its earlier value, so that later keys are not taken
        // for Alt combinations.
        keys[VK_MENU] = menu;
        SetKeyboardState(keys);
    }
    // The characters the keys made (an access key's WM_SYSCHAR) go the same way.
    Pump(translate);
}

void PressKey(HWND dialog, UINT key) {
    PressKey(
        dialog, [dialog](MSG& msg) { return IsDialogMessageW(dialog, &msg) != 0; }, key);
}

void Pick(HWND dialog, int id, int index) {
    const HWND box = GetDlgItem(dialog, id);
    // Moves the focus through the dialog manager, since PressKey sends its keys to whichever
    // control has the focus.
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(box), TRUE);
    // In a box with nothing chosen, the down arrow chooses the first item, the up arrow
    // nothing.
    if (SendMessageW(box, CB_GETCURSEL, 0, 0) == CB_ERR) {
        PressKey(dialog, VK_DOWN);
    }
    // As many steps up as there are items reach the first one from any place; further ones at the
    // top change nothing. With 4 items and index 2, that is four up, then two down.
    const auto count = static_cast<int>(SendMessageW(box, CB_GETCOUNT, 0, 0));
    for (int step = 0; step < count; ++step) {
        PressKey(dialog, VK_UP);
    }
    for (int step = 0; step < index; ++step) {
        PressKey(dialog, VK_DOWN);
    }
}

// Sends WM_CHAR straight to the edit, past the message loop, so no key messages and no dialog
// manager are involved.
void Type(HWND edit, const std::string& text) {
    for (const wchar_t c : win32::Widen(text)) {
        SendMessageW(edit, WM_CHAR, c, 1);
    }
}

POINT Centre(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

void Click(HWND window, const RECT& rect) {
    // The middle of a rectangle from (10, 20) to (30, 40) is (20, 30).
    const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(window, WM_LBUTTONUP, 0, at);
    Pump();
}

std::string ListText(HWND list, int row, int column) {
    wchar_t text[512] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 512;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return win32::Narrow(text);
}

void SelectRow(HWND list, int row) {
    LVITEMW item{};
    // The mask names the state bits to change and the state gives their new values; other bits of
    // the row stay as they are.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void PressButton(HWND dialog, int id) {
    // Sent, not posted: if the button opens a modal window, this returns only after that window
    // has closed, so its answer must be queued beforehand.
    SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

ModalAnswers::ModalAnswers() {
    // Set before the hook is installed, so that Activated has an instance to work for from its
    // first call.
    current = this;
    hook_ = SetWindowsHookExW(WH_CBT, Activated, nullptr, GetCurrentThreadId());
}

ModalAnswers::~ModalAnswers() {
    UnhookWindowsHookEx(hook_);
    current = nullptr;
}

ModalAnswers& ModalAnswers::Then(Answer answer) {
    answers_.push_back(std::move(answer));
    return *this;
}

ModalAnswers& ModalAnswers::ThenAfterNotice(const std::string& notice, Answer step) {
    // Shared by both answers, which run after this call has returned: the notice's answer sets it
    // and the dialog's wait reads it.
    const auto closed = std::make_shared<bool>(false);
    // The dialog is activated first and takes this answer, which only starts a wait; the notice
    // over it takes the second. The dialog must also be enabled, as a window stays disabled while
    // a modal one it owns is open.
    return Then([closed, step](HWND dialog) {
               When([closed, dialog] { return *closed && IsWindowEnabled(dialog); },
                    [step, dialog] { step(dialog); });
           })
        .Then([closed, notice](HWND box) {
            EXPECT_EQ(Text(box), "Information");
            EXPECT_EQ(MessageText(box), notice);
            // Posted, so that the box handles it in its own loop after this answer has returned.
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            *closed = true;
        });
}

void ModalAnswers::Later(std::function<void()> step) {
    LaterSteps().push_back(std::move(step));
    // With no window and no id, each call makes a new timer, so there is one tick for each queued
    // step.
    SetTimer(nullptr, 0, 10, RunLaterStep);
}

LRESULT CALLBACK ModalAnswers::Activated(int code, WPARAM wParam, LPARAM lParam) {
    const auto window = reinterpret_cast<HWND>(wParam);
    if (code == HCBT_DESTROYWND && current != nullptr) {
        // The handle may come back for another window.
        std::erase(current->answered_, window);
    }
    // Only modal windows: a window that owns none, as the main window, is not answered.
    if (code == HCBT_ACTIVATE && current != nullptr && GetWindow(window, GW_OWNER) != nullptr &&
        std::find(current->answered_.begin(), current->answered_.end(), window) ==
            current->answered_.end()) {
        // A window is activated again when one over it closes. Remembering it keeps that from
        // using up the answer meant for the next window.
        current->answered_.push_back(window);
        current->seen_.push_back(Text(window));
        // Used when no answer is left: the caption is recorded and the window asked to close, so
        // that the opener is not left waiting.
        Answer answer = [](HWND unexpected) {
            current->unexpected_.push_back(Text(unexpected));
            PostMessageW(unexpected, WM_CLOSE, 0, 0);
        };
        if (!current->answers_.empty()) {
            answer = std::move(current->answers_.front());
            current->answers_.pop_front();
        }
        AnswerWhenShown(window, std::move(answer));
    }
    // The result matters: a nonzero value from a CBT hook would prevent the activation or the
    // destruction.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

namespace {

// A modal window and the tick count when Check first saw it, which may be up to a timer period
// after it opened.
struct Watched {
    HWND window;
    DWORD since;
};
std::vector<Watched> watched;
DWORD watchDeadline = ModalWatch::kDeadlineMs;

bool Watching(HWND window) {
    return std::any_of(watched.begin(), watched.end(),
                       [window](const Watched& seen) { return seen.window == window; });
}

// A modal window: a shown window with an owner. The main window owns none.
BOOL CALLBACK NoteModal(HWND window, LPARAM) {
    // Check repeats this enumeration, so a window already listed is skipped and keeps its first
    // time.
    if (GetWindow(window, GW_OWNER) != nullptr && IsWindowVisible(window) && !Watching(window)) {
        watched.push_back({window, GetTickCount()});
    }
    return TRUE;
}

void CloseStuck(HWND window) {
    wchar_t kind[16] = {};
    GetClassNameW(window, kind, 16);
    // Dialog boxes and message boxes end their loop with EndDialog; anything else closes.
    if (std::wstring(kind) == L"#32770") {
        // The code that opened the dialog gets IDABORT as its result, which tells a forced end
        // from a user's choice.
        EndDialog(window, IDABORT);
    } else {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
}

} // namespace

ModalWatch::ModalWatch(DWORD deadlineMs)
    : hook_(SetWindowsHookExW(WH_CBT, Forget, nullptr, GetCurrentThreadId())),
      timer_(SetTimer(nullptr, 0, 200, Check)) {
    // Setting this after the timer starts is early enough, as the timer's callback runs only when
    // the thread handles messages.
    watchDeadline = deadlineMs;
}

ModalWatch::~ModalWatch() {
    KillTimer(nullptr, timer_);
    UnhookWindowsHookEx(hook_);
    watched.clear();
}

// Keeps the earlier value and restores it at the end of the scope, so deadlines can be nested.
ModalWatch::Deadline::Deadline(DWORD milliseconds) : before_(watchDeadline) {
    watchDeadline = milliseconds;
}

ModalWatch::Deadline::~Deadline() {
    watchDeadline = before_;
}

// Runs within any message loop of the thread, a modal window's too.
void CALLBACK ModalWatch::Check(HWND, UINT, UINT_PTR, DWORD) {
    EnumThreadWindows(GetCurrentThreadId(), NoteModal, 0);
    // The newest first: a window stuck over another is closed before the one below it.
    for (auto seen = watched.rbegin(); seen != watched.rend(); ++seen) {
        // Unsigned subtraction stays right when the tick count wraps to zero between the two
        // readings.
        if (GetTickCount() - seen->since >= watchDeadline) {
            const HWND window = seen->window;
            // The base of a reverse iterator lies one past its element, hence the step on. The
            // entry goes before the close, so a window that stays open is noted afresh and gets a
            // whole new deadline.
            watched.erase(std::next(seen).base());
            ADD_FAILURE() << "A modal window stayed open " << watchDeadline / 1000
                          << " s with nothing closing it: " << Describe(window);
            CloseStuck(window);
            // The erase has invalidated the iterators; other overdue windows wait for the next
            // tick.
            return;
        }
    }
}

// Drops a window as it is destroyed; otherwise a new window given the same handle would inherit
// the old start time.
LRESULT CALLBACK ModalWatch::Forget(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_DESTROYWND) {
        std::erase_if(watched, [wParam](const Watched& seen) {
            return seen.window == reinterpret_cast<HWND>(wParam);
        });
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

OwnerWindow::OwnerWindow()
    : window_(CreateWindowExW(0, L"STATIC", L"Owner", WS_OVERLAPPEDWINDOW, 100, 100, 640, 480,
                              nullptr, nullptr, nullptr, nullptr)) {
    ShowWindow(window_, SW_SHOWNORMAL);
    // Handles what the showing posted, so that a test starts with a settled owner.
    Pump();
}

OwnerWindow::~OwnerWindow() {
    DestroyWindow(window_);
}

// Builds the block the shell sends: a DROPFILES header, then each path with a closing null, then
// one more null to end the list. Paths "A" and "BC" make 6 wide characters, 12 bytes after the
// header.
void DropOn(HWND window, const std::vector<std::string>& paths) {
    std::wstring names;
    for (const auto& path : paths) {
        names += win32::Widen(path);
        names += L'\0';
    }
    names += L'\0';
    const SIZE_T size = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
    const HGLOBAL memory = GlobalAlloc(GHND, size);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::copy(names.begin(), names.end(),
              reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(drop) + sizeof(DROPFILES)));
    GlobalUnlock(memory);
    // The window releases the drop with DragFinish.
    SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
    Pump();
}

namespace {

// Tests the condition at once, and calls the step directly if it holds. Otherwise it queues itself
// with the same deadline, so retries do not extend the wait. The signed difference copes with a
// wrapping tick count: at 0xFFFFFFF0 with deadline 100 it is -116, so the wait goes on.
void WhenBefore(DWORD deadline, std::function<bool()> condition, std::function<void()> step) {
    if (condition() || static_cast<LONG>(GetTickCount() - deadline) >= 0) {
        step();
        return;
    }
    ModalAnswers::Later(
        [deadline, condition = std::move(condition), step = std::move(step)]() mutable {
            WhenBefore(deadline, std::move(condition), std::move(step));
        });
}

} // namespace

// The step also runs when the time is up, so its own checks have to show that the condition never
// held.
void When(std::function<bool()> condition, std::function<void()> step, int timeoutMs) {
    WhenBefore(GetTickCount() + static_cast<DWORD>(timeoutMs), std::move(condition),
               std::move(step));
}

void WhenEnabled(HWND dialog, int id, std::function<void()> step) {
    When([dialog, id] { return IsWindowEnabled(GetDlgItem(dialog, id)) != 0; }, std::move(step));
}

std::vector<std::string> ComboExItems(HWND combo) {
    std::vector<std::string> items;
    const auto count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (INT_PTR i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        COMBOBOXEXITEMW item{};
        item.mask = CBEIF_TEXT;
        item.iItem = i;
        item.pszText = text;
        item.cchTextMax = 256;
        SendMessageW(combo, CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        items.push_back(win32::Narrow(text));
    }
    return items;
}

// Splits at each "\r\n". Empty text gives one empty line, and "a\r\n" gives "a" and an empty line,
// as the loop still runs when start equals the size.
std::vector<std::string> Lines(HWND edit) {
    std::vector<std::string> lines;
    const std::string text = Text(edit);
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find("\r\n", start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

bool QuitPosted() {
    MSG message;
    // Takes the quit that Pump posts again when it meets one, so a second call returns false
    // unless another was posted.
    return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
}

DriveInfo ADrive(char letter, DriveType type, const std::string& name) {
    return {letter, type, std::string(1, letter) + ":\\", name, {}, {}};
}

// Cuts at the first spaced dash: "Q: Backup — 5 GB" becomes "Q: Backup". A caption without one is
// kept whole.
std::vector<std::string> WithoutSpace(std::vector<std::string> captions) {
    for (std::string& caption : captions) {
        const auto space = caption.find(" \u2014 ");
        if (space != std::string::npos) {
            caption.erase(space);
        }
    }
    return captions;
}

void BroadcastVolumeChange(WPARAM event, DWORD deviceType) {
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = deviceType;
    // One bit for each drive letter, counted from A as bit 0; Q is bit 16, 0x10000.
    volume.dbcv_unitmask = 1u << ('Q' - 'A');
    DWORD_PTR ignored = 0;
    // The 5 seconds apply to each window in turn, and a hung one is given up early, so another
    // program cannot block the test for good.
    SendMessageTimeoutW(HWND_BROADCAST, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&volume),
                        SMTO_ABORTIFHUNG, 5000, &ignored);
}

RunRecord ARun(const std::string& id, const std::string& started, const std::string& letter,
               const std::string& label, const std::string& operation, int folders, int skipped) {
    RunRecord run;
    run.id = id;
    run.started = started;
    run.targetLetter = letter;
    run.targetRoot = letter + ":\\";
    run.targetLabel = label;
    run.operation = operation;
    run.folders = folders;
    run.skipped = skipped;
    return run;
}

Win32UiThread& Ui() {
    // Allocated and never deleted, so no destructor runs at exit while other threads may still
    // post to it.
    static Win32UiThread& ui = *new Win32UiThread;
    return ui;
}

std::optional<std::string> TestDialogs::Pick(const std::string& what,
                                             std::deque<std::optional<std::string>>& answers) {
    // The request is recorded first and the answer taken last, so whilePicking can see what was
    // asked and still queue the answer.
    asked.push_back(what);
    if (whilePicking) {
        whilePicking();
    }
    return Next(answers);
}

std::optional<std::string> TestDialogs::SelectFolder(const std::string& startAt) {
    return Pick("folder picker at " + startAt, folders);
}

std::optional<std::string> TestDialogs::SelectExecutable(const std::string& folder) {
    return Pick("file picker in " + folder, executables);
}

bool TestDialogs::OpenUrl(const std::string& url) {
    asked.push_back("open " + url);
    return true;
}

} // namespace velcrest::test
