#pragma once

#include "app/regIniFile.h"

#include <cstdint>
#include <string>

namespace velcrest {

class Dialogs;

// A window's rectangle in screen coordinates, edges as the system reports them.
struct WindowRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// What the placement record needs of a window; each toolkit's view answers it.
class PlacementWindow {
public:
    virtual ~PlacementWindow() = default;

    // The window's normal (not maximised) rectangle.
    virtual WindowRect NormalRect() = 0;
    virtual bool IsMaximized() = 0;

    // Gives the window that normal rectangle.
    virtual void SetNormalRect(const WindowRect& rect) = 0;
    // Places the window, frame and all, in the top-left corner of the desktop with that size.
    virtual void PlaceAtOrigin(int width, int height) = 0;
    virtual void Maximize() = 0;

    // True when the point lies on a monitor.
    virtual bool OnScreen(int x, int y) = 0;

    // How many of the window's units make an inch: the DPI it is shown at where it is placed
    // in the screen's pixels, 96 where the toolkit places it in device-independent ones.
    virtual int PixelsPerInch() = 0;
};

// Keeps a window's placement (its normal rectangle and whether it is maximised) in the
// section named after the window followed by "FormState": "Left", "Top", "Right" and
// "Bottom" as numbers, "Maximized" and "Saved" as flags, and "PixelsPerInch", the DPI the
// edges were measured at, so that a window saved at one DPI opens as large on another.
class FormState {
public:
    FormState(const std::string& windowName, PlacementWindow& window, RegIniFile& store,
              Dialogs& dialogs);

    // The creation step, run before the window's own: reads "Saved" and tells whether a
    // placement was saved. Being the store's first access, it creates the settings key when
    // that is missing.
    bool FormCreate();

    // Applies the stored placement: the stored rectangle (the current edges standing in for
    // missing ones), its size taken to the window's DPI when it was saved at another one,
    // moved to the top-left corner of the desktop when its own top-left corner lies on no
    // monitor, then the maximised state. A record without a DPI is taken as it stands.
    void RestoreState();

    // Writes the placement. A failure is shown in an error box and ends the step.
    void SaveState();

private:
    std::int32_t ReadInteger(const char* name, std::int32_t defaultValue);

    std::string section_;
    PlacementWindow& window_;
    RegIniFile& store_;
    Dialogs& dialogs_;
};

} // namespace velcrest
