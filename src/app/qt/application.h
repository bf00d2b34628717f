#pragma once

#include <QApplication>

namespace velcrest {

// The application object. An exception that escapes an event handler ends that handler and
// is shown in the default error report; the program carries on.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace velcrest
