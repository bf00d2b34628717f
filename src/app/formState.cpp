/*
 * Carries a window's placement between the window and one section of the settings store. Saving
 * reads the window first, then writes its edges with the DPI they were measured at; restoring
 * reads them back, rescales the size and maximises last, once the normal rectangle is set. The
 * window, store and dialogs are held by reference and must outlive this object.
 */
#include "app/formState.h"

#include "ui/dialogs.h"

#include <algorithm>
#include <cmath>

namespace velcrest {

FormState::FormState(const std::string& windowName, PlacementWindow& window, RegIniFile& store,
                     Dialogs& dialogs)
    : section_(windowName + "FormState"), window_(window), store_(store), dialogs_(dialogs) {}

bool FormState::FormCreate() {
    return store_.ReadBool(section_, "Saved", false);
}

std::int32_t FormState::ReadInteger(const char* name, std::int32_t defaultValue) {
    return store_.ReadInteger(section_, name, defaultValue);
}

void FormState::RestoreState() {
    const WindowRect current = window_.NormalRect();
    const int here = window_.PixelsPerInch();
    // Without a stored DPI the ratio below is 1; the lower bound keeps a stored 0 from becoming
    // the divisor.
    const int savedAt = std::max(1, ReadInteger("PixelsPerInch", here));
    // A stored length is so many inches: in this DPI's pixels, as many as at the saved one.
    const auto stored = [&](const char* edge, int from, int currentLength) {
        const auto value = store_.ReadInteger(section_, edge);
        return value ? static_cast<int>(
                           std::lround(static_cast<double>(*value - from) * here / savedAt))
                     : currentLength;
    };
    WindowRect rect;
    rect.left = ReadInteger("Left", current.left);
    rect.top = ReadInteger("Top", current.top);
    // Only the length is scaled, not the corner: Left 100 and Right 740 saved at 96 DPI give 640 *
    // 144 / 96 = 960 at 144 DPI, so the right edge becomes 1060.
    rect.right = rect.left + stored("Right", rect.left, current.width());
    rect.bottom = rect.top + stored("Bottom", rect.top, current.height());
    if (window_.OnScreen(rect.left, rect.top)) {
        window_.SetNormalRect(rect);
    } else {
        window_.PlaceAtOrigin(rect.width(), rect.height());
    }
    if (store_.ReadBool(section_, "Maximized", false)) {
        window_.Maximize();
    }
}

void FormState::SaveState() {
    const bool maximized = window_.IsMaximized();
    const WindowRect normal = window_.NormalRect();
    try {
        store_.WriteBool(section_, "Maximized", maximized);
        store_.WriteInteger(section_, "Left", normal.left);
        store_.WriteInteger(section_, "Top", normal.top);
        store_.WriteInteger(section_, "Right", normal.right);
        store_.WriteInteger(section_, "Bottom", normal.bottom);
        store_.WriteInteger(section_, "PixelsPerInch", window_.PixelsPerInch());
        // Written last, so a first save that throws part way leaves no flag vouching for an
        // incomplete record.
        store_.WriteBool(section_, "Saved", true);
    } catch (const std::exception& error) {
        dialogs_.ShowError(error.what());
    }
}

} // namespace velcrest
