#pragma once

#include "sandbox.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

namespace velcrest::test {

// The modal window now open, once one has appeared.
template <typename T> T* WaitForModal(int timeoutMs = 5000) {
    T* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            found = qobject_cast<T*>(QApplication::activeModalWidget());
            return found != nullptr && found->isVisible();
        },
        timeoutMs);
    return found;
}

// Runs `answer` on the next modal window of type T once it is shown, from inside the
// modal loop that the caller is about to enter.
template <typename T> void WhenModalShown(std::function<void(T*)> answer) {
    QTimer::singleShot(0, [answer = std::move(answer)] {
        if (T* modal = WaitForModal<T>()) {
            answer(modal);
        }
    });
}

// Runs a Qt Test class in an application object of type App, away from the real user's
// files.
template <typename App, typename TestClass> int RunQtTest(int argc, char** argv) {
    const TempDir runtime;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    SetEnv("XDG_RUNTIME_DIR", runtime.str());
    const Sandbox sandbox;
    App app(argc, argv);
    TestClass test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace velcrest::test

// A main for Qt Test programs that keeps the test away from the real user's files. The second
// form runs the tests under another application class, such as the program's own.
#define VELCREST_QTEST_MAIN(TestClass) VELCREST_QTEST_MAIN_WITH(TestClass, QApplication)
#define VELCREST_QTEST_MAIN_WITH(TestClass, ApplicationClass)                                      \
    int main(int argc, char** argv) {                                                              \
        return velcrest::test::RunQtTest<ApplicationClass, TestClass>(argc, argv);                 \
    }
