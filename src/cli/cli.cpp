#include "cli.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "arguments.h"
#include "commands.h"
#include "diag.h"

#ifndef SORVANE_VERSION
#define SORVANE_VERSION "unknown"
#endif

namespace cli {
namespace {

QStringList arguments(int argc, char* argv[]) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QFile::decodeName(argv[i]);
    return args;
}

}  // namespace

void say(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

bool put(const QByteArray& bytes) {
    const bool ok =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size()) &&
        std::fflush(stdout) == 0;
    if (!ok) say(QStringLiteral("无法写入标准输出"));
    return ok;
}

bool wanted(int argc, char* argv[]) {
    return cli::wanted(arguments(argc, argv));
}

int run(int argc, char* argv[]) {
    // No display and no QtWidgets: a core application is enough for the settings and the
    // history's database driver.
    QCoreApplication app(argc, argv);
    // Standard output carries only the result; the diagnostic lines go beside the progress.
    diag::use_standard_error(true);
    const Parsed parsed = parse(arguments(argc, argv));
    if (!parsed.command) {
        say(parsed.error);
        std::fputs(usage().toUtf8().constData(), stderr);
        return 2;
    }
    switch (parsed.command->verb) {
        case Verb::Help:
            return put(usage().toUtf8()) ? 0 : 1;
        case Verb::Version:
            return put(QByteArrayLiteral("sorvane " SORVANE_VERSION "\n")) ? 0 : 1;
        case Verb::Rewrite:
            return rewrite(*parsed.command);
        case Verb::Check:
            return check(*parsed.command);
    }
    return 2;
}

}  // namespace cli
