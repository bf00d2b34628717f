#pragma once

#include "platform/drives.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace velcrest {

// The copy job window. When it is first activated after being shown it runs one copy job,
// writing every step into its log, and then enables its only button, "&Close". The job runs
// to its end before the window takes any input.
class TfrmProcessing : public QDialog {
    Q_OBJECT

public:
    explicit TfrmProcessing(QWidget* parent = nullptr, DriveSources drives = {});

private:
    void FormActivate();
    void AppendLine(const std::string& line);

    QPlainTextEdit* memoOutput;
    QPushButton* btnClose;
    DriveSources drives_;
};

} // namespace velcrest
