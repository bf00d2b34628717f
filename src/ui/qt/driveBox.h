#pragma once

#include "ui/startForm.h"

#include <QComboBox>
#include <QFile>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class QFontMetrics;
class QLabel;

namespace velcrest {

// The drive drop-down of the dialogs that choose a drive: a caption longer than the box
// ends in "…" instead of being cut off mid-word; the open list is wide enough for whole
// captions.
class DriveBox : public QComboBox {
public:
    explicit DriveBox(QWidget* parent);

    // Lists the drives, each with its icon and its root as the tooltip, without reporting a
    // choice.
    void SetDrives(const std::vector<TfrmStart::DriveItem>& drives);

    // Selects the drive at that place in the list, or none for -1, without reporting a choice.
    void Select(int index);

    // Shows a whole caption in the closed box: the window grows as far as the screen allows
    // when the box is too narrow for the widest one, the box and the controls given along.
    void WidenForCaptions(std::initializer_list<QWidget*> alongside);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// How far a dialog's controls move right of their designed place: not at all, unless the
// font is wider than the design's (Segoe UI is not everywhere) and a caption of a label
// ending at `labelRight` would be cut off.
int ControlShift(const QFontMetrics& metrics, int labelRight,
                 std::initializer_list<QString> captions);

// Places a control with its label, right-aligned before it, which names it for access keys
// and screen readers. Returns the label.
QLabel* AddLabelledRow(QWidget* control, const char* name, const char* labelName,
                       const QString& caption, int labelRight, QRect controlPlace);

// Linux: /proc/self/mountinfo raises POLLPRI ("exception") once per mount and unmount; a
// file that is not a mount table never does. `table` is held open for as long as `owner`
// watches it.
void WatchVolumes(QObject* owner, QFile& table, const std::string& mountinfo,
                  std::function<void()> changed);

} // namespace velcrest
