// A reference: an empty main window shown the way the program shows its own, the least any
// window of the toolkit costs a start.
#include <QApplication>
#include <QMainWindow>

#include "startup_idle.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.show();
    window.resize(720, 480);
    IdleQuit idle(app, window);
    return app.exec();
}
