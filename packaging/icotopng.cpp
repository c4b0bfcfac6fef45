// Writes each image of an ICO file as <out>/<w>x<h>/apps/<name>.png, the layout of the
// hicolor icon theme, so that the menu's icon sizes are the ones the ICO holds.
// Usage: icotopng FILE.ico OUT_DIR NAME
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);  // the ICO reader is a plugin, found through the app
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: icotopng FILE.ico OUT_DIR NAME\n");
        return 2;
    }
    QImageReader reader(args[1]);
    int written = 0;
    do {
        const QImage image = reader.read();
        if (image.isNull()) break;
        const QString dir =
            QStringLiteral("%1/%2x%3/apps").arg(args[2]).arg(image.width()).arg(image.height());
        if (!QDir().mkpath(dir) || !image.save(dir + QLatin1Char('/') + args[3] + ".png")) {
            std::fprintf(stderr, "icotopng: cannot write into %s\n", qPrintable(dir));
            return 1;
        }
        ++written;
    } while (reader.jumpToNextImage());
    if (written == 0) {
        std::fprintf(stderr, "icotopng: no image in %s: %s\n", qPrintable(args[1]),
                     qPrintable(reader.errorString()));
        return 1;
    }
    return 0;
}
