#pragma once

#include "job/processingForm.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace velcrest {

// The job window's Qt view: a log and a "&Close" button. It runs the stored backup, or the
// restore when one is given.
class QtProcessingForm : public QDialog, public TfrmProcessing::View {
    Q_OBJECT

public:
    QtProcessingForm(QWidget* parent, UiThread& ui, History* history, DriveSources drives = {},
                     std::optional<RestoreRequest> restore = std::nullopt);

    // TfrmProcessing::View
    void AppendLine(const std::string& line) override;
    void Enable(TfrmProcessing::Control control, bool enabled) override;
    void Focus(TfrmProcessing::Control control) override;
    void SetCaption(const std::string& caption) override;

private:
    QWidget* Widget(TfrmProcessing::Control control) const;

    TfrmProcessing form_;
    QPlainTextEdit* memoOutput;
    QPushButton* btnClose;
};

} // namespace velcrest
