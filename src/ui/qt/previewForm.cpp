/*
 * Shows a preview as a grid of folders, two labels and a box of notices, with Cancel and Close
 * below. The constructor hands the request and the engine to form_, which receives the window's
 * showing and activation through FormEvents and fills the window through SetRows, SetText, Enable
 * and Focus. The last three find their target through Widget, which turns a Control into the
 * widget that stands for it.
 */
#include "ui/qt/previewForm.h"

#include "ui/qt/formEvents.h"
#include "ui/qt/qtText.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace velcrest {

namespace {

using Control = TfrmPreview::Control;

// Makes a label that wraps a long text instead of widening the window and lets the user select it
// with the mouse for copying.
QLabel* CreateLabel(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

QtPreviewForm::QtPreviewForm(QWidget* parent, UiThread& ui, PreviewRequest request,
                             JobPreview::Engine engine)
    : QDialog(parent), form_(*this, ui, std::move(request), std::move(engine)) {
    setObjectName(QStringLiteral("frmPreview"));
    setWindowTitle(QString::fromUtf8(TfrmPreview::kCaption));
    resize(720, 420);

    QStringList headers;
    for (const std::string& column : TfrmPreview::Columns()) {
        headers << FromUtf8(column);
    }
    // Starts without rows; the number of columns follows the headers, so a column added to
    // TfrmPreview::Columns appears here by itself.
    gridFolders = new QTableWidget(0, static_cast<int>(headers.size()), this);
    gridFolders->setObjectName(QStringLiteral("gridFolders"));
    gridFolders->setHorizontalHeaderLabels(headers);
    gridFolders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridFolders->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridFolders->verticalHeader()->hide();
    // The first column takes the width that the others leave.
    gridFolders->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);

    labelTotal = CreateLabel(this, "labelTotal");
    labelSpace = CreateLabel(this, "labelSpace");
    memoNotices = new QPlainTextEdit(this);
    memoNotices->setObjectName(QStringLiteral("memoNotices"));
    memoNotices->setReadOnly(true);
    memoNotices->setMaximumHeight(90);

    auto* buttons = new QDialogButtonBox(this);
    // With ActionRole a click does not emit rejected, so Cancel calls form_ and leaves the window
    // open; Close has RejectRole and ends the dialog.
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::ActionRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setEnabled(false);
    btnClose = buttons->addButton(QStringLiteral("&Close"), QDialogButtonBox::RejectRole);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnCancel, &QPushButton::clicked, this, [this] { form_.btnCancelClick(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gridFolders, 1);
    layout->addWidget(labelTotal);
    layout->addWidget(labelSpace);
    layout->addWidget(memoNotices);
    layout->addWidget(buttons);
    new FormEvents<TfrmPreview>(this, form_);
}

// Never returns null: btnClose leaves the switch and is returned at the end. Enable and Focus rely
// on this and use the result unchecked.
QWidget* QtPreviewForm::Widget(Control control) const {
    switch (control) {
    case Control::gridFolders:
        return gridFolders;
    case Control::labelTotal:
        return labelTotal;
    case Control::labelSpace:
        return labelSpace;
    case Control::memoNotices:
        return memoNotices;
    case Control::btnCancel:
        return btnCancel;
    case Control::btnClose:
        break;
    }
    return btnClose;
}

void QtPreviewForm::SetRows(const std::vector<std::vector<std::string>>& rows) {
    // Surplus rows from an earlier call are dropped together with their items.
    gridFolders->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const auto& cells = rows[static_cast<std::size_t>(row)];
        for (int column = 0; column < static_cast<int>(cells.size()); ++column) {
            auto* item = new QTableWidgetItem(FromUtf8(cells[static_cast<std::size_t>(column)]));
            if (column > 0) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            // The grid takes ownership of the item and deletes the one that was in the cell.
            gridFolders->setItem(row, column, item);
        }
    }
    // Fits the columns to the new contents, except the first, whose width stays with the Stretch
    // mode.
    gridFolders->resizeColumnsToContents();
}

void QtPreviewForm::SetText(Control control, const std::string& text) {
    if (control == Control::memoNotices) {
        memoNotices->setPlainText(FromUtf8(text));
    } else if (auto* label = qobject_cast<QLabel*>(Widget(control))) {
        label->setText(FromUtf8(text));
    }
}

void QtPreviewForm::Enable(Control control, bool enabled) {
    Widget(control)->setEnabled(enabled);
}

void QtPreviewForm::Focus(Control control) {
    Widget(control)->setFocus();
}

} // namespace velcrest
