#pragma once

#include "ui/previewForm.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace velcrest {

// The preview window's Qt view: a grid of the listed folders, the total, the drive's free
// space, notices, and Cancel and Close. Closing it stops a preview still reading.
class QtPreviewForm : public QDialog, public TfrmPreview::View {
    Q_OBJECT

public:
    QtPreviewForm(QWidget* parent, UiThread& ui, PreviewRequest request,
                  JobPreview::Engine engine = JobPreview::RunEngine);

    // TfrmPreview::View
    void SetRows(const std::vector<std::vector<std::string>>& rows) override;
    void SetText(TfrmPreview::Control control, const std::string& text) override;
    void Enable(TfrmPreview::Control control, bool enabled) override;
    void Focus(TfrmPreview::Control control) override;

private:
    QWidget* Widget(TfrmPreview::Control control) const;

    TfrmPreview form_;
    QTableWidget* gridFolders;
    QLabel* labelTotal;
    QLabel* labelSpace;
    QPlainTextEdit* memoNotices;
    QPushButton* btnCancel;
    QPushButton* btnClose;
};

} // namespace velcrest
