#pragma once

#include <windows.h>

#include <commctrl.h>

#include <initializer_list>
#include <string>
#include <vector>

// Non-owning wrappers of the common controls the views use, each method one or two messages.
namespace velcrest::win32 {

// A combo box, or the combo of an extended one (both take the same CB_ messages).
class ComboBox {
public:
    explicit ComboBox(HWND window) : window_(window) {}

    void SetItems(const std::vector<std::string>& texts) const;
    int Count() const;
    int Selected() const;
    std::string ItemText(int index) const;
    // Selects the item, or none with an empty box for -1. Reports nothing.
    void Select(int index) const;

private:
    HWND window_;
};

// A list view with LVS_OWNERDATA: it holds only the number of rows and the selection, and
// asks for each text it paints (LVN_GETDISPINFO), so long lists cost nothing.
class OwnerDataList {
public:
    explicit OwnerDataList(HWND window) : window_(window) {}

    int Count() const;
    void SetCount(int count) const;
    int Selected() const;
    // Selects and shows the row, or none for -1.
    void Select(int row) const;
    int ColumnWidth() const;
    void SetColumnWidth(int width) const;

private:
    HWND window_;
};

// Answers an owner-data list's request for a cell's text (LVN_GETDISPINFO) from its rows of
// cells; a cell it does not hold stays empty.
template <typename Rows> void AnswerCellText(NMLVDISPINFOW& request, const Rows& rows) {
    const auto row = static_cast<std::size_t>(request.item.iItem);
    const auto column = static_cast<std::size_t>(request.item.iSubItem);
    if ((request.item.mask & LVIF_TEXT) == 0 || request.item.iItem < 0 ||
        request.item.iSubItem < 0 || row >= rows.size() || column >= rows[row].size() ||
        request.item.cchTextMax <= 0) {
        return;
    }
    lstrcpynW(request.item.pszText, rows[row][column].c_str(), request.item.cchTextMax);
}

// Measures texts in the font a control paints with, for as long as it lives.
class TextMeasure {
public:
    explicit TextMeasure(HWND control);
    ~TextMeasure();
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;

    int Width(const std::wstring& text) const;

private:
    HWND control_;
    HDC dc_;
    HGDIOBJ old_;
};

// Controls that follow the window's size: each keeps its distance to the right or bottom
// edge (Move) or grows with the window (Size), from where it stood when captured.
class Anchors {
public:
    enum : unsigned { MoveX = 1, MoveY = 2, SizeX = 4, SizeY = 8 };
    struct Rule {
        int id;
        unsigned edges;
    };

    void Capture(HWND dialog, std::initializer_list<Rule> rules);
    void Apply(int width, int height) const;
    // The captured places measured at another DPI.
    void Rescale(UINT newDpi, UINT oldDpi);
    // The window moved to another DPI (WM_DPICHANGED): the dialog manager scales the
    // template's controls and font; the anchors follow, and the window takes the place the
    // system suggests.
    void FollowDpiChange(HWND window, UINT newDpi, const RECT& suggested);

private:
    struct Placed {
        HWND control;
        unsigned edges;
        RECT rect;
    };

    SIZE client_{};
    std::vector<Placed> placed_;
};

} // namespace velcrest::win32
