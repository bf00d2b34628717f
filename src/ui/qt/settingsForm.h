#pragma once

#include "ui/settingsForm.h"

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace velcrest {

class Dialogs;

// The settings dialog's Qt view: it shows what TfrmSettings decides and reports what the
// user does.
class QtSettingsForm : public QDialog, public TfrmSettings::View {
    Q_OBJECT

public:
    QtSettingsForm(QWidget* parent, Dialogs& dialogs);

    TfrmSettings& form() { return form_; }

    // TfrmSettings::View
    void SetText(TfrmSettings::Control control, const std::string& text) override;
    void SetPlaceholder(TfrmSettings::Control control, const std::string& text) override;
    void Focus(TfrmSettings::Control control) override;
    void Close(bool confirmed) override;

protected:
    bool event(QEvent* event) override;

private:
    void LayOut();

    TfrmSettings form_;
    QLabel* RzLabel1;
    QLineEdit* editExecutable;
    QDialogButtonBox* SettingsDialogButtons;
};

} // namespace velcrest
