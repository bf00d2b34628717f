#pragma once

#include "ui/activation.h"

#include <string>
#include <vector>

namespace velcrest {

class Dialogs;
class History;

// The "Backup History" window: the runs of the history, newest first, each with when it
// started, its target, its operation, its folders and how it turned out.
class TfrmHistory {
public:
    static constexpr const char* kCaption = "Backup History";

    struct Row {
        std::string date;
        std::string target;
        std::string operation;
        std::string folders;
        std::string result;

        friend bool operator==(const Row&, const Row&) = default;
    };

    // What the window's toolkit shows.
    class View {
    public:
        virtual ~View() = default;
        virtual void SetRows(const std::vector<Row>& rows) = 0;
    };

    TfrmHistory(View& view, Dialogs& dialogs, History& history);

    // Window events, as the view reports them.
    void FormShow();
    void FormActivate();

private:
    View& view_;
    Dialogs& dialogs_;
    History& history_;
    OncePerShowing activation_;
};

} // namespace velcrest
