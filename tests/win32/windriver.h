#pragma once

#include "job/history.h"
#include "ui/win32/uiThread.h"
#include "ui/win32/win32Dialogs.h"

#include <windows.h>

#include <commctrl.h>
#include <dbt.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Driving real windows in this process: messages, keys through the dialog manager, and
// answers to modal windows given from inside their own message loop.
namespace velcrest::test {

std::string Text(HWND window);
std::string ItemText(HWND dialog, int id);
// The texts of a message box or task dialog: its caption and the longest text inside it.
std::string MessageText(HWND box);

// Handles every message waiting for this thread's windows, each handed first to `translate`
// when given (the dialog manager or the main window's accelerators), as a message loop does.
void Pump();
void Pump(const std::function<bool(MSG&)>& translate);

// A key pressed and released on the control that has the focus in the window, handed first
// to `translate` (the dialog manager or the main window's accelerators), as a message loop
// does. With `alt`, the Alt key is held down. While another program's window is in front,
// this thread has no focus at all: the window is brought back first, as a user clicks on it
// before typing, and a key that still cannot reach it fails the test instead of being lost.
void PressKey(HWND window, const std::function<bool(MSG&)>& translate, UINT key, bool alt = false);
// Through the dialog manager of the dialog.
void PressKey(HWND dialog, UINT key);

// Picks the item at that place in the dialog's box as a user does with the keyboard: the box
// takes the focus, the arrow keys go to its first item and on down to the one wanted; the box
// reports each step, as it does the user's.
void Pick(HWND dialog, int id, int index);

// Types the text into the focused edit, character by character.
void Type(HWND edit, const std::string& text);

// The middle of the window, in screen coordinates.
POINT Centre(HWND window);

// A mouse click in the middle of the rectangle, in the window's client coordinates.
void Click(HWND window, const RECT& rect);

// The list view's text of a row's column, and a row selected as by the user.
std::string ListText(HWND list, int row, int column = 0);
void SelectRow(HWND list, int row);

// Answers the modal windows that open while it lives, in order: each answer runs once the
// window is up (its activation is done and its message loop running), with the window.
class ModalAnswers {
public:
    using Answer = std::function<void(HWND window)>;

    ModalAnswers();
    ~ModalAnswers();
    ModalAnswers(const ModalAnswers&) = delete;
    ModalAnswers& operator=(const ModalAnswers&) = delete;

    ModalAnswers& Then(Answer answer);
    // Answers left over: the windows that should have opened and did not.
    std::size_t Unused() const { return answers_.size(); }
    // The captions the windows answered opened with, in order.
    const std::vector<std::string>& Seen() const { return seen_; }
    // The captions of modal windows that opened with no answer left; each was closed.
    const std::vector<std::string>& Unexpected() const { return unexpected_; }

    // A dialog that opens under an information notice: the notice must show the text, and is
    // closed; the step runs once the user can reach the dialog again.
    ModalAnswers& ThenAfterNotice(const std::string& notice, Answer step);

    // Runs the step again after a moment, within the same modal loop.
    static void Later(std::function<void()> step);

private:
    static LRESULT CALLBACK Activated(int code, WPARAM wParam, LPARAM lParam);
    static void AnswerWhenShown(HWND window, Answer answer);

    HHOOK hook_ = nullptr;
    std::deque<Answer> answers_;
    std::vector<HWND> answered_;
    std::vector<std::string> seen_;
    std::vector<std::string> unexpected_;
};

// Watches this thread's modal windows for the whole test program: one that stays open
// longer than the deadline fails the running test, naming its caption and what it shows,
// and is closed, so that a modal no answer reaches ends its test within seconds instead of
// holding the suite until it is killed.
class ModalWatch {
public:
    static constexpr DWORD kDeadlineMs = 20000;

    explicit ModalWatch(DWORD deadlineMs = kDeadlineMs);
    ~ModalWatch();
    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;

    // The deadline while it lives, for the tests of the watch itself.
    class Deadline {
    public:
        explicit Deadline(DWORD milliseconds);
        ~Deadline();
        Deadline(const Deadline&) = delete;
        Deadline& operator=(const Deadline&) = delete;

    private:
        DWORD before_;
    };

private:
    static void CALLBACK Check(HWND, UINT, UINT_PTR, DWORD);
    static LRESULT CALLBACK Forget(int code, WPARAM wParam, LPARAM lParam);

    HHOOK hook_ = nullptr;
    UINT_PTR timer_ = 0;
};

// What a window shows: its caption and the texts of its controls.
std::string Describe(HWND window);

// A top-level window that owns the dialogs a test opens, as the main window does.
class OwnerWindow {
public:
    OwnerWindow();
    ~OwnerWindow();
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;
    HWND get() const { return window_; }

private:
    HWND window_;
};

// Sends the main window a drop of these paths from the shell.
void DropOn(HWND window, const std::vector<std::string>& paths);

// Runs the step once the condition holds, or once it has not for `timeoutMs` (within the
// modal watch's deadline), looking again every few milliseconds within the modal loop.
void When(std::function<bool()> condition, std::function<void()> step, int timeoutMs = 15000);

// Runs the step once the dialog's control is enabled (a job runs before its window takes
// input).
void WhenEnabled(HWND dialog, int id, std::function<void()> step);

// The captions of an extended combo box's items.
std::vector<std::string> ComboExItems(HWND combo);

// The lines of a multi-line edit.
std::vector<std::string> Lines(HWND edit);

// Whether the message loop was asked to end; takes the request away.
bool QuitPosted();

// Presses a dialog's button the way a mouse click does.
void PressButton(HWND dialog, int id);

// A drive as the system lists it, with the shell's name for it.
DriveInfo ADrive(char letter, DriveType type, const std::string& name);

// The drive captions without the free space, which is that of the machine's own drives.
std::vector<std::string> WithoutSpace(std::vector<std::string> captions);

// The system telling every top-level window that a device arrived or went: a volume (Q:), or
// another kind of device.
void BroadcastVolumeChange(WPARAM event, DWORD deviceType = DBT_DEVTYP_VOLUME);

// A run as the history keeps it, started at `started` (UTC), on the drive with that letter
// and label.
RunRecord ARun(const std::string& id, const std::string& started, const std::string& letter,
               const std::string& label, const std::string& operation, int folders,
               int skipped = 0);

// The user-interface thread's queue of this test program, made on first use; like the
// program's, it lives as long as the process, as copiers' watchers may post to it at any time.
Win32UiThread& Ui();

// The real dialogs of the program, with the pickers answered by the test and web addresses
// recorded instead of opened.
class TestDialogs : public Win32Dialogs {
public:
    explicit TestDialogs(History* history = nullptr) : Win32Dialogs(Ui(), history) {}

    std::optional<std::string> SelectFolder(const std::string& startAt) override;
    std::optional<std::string> SelectExecutable(const std::string& folder) override;
    bool OpenUrl(const std::string& url) override;

    std::deque<std::optional<std::string>> folders;
    std::deque<std::optional<std::string>> executables;
    std::vector<std::string> asked;
    // Runs while a picker is open, in its place: a real modal window, when the test wants
    // the picker's coming and going.
    std::function<void()> whilePicking;

private:
    std::optional<std::string> Pick(const std::string& what,
                                    std::deque<std::optional<std::string>>& answers);
};

} // namespace velcrest::test
