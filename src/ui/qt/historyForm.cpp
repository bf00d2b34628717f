/*
 * Builds the history window, a table over a Close button, and fills the table when form_ hands it
 * rows. FormEvents, installed last in the constructor, tells form_ when the window is shown or
 * activated, and rows come back through SetRows, which replaces whatever the table held.
 */
#include "ui/qt/historyForm.h"

#include "ui/qt/formEvents.h"
#include "ui/qt/qtText.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace velcrest {

// form_ is built before listRuns is set, so the constructor of TfrmHistory may keep the view it
// gets but must not call SetRows on it.
QtHistoryForm::QtHistoryForm(QWidget* parent, Dialogs& dialogs, History& history)
    : QDialog(parent), form_(*this, dialogs, history), listRuns(new QTreeWidget(this)) {
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(QString::fromUtf8(TfrmHistory::kCaption));
    resize(760, 420);

    listRuns->setObjectName(QStringLiteral("listRuns"));
    listRuns->setAccessibleName(QStringLiteral("Backups"));
    listRuns->setRootIsDecorated(false);
    listRuns->setUniformRowHeights(true);
    listRuns->setHeaderLabels({QStringLiteral("Date"), QStringLiteral("Target"),
                               QStringLiteral("Operation"), QStringLiteral("Folders"),
                               QStringLiteral("Result")});
    listRuns->header()->setStretchLastSection(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(QStringLiteral("HistoryDialogButtons"));
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("&Close"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(listRuns, 1);
    layout->addWidget(buttons);
    // The filter is a child of the window and is deleted with it, so no pointer is kept.
    new FormEvents<TfrmHistory>(this, form_);
}

void QtHistoryForm::SetRows(const std::vector<TfrmHistory::Row>& rows) {
    listRuns->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const TfrmHistory::Row& row : rows) {
        items.append(new QTreeWidgetItem(QStringList{FromUtf8(row.date), FromUtf8(row.target),
                                                     FromUtf8(row.operation), FromUtf8(row.folders),
                                                     FromUtf8(row.result)}));
    }
    listRuns->addTopLevelItems(items);
    // The last column is left out because the header stretches it: of the five, columns 0 to 3 are
    // fitted.
    for (int column = 0; column < listRuns->columnCount() - 1; ++column) {
        listRuns->resizeColumnToContents(column);
    }
}

} // namespace velcrest
