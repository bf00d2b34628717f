#pragma once

#include "ui/historyForm.h"
#include "ui/win32/controls.h"
#include "ui/win32/dialog.h"

#include <commctrl.h>

#include <array>
#include <string>
#include <vector>

namespace velcrest {

// The history window's Win32 view: a sizeable dialog with a table of the runs, which asks for
// each text it paints, and a Close button.
class Win32HistoryForm : public win32::Dialog, public TfrmHistory::View {
public:
    static constexpr int kColumns = 5;

    Win32HistoryForm(Dialogs& dialogs, History& history);

    // TfrmHistory::View
    void SetRows(const std::vector<TfrmHistory::Row>& rows) override;

private:
    using Cells = std::array<std::wstring, kColumns>;

    void OnInit() override;
    void OnSize(int width, int height) override;
    LRESULT OnNotify(NMHDR& header) override;
    void OnShow() override { form_.FormShow(); }
    void OnActivated() override { form_.FormActivate(); }

    void AddColumns();
    void FitColumns();
    void FillLastColumn();

    TfrmHistory form_;
    win32::Anchors anchors_;
    std::vector<Cells> rows_;
    // What each column's texts need, header included.
    std::array<int, kColumns> needed_{};
};

} // namespace velcrest
