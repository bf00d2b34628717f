#pragma once

#include "ui/historyForm.h"

#include <QDialog>

class QTreeWidget;

namespace velcrest {

// The history window's Qt view: a table of the runs and a Close button.
class QtHistoryForm : public QDialog, public TfrmHistory::View {
    Q_OBJECT

public:
    QtHistoryForm(QWidget* parent, Dialogs& dialogs, History& history);

    // TfrmHistory::View
    void SetRows(const std::vector<TfrmHistory::Row>& rows) override;

private:
    TfrmHistory form_;
    QTreeWidget* listRuns;
};

} // namespace velcrest
