#include "windowmain.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "example.h"
#include "ocrapi.h"
#include "onscreen.h"
#include "settings.h"

namespace window {

int run(int argc, char* argv[]) {
    // The recognition client lives for the whole run; making it sends nothing.
    ocrapi::init(ocrapi::config_from(settings()));
    // The window's places are then device-independent pixels: at 150 % everything is 1.5 times
    // as large (not 2), and nothing moves at 100 %.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    // Qt's own texts (the close box's buttons, the boxes' context menus) in the desktop's
    // language, where the translations are installed.
    QTranslator qtbase;
    if (qtbase.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(&qtbase);
    }
    Example window;
    window.resize(720, 480);
    onscreen::keep(window);
    return app.exec();
}

}  // namespace window
