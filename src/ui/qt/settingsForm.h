/*
 * Declares a Qt dialog that is both the window and the view of the form_ it owns. form_ keeps a
 * reference back to this object and drives it through the overridden setters, which name a widget
 * by its Control value, so the two share one lifetime.
 */
#pragma once

#include "ui/settingsForm.h"

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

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
    void SetChecked(TfrmSettings::Control control, bool checked) override;
    void Enable(TfrmSettings::Control control, bool enabled) override;
    void SetPlaceholder(TfrmSettings::Control control, const std::string& text) override;
    void Focus(TfrmSettings::Control control) override;
    void Close(bool confirmed) override;

protected:
    bool event(QEvent* event) override;

private:
    void CreateVersionsAndExclusions();
    // The member pointer lets one function serve both limits, since editKeepDaysChange and
    // editKeepCountChange share this signature.
    QSpinBox* CreateLimitBox(const char* name, void (TfrmSettings::*change)(const std::string&));
    QSpinBox* LimitBox(TfrmSettings::Control control) const;
    QWidget* Widget(TfrmSettings::Control control) const;
    void LayOut();

    TfrmSettings form_;
    // These pointers have no initial value, so the widgets must exist before form_ calls a setter
    // that uses them.
    QLabel* RzLabel1;
    QLineEdit* editExecutable;
    QCheckBox* checkKeepVersions;
    QLabel* labelKeepDays;
    QSpinBox* editKeepDays;
    QLabel* labelKeepCount;
    QSpinBox* editKeepCount;
    QLabel* labelExclude;
    QPlainTextEdit* memoExclude;
    QLabel* labelOwnCopier;
    QDialogButtonBox* SettingsDialogButtons;
};

} // namespace velcrest
