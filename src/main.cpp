#include <QApplication>

#include "diag.h"
#include "example.h"
#include "ocrapi.h"
#include "settings.h"

int main(int argc, char* argv[]) {
    diag::ignore_broken_pipe();
    // The recognition client lives for the whole run; making it sends nothing.
    ocrapi::init(ocrapi::config_from(settings()));
    QApplication app(argc, argv);
    Example window;
    window.resize(720, 480);
    return app.exec();
}
