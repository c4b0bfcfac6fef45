#include <QApplication>

#include "example.h"
#include "ocrapi.h"
#include "settings.h"

int main(int argc, char* argv[]) {
    // The recognition client lives for the whole run; making it sends nothing.
    ocrapi::init(ocrapi::config_from(settings()));
    QApplication app(argc, argv);
    Example window;
    window.resize(720, 480);
    return app.exec();
}
