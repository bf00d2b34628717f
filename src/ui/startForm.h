#pragma once

#include "platform/drives.h"

#include <QComboBox>
#include <QDialog>

#include <initializer_list>

class QCheckBox;
class QPushButton;

namespace velcrest {

class DriveList;

// An editable drop-down of options, each with the text shown and the value stored for it.
// The user may also type; a typed text that names an option in any letter case stands for
// that option.
class OptionBox : public QComboBox {
    Q_OBJECT

public:
    struct Option {
        QString shown;
        QString stored;
    };

    OptionBox(std::initializer_list<Option> options, int defaultIndex, QWidget* parent);

    // The option the box shows, -1 when its text names none.
    int ItemIndex() const;

    // Shows that option; an index outside the list leaves the box empty with none selected.
    void setItemIndex(int index);

    // The stored value of the option shown, else the text as it stands.
    QString Value() const;
};

// The copy options dialog: the target drive, the operation, what happens to files that
// exist at the target, and whether the copier closes when done. Copy stores the choices in
// the settings and closes with Accepted; Cancel, Esc and the close box store nothing.
class TfrmStart : public QDialog {
    Q_OBJECT

public:
    explicit TfrmStart(QWidget* parent = nullptr, DriveSources drives = {});

private:
    void FormActivate();
    void TargetDriveDriveChange();
    void SetDriveState();
    void CopyDialogButtonsClickOk();

    void CreateControls();
    void AddRow(QWidget* control, const char* name, const char* labelName, const QString& caption,
                int y);

    DriveSources drives_;
    int shift_ = 0; // of the controls, for a font wider than the design's
    DriveList* TargetDrive = nullptr;
    OptionBox* selectOperation = nullptr;
    OptionBox* selectProcessing = nullptr;
    QCheckBox* checkCloseTeraCopy = nullptr;
    QPushButton* btnCopy = nullptr;
};

} // namespace velcrest
