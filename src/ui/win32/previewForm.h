#pragma once

#include "ui/previewForm.h"
#include "ui/win32/controls.h"
#include "ui/win32/dialog.h"

#include <commctrl.h>

#include <string>
#include <vector>

namespace velcrest {

// The preview window's Win32 view: a sizeable dialog with a table of the listed folders,
// which asks for each text it paints, the total, the drive's space, notices, Cancel and Close.
// Closing it stops a preview still reading.
class Win32PreviewForm : public win32::Dialog, public TfrmPreview::View {
public:
    Win32PreviewForm(UiThread& ui, PreviewRequest request,
                     JobPreview::Engine engine = JobPreview::RunEngine);

    // TfrmPreview::View
    void SetRows(const std::vector<std::vector<std::string>>& rows) override;
    void SetText(TfrmPreview::Control control, const std::string& text) override;
    void Enable(TfrmPreview::Control control, bool enabled) override;
    void Focus(TfrmPreview::Control control) override;

private:
    void OnInit() override;
    void OnSize(int width, int height) override;
    void OnCommand(int id, int code) override;
    LRESULT OnNotify(NMHDR& header) override;
    void OnShow() override { form_.FormShow(); }
    void OnActivated() override { form_.FormActivate(); }

    void AddColumns();
    static int Id(TfrmPreview::Control control);

    TfrmPreview form_;
    win32::Anchors anchors_;
    std::vector<std::vector<std::wstring>> rows_;
};

} // namespace velcrest
