#pragma once

#include <QObject>

#include <string>

class QWidget;

namespace velcrest {

class RegIniFile;

// Keeps a window's placement (its normal rectangle and whether it is maximised) in the
// section named after the window followed by "FormState": "Left", "Top", "Right" and
// "Bottom" as numbers, "Maximized" and "Saved" as flags. It takes the window's first show
// and every close: the placement is restored before the window appears and saved before the
// window's own close handler runs.
class FormState : public QObject {
public:
    FormState(QWidget* window, RegIniFile& store);

    // The creation step, run before the window's own: reads "Saved". Being the store's first
    // access, it creates the settings key when that is missing.
    void FormCreate();

    // Applies the stored placement: the stored rectangle (the current edges standing in for
    // missing ones), moved to the top-left corner of the desktop when its own top-left
    // corner lies on no screen, then the maximised state.
    void RestoreState();

    // Writes the placement. A failure is shown in an error box and ends the step.
    void SaveState();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::int32_t ReadInteger(const char* name, std::int32_t defaultValue);

    QWidget* window_;
    RegIniFile& store_;
    std::string section_;
    bool restored_ = false;
};

} // namespace velcrest
