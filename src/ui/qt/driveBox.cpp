/*
 * Provides a drive combo box for a dialog, with helpers that lay out labelled rows and report
 * volume changes. The program fills and sets the box with its signals blocked, so listeners hear
 * only of other changes. WidenForCaptions() measures the captions already in the box, so it
 * belongs after SetDrives(); what still does not fit is shortened by paintEvent().
 */
#include "ui/qt/driveBox.h"

#include "ui/qt/qtText.h"

#include <QAbstractItemView>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>

namespace velcrest {

namespace {

// The desktop theme's icon is preferred, and the style's own one stands in when the theme has
// none. Types without a case of their own, Unknown among them, get the hard disk.
QIcon DriveIcon(const QStyle* style, DriveType type) {
    switch (type) {
    case DriveType::Removable:
        return QIcon::fromTheme(QStringLiteral("drive-removable-media"),
                                style->standardIcon(QStyle::SP_DriveFDIcon));
    case DriveType::Remote:
        return QIcon::fromTheme(QStringLiteral("folder-remote"),
                                style->standardIcon(QStyle::SP_DriveNetIcon));
    default:
        return QIcon::fromTheme(QStringLiteral("drive-harddisk"),
                                style->standardIcon(QStyle::SP_DriveHDIcon));
    }
}

} // namespace

DriveBox::DriveBox(QWidget* parent) : QComboBox(parent) {
    // Its size hint is then that of its widest caption, icon and all.
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

void DriveBox::SetDrives(const std::vector<TfrmStart::DriveItem>& drives) {
    // clear() and addItem() can move the current index, which would otherwise be signalled like a
    // choice by the user.
    const QSignalBlocker quiet(this);
    clear();
    for (const TfrmStart::DriveItem& drive : drives) {
        addItem(DriveIcon(style(), drive.type), FromUtf8(drive.caption));
        setItemData(count() - 1, FromUtf8(drive.root), Qt::ToolTipRole);
    }
    // The open list is as wide as its longest caption, however narrow the box.
    view()->setMinimumWidth(view()->sizeHintForColumn(0) + view()->frameWidth() * 2);
}

void DriveBox::Select(int index) {
    const QSignalBlocker quiet(this);
    setCurrentIndex(index);
}

void DriveBox::WidenForCaptions(std::initializer_list<QWidget*> alongside) {
    QWidget* dialog = window();
    const QScreen* shownOn = dialog->screen();
    const int room =
        shownOn != nullptr ? shownOn->availableGeometry().width() - dialog->width() : 0;
    // The growth is what the widest caption lacks, capped by the room on the screen. A box of 150
    // with a hint of 220 grows by 70, or by 40 if the screen has only 40 left; without a screen
    // the room is 0 and nothing changes.
    const int extra = std::min(sizeHint().width() - width(), room);
    if (extra <= 0) {
        return;
    }
    // Sets the minimum and maximum size as well, so a dialog of fixed size can grow too. The box
    // and the controls alongside gain the same width and keep their left edges.
    dialog->setFixedSize(dialog->width() + extra, dialog->height());
    resize(width() + extra, height());
    for (QWidget* control : alongside) {
        control->resize(control->width() + extra, control->height());
    }
}

void DriveBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // With nothing selected the placeholder is drawn, in the palette's colour for it.
    if (currentIndex() < 0) {
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
        option.currentText = placeholderText();
    }
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The icon shares the field with the text: a field of 120 with an icon 16 wide leaves 120 - 20
    // = 100 for the caption.
    const int iconWidth = option.currentIcon.isNull() ? 0 : option.iconSize.width() + 4;
    option.currentText =
        fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - iconWidth);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

int ControlShift(const QFontMetrics& metrics, int labelRight,
                 std::initializer_list<QString> captions) {
    constexpr int kLabelMargin = 6;
    int widest = 0;
    for (const QString& caption : captions) {
        widest = std::max(widest, metrics.horizontalAdvance(caption));
    }
    // How far the controls must move right for the widest caption to fit. A caption of 90 before a
    // label edge at 80 gives 6 + 90 - 80 = 16; with the edge at 100 the result is negative and
    // becomes 0.
    return std::max(0, kLabelMargin + widest - labelRight);
}

QLabel* AddLabelledRow(QWidget* control, const char* name, const char* labelName,
                       const QString& caption, int labelRight, QRect controlPlace) {
    control->setObjectName(QLatin1String(name));
    controlPlace.setHeight(control->sizeHint().height());
    control->setGeometry(controlPlace);
    // The label shares the control's parent, and so its coordinates and its owner; the control
    // must therefore have its parent already.
    auto* label = new QLabel(caption, control->parentWidget());
    label->setObjectName(QLatin1String(labelName));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(0, controlPlace.y(), labelRight, controlPlace.height());
    // A mnemonic in the caption then moves the focus to the control.
    label->setBuddy(control);
    return label;
}

void WatchVolumes(QObject* owner, QFile& table, const std::string& mountinfo,
                  std::function<void()> changed) {
    table.setFileName(FromUtf8(mountinfo));
    if (table.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        // Linux flags a change of the mount table as an exceptional condition on the open file,
        // not as new data to read. The caller's table must stay open while the notifier, a child
        // of owner, exists. If the file cannot be opened, changed is never called.
        auto* notifier = new QSocketNotifier(table.handle(), QSocketNotifier::Exception, owner);
        QObject::connect(notifier, &QSocketNotifier::activated, owner, std::move(changed));
    }
}

} // namespace velcrest
