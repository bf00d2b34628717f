// The history window's Win32 view: the runs of the history newest first in a table whose
// columns fit their texts, a window that grows with its frame, Esc and Close, and a damaged
// history reported over it.
#include "job/history.h"
#include "platform/win32/winapi.h"
#include "sandbox.h"
#include "ui/win32/dialog.h"
#include "ui/win32/resource.h"
#include "ui/win32/win32Dialogs.h"
#include "windriver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace velcrest {
namespace {

namespace fs = std::filesystem;
using test::Text;
using Table = std::vector<std::vector<std::string>>;

// Drives the history window with window messages while RunHistory waits for it to close. Each test
// queues its steps through answers.Then before that call, because the steps run inside it, and
// each window must be closed by some step or the call would not return. The helpers read the list
// view back as titles, widths and cell texts, which the tests compare with what was written to the
// history file. The fixture ties together a temporary folder, an owner window, the dialogs and a
// collector of error reports.
HWND List(HWND window) {
    return GetDlgItem(window, IDL_RUNS);
}

// A list view has no message for its number of columns, so the count is asked of its header
// control.
int Columns(HWND list) {
    return static_cast<int>(SendMessageW(
        reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)), HDM_GETITEMCOUNT, 0, 0));
}

int ColumnWidth(HWND list, int column) {
    return static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

std::vector<std::string> Titles(HWND list) {
    std::vector<std::string> titles;
    for (int column = 0; column < Columns(list); ++column) {
        wchar_t text[64] = {};
        LVCOLUMNW item{};
        item.mask = LVCF_TEXT;
        item.pszText = text;
        item.cchTextMax = 64;
        SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(column),
                     reinterpret_cast<LPARAM>(&item));
        titles.push_back(win32::Narrow(text));
    }
    return titles;
}

Table Cells(HWND list) {
    Table rows;
    const auto count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        rows.emplace_back();
        for (int column = 0; column < Columns(list); ++column) {
            rows.back().push_back(test::ListText(list, row, column));
        }
    }
    return rows;
}

RECT ClientRectIn(HWND window, HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    // GetWindowRect answers in screen coordinates. Mapping the two corners as two points into the
    // window makes rectangles comparable before and after a resize.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

class HistoryWindow : public testing::Test {
protected:
    HistoryWindow() {
        dialogs.SetMainWindow(main.get());
        win32::SetErrorReport([this](const std::string& text) { reports.push_back(text); });
    }

    // Runs after each test: a queued step left over, a window without a step, or a reported error
    // fails it. The streamed front() is evaluated just when the check has failed, so the vector
    // has an element then.
    ~HistoryWindow() override {
        EXPECT_EQ(answers.Unused(), 0u);
        EXPECT_TRUE(answers.Unexpected().empty());
        EXPECT_TRUE(reports.empty()) << reports.front();
    }

    // The order of these members matters: the file name is built from dir, the history from the
    // file and the dialogs from the history. Destruction runs the other way, so the folder goes
    // last.
    test::TempDir dir;
    const fs::path file = dir.path() / "history.jsonl";
    History history{win32::Narrow(file.wstring())};
    test::OwnerWindow main;
    test::TestDialogs dialogs{&history};
    test::ModalAnswers answers;
    std::vector<std::string> reports;
};

TEST_F(HistoryWindow, ListsTheRunsNewestFirstInColumnsThatFitTheirTexts) {
    // The older run has two folders and one skipped, which gives "2 (1 skipped)" and a warning
    // about 1 of 3 although its exit status is 0. The newer one has an empty label, so its target
    // is just "F:".
    const RunRecord older = test::ARun("one", "2026-12-10T09:00:00Z", "E", "STICK", "Copy", 2, 1);
    const RunRecord newer = test::ARun("two", "2026-12-14T09:34:00Z", "F", "", "Move", 5, 0);
    history.RecordStart(older);
    history.RecordStart(newer);
    history.RecordEnd("one", {ProgramExit::Kind::Exited, 0});
    history.RecordEnd("two", {ProgramExit::Kind::Exited, 3});
    SetWindowPos(main.get(), nullptr, 60, 40, 900, 700, SWP_NOZORDER);

    Table shown;
    std::vector<std::string> titles;
    answers.Then([&](HWND window) {
        EXPECT_EQ(Text(window), "Backup History");
        const HWND list = List(window);
        titles = Titles(list);
        shown = Cells(list);
        EXPECT_EQ(GetFocus(), list);
        const POINT centre = test::Centre(window);
        const POINT over = test::Centre(main.get());
        // Two pixels of tolerance absorb the halves lost when odd sizes are divided.
        EXPECT_LE(std::abs(centre.x - over.x), 2);
        EXPECT_LE(std::abs(centre.y - over.y), 2);
        // Every text fits its column, and the last column takes the width that is left.
        int total = 0;
        for (int column = 0; column < Columns(list); ++column) {
            for (const auto& row : shown) {
                const std::wstring text = win32::Widen(row[column]);
                // The message measures the bare text, while a cell also needs padding, so a column
                // of exactly that width would cut it.
                EXPECT_GT(ColumnWidth(list, column),
                          SendMessageW(list, LVM_GETSTRINGWIDTHW, 0,
                                       reinterpret_cast<LPARAM>(text.c_str())))
                    << row[column];
            }
            total += ColumnWidth(list, column);
        }
        RECT client{};
        GetClientRect(list, &client);
        // An equal sum means neither a gap to the right of the last column nor a need to scroll
        // sideways.
        EXPECT_EQ(total, client.right);
        test::PressKey(window, VK_ESCAPE);
    });
    dialogs.RunHistory();

    EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"Backup History"}));
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Date", "Target", "Operation", "Folders", "Result"}));
    EXPECT_EQ(shown, (Table{
                         {LocalStartText(newer), "F:", "Move", "5", "Failed: exit status 3"},
                         {LocalStartText(older), "E: STICK", "Copy", "2 (1 skipped)",
                          "Warning: 1 of 3 folders missing"},
                     }));
}

TEST_F(HistoryWindow, StandsCentredOverAMainWindowByTheScreensEdge) {
    MONITORINFO monitor{sizeof monitor, {}, {}, 0};
    GetMonitorInfoW(MonitorFromWindow(main.get(), MONITOR_DEFAULTTOPRIMARY), &monitor);
    SetWindowPos(main.get(), nullptr, monitor.rcWork.left, monitor.rcWork.top, 640, 480,
                 SWP_NOZORDER);
    answers.Then([this, &monitor](HWND window) {
        const POINT centre = test::Centre(window);
        const POINT over = test::Centre(main.get());
        EXPECT_LE(std::abs(centre.x - over.x), 2);
        EXPECT_LE(std::abs(centre.y - over.y), 2);
        RECT frame{};
        GetWindowRect(window, &frame);
        MINMAXINFO limits{};
        SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        EXPECT_GE(frame.right - frame.left, limits.ptMinTrackSize.x);
        // Centred over an owner 640 wide at the left edge, the window can keep its left side on
        // the screen only if it is itself no wider than about 640. The check above sets the lower
        // bound, its own minimum width.
        EXPECT_GE(frame.left, monitor.rcWork.left);
        test::PressKey(window, VK_ESCAPE);
    });
    dialogs.RunHistory();
    EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"Backup History"}));
}

TEST_F(HistoryWindow, GrowsWithItsFrameAndClosesWithClose) {
    RECT before{};
    RECT after{};
    RECT closeBefore{};
    RECT closeAfter{};
    int lastColumnBefore = 0;
    int lastColumnAfter = 0;
    answers.Then([&](HWND window) {
        EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_THICKFRAME, 0);
        EXPECT_EQ(test::ItemText(window, IDCANCEL), "&Close");
        before = ClientRectIn(window, List(window));
        closeBefore = ClientRectIn(window, GetDlgItem(window, IDCANCEL));
        lastColumnBefore = ColumnWidth(List(window), 4);
        RECT frame{};
        GetWindowRect(window, &frame);
        // The resize is handled before SetWindowPos returns, so the new layout can be measured at
        // once.
        SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left + 100,
                     frame.bottom - frame.top + 50, SWP_NOMOVE | SWP_NOZORDER);
        after = ClientRectIn(window, List(window));
        closeAfter = ClientRectIn(window, GetDlgItem(window, IDCANCEL));
        lastColumnAfter = ColumnWidth(List(window), 4);
        test::PressButton(window, IDCANCEL);
    });
    dialogs.RunHistory();

    EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"Backup History"}));
    // The list is held at all four sides: its top left corner stays and its bottom right corner
    // moves by 100 and 50. The button keeps its size and moves as a whole.
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right - before.right, 100);
    EXPECT_EQ(after.bottom - before.bottom, 50);
    EXPECT_EQ(closeAfter.left - closeBefore.left, 100);
    EXPECT_EQ(closeAfter.top - closeBefore.top, 50);
    EXPECT_EQ(lastColumnAfter - lastColumnBefore, 100);
}

TEST_F(HistoryWindow, ALineThatCannotBeReadIsNamedOverTheWindowAndCostsNothingElse) {
    test::WriteFileBytes(file, "{\"run\": \"one\", \"event\": \"start\"}\nnot a record\n");
    bool reported = false;
    // The placeholder also has one row, so if the cells were not read the test would fail on "not
    // read" instead of passing by its size.
    Table shown{{"not read"}};
    std::string notice;
    answers
        .Then([&](HWND window) {
            // The table is read and the window closed only after the message box has been
            // answered, since the box stands over a window that must still be open.
            test::When([&] { return reported; },
                       [&, window] {
                           shown = Cells(List(window));
                           PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
                       });
        })
        .Then([&](HWND box) {
            EXPECT_EQ(GetWindow(box, GW_OWNER), FindWindowW(nullptr, L"Backup History"));
            notice = test::MessageText(box);
            reported = true;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        });
    dialogs.RunHistory();

    EXPECT_EQ(answers.Seen(), (std::vector<std::string>{"Backup History", "Information"}));
    EXPECT_EQ(notice, "The history of backups in " + history.path() +
                          " holds a line that could not be read (line 2). The other runs are "
                          "shown; the file is left as it is.");
    ASSERT_EQ(shown.size(), 1u);
    // A start without an end leaves the result of the run unknown.
    EXPECT_EQ(shown[0].back(), "Not known");
    EXPECT_EQ(test::ReadFileBytes(file),
              "{\"run\": \"one\", \"event\": \"start\"}\nnot a record\n");
}

} // namespace
} // namespace velcrest
