#include "icons.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>

// Set by the build from the install layout; the default is the usual bin/ beside share/.
#ifndef SORVANE_DATA_FROM_BIN
#define SORVANE_DATA_FROM_BIN "../share/sorvane"
#endif

namespace icons {
namespace {

Q_LOGGING_CATEGORY(lcIcons, "sorvane.icons", QtWarningMsg)

}  // namespace

QString installed_dir() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/" SORVANE_DATA_FROM_BIN));
}

QString path(const QString& name, const QString& data_dir) {
    if (QFileInfo(name).isFile()) return name;
    const QString installed = data_dir + QLatin1Char('/') + name;
    return QFileInfo(installed).isFile() ? installed : name;
}

QIcon load(const QString& name) {
    const QString file = path(name);
    // QIcon reads its file lazily; only the reader can tell whether it will load.
    qCDebug(lcIcons).noquote() << name
                               << (QImageReader(file).canRead() ? QFileInfo(file).absoluteFilePath()
                                                                : QStringLiteral("missing"));
    return QIcon(file);
}

}  // namespace icons
