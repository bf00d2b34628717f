/*
 * Fills a list view that holds only a row count and asks for each text when it paints. SetRows
 * converts the rows to wide strings in rows_, gives the list their number and has FitColumns
 * measure them; OnNotify later answers the list's requests from rows_. The measured widths stay in
 * needed_, so that a resize can stretch the last column through FillLastColumn without measuring
 * again. OnInit adds the columns first, because widths can only be set on columns that exist.
 */
#include "ui/win32/historyForm.h"

#include "platform/win32/winapi.h"
#include "ui/win32/resource.h"

#include <algorithm>

namespace velcrest {

namespace {

constexpr int kWidth = 760;
constexpr int kHeight = 420;
constexpr int kMinimumWidth = 480;
constexpr int kMinimumHeight = 240;

struct Column {
    const wchar_t* title;
    int designWidth; // the least it gets, room for a typical text
};
constexpr std::array<Column, Win32HistoryForm::kColumns> kColumnsShown = {{
    {L"Date", 110},
    {L"Target", 110},
    {L"Operation", 70},
    {L"Folders", 90},
    {L"Result", 160},
}};
// Room around a cell's text, in design pixels.
constexpr int kCellPadding = 16;

} // namespace

Win32HistoryForm::Win32HistoryForm(Dialogs& dialogs, History& history)
    : win32::Dialog(IDD_HISTORY), form_(*this, dialogs, history) {}

void Win32HistoryForm::OnInit() {
    const HWND list = Item(IDL_RUNS);
    // The same bits go in as mask and as value, so other extended styles keep their state.
    const DWORD look = LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP;
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, look, look);
    AddColumns();
    using win32::Anchors;
    // Recorded while the controls still stand where the template put them, so before the window
    // gets its starting size.
    anchors_.Capture(Handle(), {{IDL_RUNS, Anchors::SizeX | Anchors::SizeY},
                                {IDCANCEL, Anchors::MoveX | Anchors::MoveY}});
    SetMinimumSize(kMinimumWidth, kMinimumHeight);
    SetClientSize(kWidth, kHeight);
}

void Win32HistoryForm::AddColumns() {
    for (int column = 0; column < kColumns; ++column) {
        LVCOLUMNW shown{};
        shown.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        // LVCOLUMNW wants a writable pointer because the struct also serves for reading; inserting
        // a column only reads the text.
        shown.pszText = const_cast<wchar_t*>(kColumnsShown[column].title);
        shown.cx = Scale(kColumnsShown[column].designWidth);
        shown.iSubItem = column;
        SendMessageW(Item(IDL_RUNS), LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
                     reinterpret_cast<LPARAM>(&shown));
    }
}

void Win32HistoryForm::SetRows(const std::vector<TfrmHistory::Row>& rows) {
    rows_.clear();
    rows_.reserve(rows.size());
    for (const TfrmHistory::Row& row : rows) {
        rows_.push_back({win32::Widen(row.date), win32::Widen(row.target),
                         win32::Widen(row.operation), win32::Widen(row.folders),
                         win32::Widen(row.result)});
    }
    // Comes after rows_ is filled: a repaint that follows the new count asks for texts that
    // OnNotify takes from rows_.
    win32::OwnerDataList(Item(IDL_RUNS)).SetCount(static_cast<int>(rows_.size()));
    FitColumns();
}

// Each column as wide as its widest text, the last one also taking what is left.
void Win32HistoryForm::FitColumns() {
    const HWND list = Item(IDL_RUNS);
    const win32::TextMeasure measure(list);
    for (int column = 0; column < kColumns; ++column) {
        // Starting from the title keeps the header readable and gives an empty table its widths.
        int widest = measure.Width(kColumnsShown[column].title);
        for (const Cells& cells : rows_) {
            widest = std::max(widest, measure.Width(cells[column]));
        }
        // At a scale of one, a widest text of 120 gives 136, while one of 60 gives 76 and so falls
        // back to a design width of 110.
        needed_[column] =
            std::max(widest + Scale(kCellPadding), Scale(kColumnsShown[column].designWidth));
        if (column + 1 < kColumns) {
            SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column),
                         MAKELPARAM(needed_[column], 0));
        }
    }
    FillLastColumn();
}

void Win32HistoryForm::FillLastColumn() {
    const HWND list = Item(IDL_RUNS);
    RECT client{};
    GetClientRect(list, &client);
    int taken = 0;
    for (int column = 0; column + 1 < kColumns; ++column) {
        // Read back from the list and not from needed_, so a column the user has dragged counts at
        // its present width.
        taken += static_cast<int>(
            SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
    }
    // With 400 taken of 740, the last column gets 340 unless its texts need more; then it keeps
    // their width and the list scrolls sideways. Before the first SetRows needed_ is zero, and the
    // free space alone decides.
    const int last = std::max<int>(needed_[kColumns - 1], client.right - taken);
    SendMessageW(list, LVM_SETCOLUMNWIDTH, kColumns - 1, MAKELPARAM(last, 0));
}

void Win32HistoryForm::OnSize(int width, int height) {
    anchors_.Apply(width, height);
    FillLastColumn();
}

LRESULT Win32HistoryForm::OnNotify(NMHDR& header) {
    if (header.idFrom == IDL_RUNS && header.code == LVN_GETDISPINFOW) {
        win32::AnswerCellText(reinterpret_cast<NMLVDISPINFOW&>(header), rows_);
    }
    return 0;
}

} // namespace velcrest
