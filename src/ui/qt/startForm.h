#pragma once

#include "job/jobPreview.h"
#include "ui/qt/driveBox.h"
#include "ui/startForm.h"

#include <QDialog>
#include <QFile>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;

namespace velcrest {

class Dialogs;

// The copy options dialog's Qt view: it shows what TfrmStart decides and reports what the
// user does. It watches the mount table and reports volumes that arrive or go.
class QtStartForm : public QDialog, public TfrmStart::View {
    Q_OBJECT

public:
    QtStartForm(QWidget* parent, Dialogs& dialogs, DriveSources drives = {});

    TfrmStart& form() { return form_; }

    // TfrmStart::View
    void Enable(TfrmStart::Control control, bool enabled) override;
    void SetDrives(const std::vector<TfrmStart::DriveItem>& drives) override;
    void SelectDrive(int index) override;
    void SetOptions(TfrmStart::Control box, const std::vector<std::string>& shown) override;
    void SelectOption(TfrmStart::Control box, int index) override;
    void SetChecked(TfrmStart::Control control, bool checked) override;
    void SetStatus(const std::string& text) override;
    void Close(bool confirmed) override;

private:
    void CreateControls();
    QComboBox* CreateOptionBox(TfrmStart::Control box);
    void AddRow(QWidget* control, const char* name, const char* labelName, const QString& caption,
                int y);
    QComboBox* OptionBox(TfrmStart::Control box) const;

    JobSpaceCheck spaceCheck_;
    TfrmStart form_;
    int shift_ = 0; // of the controls, for a font wider than the design's
    DriveBox* TargetDrive = nullptr;
    QComboBox* selectOperation = nullptr;
    QComboBox* selectProcessing = nullptr;
    QCheckBox* checkCloseTeraCopy = nullptr;
    QLabel* labelStatus = nullptr;
    QPushButton* btnCopy = nullptr;
    QPushButton* btnPreview = nullptr;
    QDialogButtonBox* CopyDialogButtons = nullptr;
    QFile mountTable_; // held open: it signals each mount and unmount
};

} // namespace velcrest
