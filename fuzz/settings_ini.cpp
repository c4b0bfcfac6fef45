// The whole start-up reading of the settings: arbitrary bytes as the file's content.
#include <QDir>
#include <cstdlib>

#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A folder that does not exist: a relative keep_file names nothing there.
    static const QString path = QDir::temp().filePath(QStringLiteral("sorvane-fuzz-none/s.ini"));
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const Settings s = settings_from_bytes(bytes, path);
    // The values with a built-in default are never left empty or out of range.
    if (s.tmt.region.isEmpty() || s.report.min_run < 2 || s.translate.in_flight < 1 ||
        s.history.cache_mb < 0) {
        std::abort();
    }
    return 0;
}
