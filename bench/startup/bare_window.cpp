// The yardstick of the start-up benchmark: a Qt program that shows an empty window and does
// nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(624, 441);
    window.show();
    return QApplication::exec();
}
