#include "diag.h"

#include <cstdio>

namespace diag {

void line(const QString& text) {
    // A service's message may hold line breaks; one event stays one line, and an answer
    // cannot write lines that look like the program's own.
    QString folded = text;
    folded.replace(QLatin1String("\r\n"), QLatin1String(" "));
    folded.replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray bytes = folded.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

}  // namespace diag
