// A reference beside the empty window: that window with one label of Chinese text, to
// show what drawing any such text costs a start (font fallback, shaping, glyphs).
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include "startup_idle.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    auto* label = new QLabel(QStringLiteral("窗口未响应属于正常情况，等待即可!"), &window);
    label->setGeometry(200, 350, 400, 50);
    window.show();
    window.resize(720, 480);
    IdleQuit idle(app, window);
    return app.exec();
}
