/*
 * Turns calls into window messages for combo boxes and owner-data lists, measures text in a
 * control's font, and moves a dialog's controls as it is resized. The wrappers keep only a window
 * handle, so each answer comes from the control itself. The anchors do hold state: Capture records
 * the client size and the controls' places, and Apply works out each new place from that record.
 * Capture therefore has to come first, and Rescale changes the record rather than the controls.
 */
#include "ui/win32/controls.h"

#include "platform/win32/winapi.h"

#include <commctrl.h>

namespace velcrest::win32 {

void ComboBox::SetItems(const std::vector<std::string>& texts) const {
    SendMessageW(window_, CB_RESETCONTENT, 0, 0);
    for (const std::string& text : texts) {
        // The widened temporary lives until the end of the statement, so the pointer stays valid
        // while the message is handled.
        SendMessageW(window_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(text).c_str()));
    }
}

int ComboBox::Count() const {
    return static_cast<int>(SendMessageW(window_, CB_GETCOUNT, 0, 0));
}

int ComboBox::Selected() const {
    return static_cast<int>(SendMessageW(window_, CB_GETCURSEL, 0, 0));
}

std::string ComboBox::ItemText(int index) const {
    const auto length = SendMessageW(window_, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) {
        return {};
    }
    // The reported length leaves out the terminating null, which CB_GETLBTEXT writes too: "Copy"
    // gives 4, needs 5 characters, and the resize to the count copied drops the null again.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(SendMessageW(
        window_, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()))));
    return Narrow(text);
}

void ComboBox::Select(int index) const {
    SendMessageW(window_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int OwnerDataList::Count() const {
    return static_cast<int>(SendMessageW(window_, LVM_GETITEMCOUNT, 0, 0));
}

void OwnerDataList::SetCount(int count) const {
    SendMessageW(window_, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), 0);
    // The rows may hold new texts even when their number is unchanged, so the whole list is
    // repainted.
    InvalidateRect(window_, nullptr, TRUE);
}

int OwnerDataList::Selected() const {
    // Starting from -1 makes the search include row 0; the result is -1 when no row is selected.
    return static_cast<int>(
        SendMessageW(window_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void OwnerDataList::Select(int row) const {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // With the state bits zero under this mask, index -1 clears selection and focus on every row,
    // so that no earlier row stays selected beside the new one.
    SendMessageW(window_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                 reinterpret_cast<LPARAM>(&item));
    if (row < 0) {
        return;
    }
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(window_, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    SendMessageW(window_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

int OwnerDataList::ColumnWidth() const {
    return static_cast<int>(SendMessageW(window_, LVM_GETCOLUMNWIDTH, 0, 0));
}

void OwnerDataList::SetColumnWidth(int width) const {
    SendMessageW(window_, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(width, 0));
}

TextMeasure::TextMeasure(HWND control)
    : control_(control), dc_(GetDC(control)),
      old_(SelectObject(dc_, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)))) {}

TextMeasure::~TextMeasure() {
    // The control's font must leave the device context before the release; it still belongs to the
    // control and is not deleted here.
    SelectObject(dc_, old_);
    ReleaseDC(control_, dc_);
}

int TextMeasure::Width(const std::wstring& text) const {
    SIZE size{};
    GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

void Anchors::Capture(HWND dialog, std::initializer_list<Rule> rules) {
    RECT client{};
    GetClientRect(dialog, &client);
    client_ = {client.right, client.bottom};
    placed_.clear();
    for (const Rule& rule : rules) {
        const HWND control = GetDlgItem(dialog, rule.id);
        RECT rect{};
        GetWindowRect(control, &rect);
        // From screen to client coordinates, the rectangle taken as two points, since
        // DeferWindowPos places child windows relative to their parent.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
        placed_.push_back({control, rule.edges, rect});
    }
}

void Anchors::Apply(int width, int height) const {
    if (placed_.empty()) {
        return;
    }
    // Differences from the captured size, not the last one, so repeated calls don't add up.
    // Captured at 400 wide and now 500, dx is 100: a control from 300 to 380 goes to 400–480 with
    // MoveX, or spans 300–480 with SizeX.
    const int dx = width - client_.cx;
    const int dy = height - client_.cy;
    HDWP moves = BeginDeferWindowPos(static_cast<int>(placed_.size()));
    for (const Placed& placed : placed_) {
        RECT rect = placed.rect;
        if (placed.edges & MoveX) {
            OffsetRect(&rect, dx, 0);
        }
        if (placed.edges & MoveY) {
            OffsetRect(&rect, 0, dy);
        }
        if (placed.edges & SizeX) {
            rect.right += dx;
        }
        if (placed.edges & SizeY) {
            rect.bottom += dy;
        }
        if (moves != nullptr) {
            // The handle may change with each call, and null means the batch failed: the remaining
            // controls are then skipped and nothing is committed.
            moves = DeferWindowPos(moves, placed.control, nullptr, rect.left, rect.top,
                                   rect.right - rect.left, rect.bottom - rect.top,
                                   SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    if (moves != nullptr) {
        EndDeferWindowPos(moves);
    }
}

void Anchors::Rescale(UINT newDpi, UINT oldDpi) {
    const auto scale = [&](LONG& value) {
        // MulDiv rounds to the nearest whole number: from 96 to 144 DPI, 75 becomes 113.
        value = MulDiv(value, static_cast<int>(newDpi), static_cast<int>(oldDpi));
    };
    scale(client_.cx);
    scale(client_.cy);
    for (Placed& placed : placed_) {
        scale(placed.rect.left);
        scale(placed.rect.top);
        scale(placed.rect.right);
        scale(placed.rect.bottom);
    }
}

void Anchors::FollowDpiChange(HWND window, UINT newDpi, const RECT& suggested) {
    Rescale(newDpi, GetDpiForWindow(window));
    SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace velcrest::win32
