#pragma once

#include <QApplication>

#include <exception>
#include <stdexcept>

namespace velcrest {

// The application object. An exception that escapes an event handler ends that handler and
// is shown in the default error report; the program carries on.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Runs one step of work; an exception that escapes it is shown in the default error
    // report, and the caller carries on. For steps that run outside an event handler, such as
    // the creation of the main window.
    template <typename Step> static void RunReportingErrors(Step&& step) {
        try {
            step();
        } catch (const std::exception& error) {
            ShowException(error);
        } catch (...) {
            ShowException(std::runtime_error("Unknown error"));
        }
    }

    // The default error report: a message box captioned with the application's title.
    static void ShowException(const std::exception& error);

    // An error message box captioned with the application's title, showing the text as given.
    static void ShowError(const QString& text);

    // The report's text: the message, with a full stop added when its last character has a
    // code above that of the full stop.
    static QString ReportText(const QString& message);
};

} // namespace velcrest
