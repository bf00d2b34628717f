#pragma once

#include <QDialog>

#include <functional>

class QDialogButtonBox;
class QFileDialog;
class QLabel;
class QLineEdit;

namespace velcrest {

// The "Settings" dialog: where the copier's executable lies ("ExecutablePath"). It shows the
// stored path when it names an existing file, offers the default copier when nothing is
// stored, and stores the text as it stands on OK; checking it is the job's business.
class TfrmSettings : public QDialog {
    Q_OBJECT

public:
    explicit TfrmSettings(QWidget* parent = nullptr);

    // Shows the configured file dialog modally and tells whether the user chose a file, whose
    // path the dialog then holds. Tests answer in the user's place.
    using FileDialogRunner = std::function<bool(QFileDialog&)>;
    void setFileDialogRunner(FileDialogRunner runner);

private:
    void FormCreate();
    void FormActivate();
    void editExecutableButtonClick();
    void SettingsDialogButtonsClickOk();

    void LayOut();
    void ConfigureFileOpenDialog(QFileDialog& dialog) const;

    QLabel* RzLabel1;
    QLineEdit* editExecutable;
    QDialogButtonBox* SettingsDialogButtons;
    QString fileDialogFolder_;
    FileDialogRunner runFileDialog_;
};

} // namespace velcrest
