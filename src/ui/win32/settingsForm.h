/*
 * Declares the window side of the settings dialog: the private overrides pass window events to
 * form_, and form_ changes the window through the public View methods.
 */
#pragma once

#include "ui/settingsForm.h"
#include "ui/win32/dialog.h"

namespace velcrest {

// The settings dialog's Win32 view.
class Win32SettingsForm : public win32::Dialog, public TfrmSettings::View {
public:
    // `dialogs` is handed on to form_ by reference, so it must outlive this window.
    explicit Win32SettingsForm(Dialogs& dialogs);

    TfrmSettings& form() { return form_; }

    // TfrmSettings::View
    void SetText(TfrmSettings::Control control, const std::string& text) override;
    void SetChecked(TfrmSettings::Control control, bool checked) override;
    void Enable(TfrmSettings::Control control, bool enabled) override;
    void SetPlaceholder(TfrmSettings::Control control, const std::string& text) override;
    void Focus(TfrmSettings::Control control) override;
    void Close(bool confirmed) override;

private:
    void OnInit() override;
    void OnCommand(int id, int code) override;
    void OnShow() override { form_.FormShow(); }
    void OnActivated() override { form_.FormActivate(); }

    // Works on this object as its view, so it must not be used after the window object is gone.
    TfrmSettings form_;
};

} // namespace velcrest
