// The program's start exactly as src/main.cpp and window::run do it, ended once the event loop
// is idle.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "diag.h"
#include "example.h"
#include "ocrapi.h"
#include "settings.h"
#include "startup_idle.h"

int main(int argc, char* argv[]) {
    diag::ignore_broken_pipe();
    // Runs before the QApplication exists, so reading the settings and setting up the recognition
    // client both count in the time up to "ready".
    ocrapi::init(ocrapi::config_from(settings()));
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    QTranslator qtbase;
    if (qtbase.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtbase);
    }
    Example window;
    window.resize(720, 480);
    // Created after the window, so building the window is over before events are counted, and
    // destroyed before it, as its timer callback refers to both window and app.
    IdleQuit idle(app, window);
    return app.exec();
}
