/*
 * Shows a preview's folders, totals and notices, and passes the dialog's events to form_. SetRows
 * keeps wide copies of the cells in rows_ and gives the list only their number; OnNotify answers
 * from rows_ when the list paints. Texts, enabled states and focus go through Id, which turns
 * form_'s controls into dialog ids.
 */
#include "ui/win32/previewForm.h"

#include "platform/win32/winapi.h"
#include "ui/win32/resource.h"

namespace velcrest {

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 420;
constexpr int kFolderColumnWidth = 150;
constexpr int kCountColumnWidth = 60;

using Control = TfrmPreview::Control;

} // namespace

Win32PreviewForm::Win32PreviewForm(UiThread& ui, PreviewRequest request, JobPreview::Engine engine)
    : win32::Dialog(IDD_PREVIEW), form_(*this, ui, std::move(request), std::move(engine)) {}

void Win32PreviewForm::OnInit() {
    const HWND list = Item(IDL_PREVIEW_FOLDERS);
    const DWORD look = LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP;
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, look, look);
    AddColumns();
    using win32::Anchors;
    // Only the list grows in height; what stands below it keeps its height and moves down with the
    // bottom edge.
    anchors_.Capture(Handle(), {{IDL_PREVIEW_FOLDERS, Anchors::SizeX | Anchors::SizeY},
                                {IDT_PREVIEW_TOTAL, Anchors::SizeX | Anchors::MoveY},
                                {IDT_PREVIEW_SPACE, Anchors::SizeX | Anchors::MoveY},
                                {IDE_PREVIEW_NOTICES, Anchors::SizeX | Anchors::MoveY},
                                {IDB_PREVIEW_CANCEL, Anchors::MoveX | Anchors::MoveY},
                                {IDCANCEL, Anchors::MoveX | Anchors::MoveY}});
    SetMinimumSize(kWidth, kHeight);
    SetClientSize(kWidth, kHeight);
}

void Win32PreviewForm::AddColumns() {
    const auto& columns = TfrmPreview::Columns();
    for (std::size_t column = 0; column < columns.size(); ++column) {
        // A local copy gives LVCOLUMNW the writable buffer it asks for, and it lives until the
        // message below has returned.
        std::wstring title = win32::Widen(columns[column]);
        LVCOLUMNW shown{};
        shown.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
        // The first column holds the folder and reads from the left; the others align right, so
        // that the digits of their numbers line up.
        shown.fmt = column == 0 ? LVCFMT_LEFT : LVCFMT_RIGHT;
        shown.pszText = title.data();
        shown.cx = Scale(column == 0 ? kFolderColumnWidth : kCountColumnWidth);
        shown.iSubItem = static_cast<int>(column);
        SendMessageW(Item(IDL_PREVIEW_FOLDERS), LVM_INSERTCOLUMNW, column,
                     reinterpret_cast<LPARAM>(&shown));
    }
}

void Win32PreviewForm::OnSize(int width, int height) {
    anchors_.Apply(width, height);
}

void Win32PreviewForm::OnCommand(int id, int code) {
    // Cancel has an id of its own, apart from IDCANCEL, so it reaches form_ while Close and Esc go
    // on to the base class.
    if (id == IDB_PREVIEW_CANCEL) {
        form_.btnCancelClick();
        return;
    }
    Dialog::OnCommand(id, code);
}

LRESULT Win32PreviewForm::OnNotify(NMHDR& header) {
    if (header.idFrom == IDL_PREVIEW_FOLDERS && header.code == LVN_GETDISPINFOW) {
        win32::AnswerCellText(reinterpret_cast<NMLVDISPINFOW&>(header), rows_);
    }
    return 0;
}

int Win32PreviewForm::Id(Control control) {
    switch (control) {
    case Control::gridFolders:
        return IDL_PREVIEW_FOLDERS;
    case Control::labelTotal:
        return IDT_PREVIEW_TOTAL;
    case Control::labelSpace:
        return IDT_PREVIEW_SPACE;
    case Control::memoNotices:
        return IDE_PREVIEW_NOTICES;
    case Control::btnCancel:
        return IDB_PREVIEW_CANCEL;
    case Control::btnClose:
        // Close carries the standard id IDCANCEL, returned below, which Esc sends as well.
        break;
    }
    return IDCANCEL;
}

void Win32PreviewForm::SetRows(const std::vector<std::vector<std::string>>& rows) {
    // The old rows are dropped and the new ones complete before the list hears of the count, since
    // painting reads rows_.
    rows_.clear();
    for (const auto& cells : rows) {
        std::vector<std::wstring> wide;
        for (const std::string& cell : cells) {
            wide.push_back(win32::Widen(cell));
        }
        rows_.push_back(std::move(wide));
    }
    win32::OwnerDataList(Item(IDL_PREVIEW_FOLDERS)).SetCount(static_cast<int>(rows_.size()));
}

void Win32PreviewForm::SetText(Control control, const std::string& text) {
    // The notices are lines of an edit box, which breaks lines at CR LF.
    std::string shown;
    // Expects lines that end in a bare LF: the three characters of "a\nb" become four, with CR LF
    // in the middle. Texts without a line break, such as a single-line label, pass through
    // unchanged.
    for (const char c : text) {
        shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    SetItemText(Id(control), shown);
}

void Win32PreviewForm::Enable(Control control, bool enabled) {
    EnableItem(Id(control), enabled);
}

void Win32PreviewForm::Focus(Control control) {
    FocusItem(Id(control));
}

} // namespace velcrest
