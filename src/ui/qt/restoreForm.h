#pragma once

#include "ui/qt/driveBox.h"
#include "ui/restoreForm.h"

#include <QDialog>
#include <QFile>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace velcrest {

// The restore dialog's Qt view: it shows what TfrmRestore decides and reports what the user
// does. It watches the mount table and reports volumes that arrive or go.
class QtRestoreForm : public QDialog, public TfrmRestore::View {
    Q_OBJECT

public:
    QtRestoreForm(QWidget* parent, Dialogs& dialogs, std::vector<std::string> names,
                  DriveSources drives = {},
                  TfrmRestore::VersionLister versions = TfrmRestore::KeptVersions,
                  JobPreview::Engine engine = JobPreview::RunEngine);

    TfrmRestore& form() { return form_; }

    // TfrmRestore::View
    void Enable(TfrmRestore::Control control, bool enabled) override;
    void SetText(TfrmRestore::Control control, const std::string& text) override;
    void SetDrives(const std::vector<TfrmRestore::DriveItem>& drives) override;
    void SelectDrive(int index) override;
    void SetVersions(const std::vector<std::string>& shown) override;
    void SelectVersion(int index) override;
    void SetChecked(TfrmRestore::Control control, bool checked) override;
    void SetStatus(const std::string& text) override;
    void Close(bool confirmed) override;

private:
    void CreateControls();
    void CreateButtons();
    QWidget* Widget(TfrmRestore::Control control) const;

    TfrmRestore form_;
    int shift_ = 0; // of the controls, for a font wider than the design's
    QLabel* labelFolders = nullptr;
    DriveBox* TargetDrive = nullptr;
    QComboBox* selectVersion = nullptr;
    QCheckBox* checkReplaceNewer = nullptr;
    QLabel* labelStatus = nullptr;
    QPushButton* btnPreview = nullptr;
    QPushButton* btnRestore = nullptr;
    QWidget* RestoreDialogButtons = nullptr;
    QFile mountTable_; // held open: it signals each mount and unmount
};

} // namespace velcrest
