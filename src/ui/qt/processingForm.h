#pragma once

#include "job/processingForm.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace velcrest {

// The copy job window's Qt view: a log and a "&Close" button.
class QtProcessingForm : public QDialog, public TfrmProcessing::View {
    Q_OBJECT

public:
    QtProcessingForm(QWidget* parent, UiThread& ui, History* history, DriveSources drives = {});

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
