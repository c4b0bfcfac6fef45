// The settings loader fed arbitrary bytes as its INI file.
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir folder;  // removed again when the run ends with exit()
    static qint64 count = 0;
    if (!folder.isValid()) std::abort();
    const QString path = folder.filePath(QStringLiteral("sorvane.ini"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
        // The INI reader keeps a file it has read and reads it again only when its size or
        // time differs; a time of its own for each input makes sure every input is read.
        file.setFileTime(QDateTime::fromSecsSinceEpoch(++count), QFileDevice::FileModificationTime);
    }
    const Settings s = read_settings(path);
    // The values with a built-in default are never left empty or out of range.
    if (s.tmt.region.isEmpty() || s.report.min_run < 2) std::abort();
    return 0;
}
