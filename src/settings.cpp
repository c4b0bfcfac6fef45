#include "settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "diag.h"
#include "inidefuse.h"
#include "keep.h"
#include "pivots.h"

namespace {

QString value(const QSettings& ini, const char* key) {
    // The INI reader splits an unquoted value at its commas; the user meant one text.
    const QVariant v = ini.value(QLatin1String(key));
    if (v.type() == QVariant::StringList) return v.toStringList().join(QLatin1Char(','));
    return v.type() == QVariant::String ? v.toString() : QString();
}

// A key with a built-in default as the user wrote it, or no value when it is missing or
// empty: then the default holds without a word. A value the INI reader took for another type
// (@Size(1 2)) is no text, and so refused like any other.
std::optional<QString> given(const QSettings& ini, const char* key) {
    const QVariant v = ini.value(QLatin1String(key));
    const QString text = value(ini, key).trimmed();
    const bool textual = v.type() == QVariant::String || v.type() == QVariant::StringList;
    if (!v.isValid() || (textual && text.isEmpty())) return std::nullopt;
    return text;
}

// "translate/rate" as the file writes it: "[translate] rate".
QString shown(const char* key) {
    const QString k = QLatin1String(key);
    return QLatin1Char('[') + k.section(QLatin1Char('/'), 0, 0) + QStringLiteral("] ") +
           k.section(QLatin1Char('/'), 1);
}

// Digits only and at least `minimum`, or the default with a line in problems. Beyond INT_MAX
// it is more than any text holds, and taken as INT_MAX.
int whole_number(const QSettings& ini, const char* key, int minimum, int fallback,
                 QStringList& problems) {
    const std::optional<QString> text = given(ini, key);
    if (!text) return fallback;
    const bool digits = !text->isEmpty() && std::all_of(text->begin(), text->end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    bool fits = false;
    const qulonglong n = text->toULongLong(&fits);
    if (digits && (!fits || n >= qulonglong(minimum))) {
        return fits && n < INT_MAX ? static_cast<int>(n) : INT_MAX;
    }
    problems << QStringLiteral("%1 must be a whole number of at least %2; using %3")
                    .arg(shown(key))
                    .arg(minimum)
                    .arg(fallback);
    return fallback;
}

// One request every 20 s at the slowest: a slower rate is a slip (0.001 for 1000), and would
// stop the window for as long.
constexpr double kSlowestRate = 0.05;

// A finite number of at least kSlowestRate, or the default with a line in problems.
double rate(const QSettings& ini, const char* key, double fallback, QStringList& problems) {
    const std::optional<QString> text = given(ini, key);
    if (!text) return fallback;
    bool ok = false;
    const double number = text->toDouble(&ok);
    if (ok && std::isfinite(number) && number >= kSlowestRate) return number;
    problems << QStringLiteral("%1 must be a number of at least %2; using %3")
                    .arg(shown(key))
                    .arg(kSlowestRate)
                    .arg(fallback);
    return fallback;
}

// One of the engine's names, any case, or auto with a line in problems.
Settings::Ocr::Engine ocr_engine(const QSettings& ini, QStringList& problems) {
    using Engine = Settings::Ocr::Engine;
    const std::optional<QString> text = given(ini, "ocr/engine");
    if (!text) return Engine::Auto;
    const QString name = text->toLower();
    if (name == QLatin1String("auto")) return Engine::Auto;
    if (name == QLatin1String("cloud")) return Engine::Cloud;
    if (name == QLatin1String("local")) return Engine::Local;
    problems
        << QStringLiteral("%1 must be auto, cloud or local; using auto").arg(shown("ocr/engine"));
    return Engine::Auto;
}

// The terms of keep and of keep_file, each once; a file that cannot be read adds a line to
// problems, and the rest still counts.
QStringList kept_terms(const QSettings& ini, const QString& path, QStringList& problems) {
    QStringList terms = keep::parse(value(ini, "rewrite/keep"));
    const QString file = value(ini, "rewrite/keep_file").trimmed();
    if (file.isEmpty()) return terms;
    const QString full =
        QFileInfo(file).isRelative() ? QFileInfo(path).absoluteDir().filePath(file) : file;
    const std::optional<QStringList> listed = keep::read_file(full);
    if (!listed) {
        problems << QStringLiteral("%1: cannot read %2; its terms are not kept")
                        .arg(shown("rewrite/keep_file"), QDir::toNativeSeparators(full));
        return terms;
    }
    for (const QString& term : *listed) {
        if (!terms.contains(term)) terms << term;
    }
    return terms;
}

}  // namespace

QString settings_path() {
    const QString fromEnv = qEnvironmentVariable("SORVANE_CONFIG");
    if (!fromEnv.isEmpty()) return fromEnv;
    const QString local = QStringLiteral("sorvane.ini");
    if (QFileInfo(local).isFile()) return QDir::current().absoluteFilePath(local);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Sorvane/sorvane.ini");
}

Settings read_settings(const QString& path) {
    Settings s;
    if (!QFileInfo(path).isFile()) {
        s.tmt.region = QStringLiteral("ap-chengdu");
        return s;
    }
    // A value that would make the reader decode a serialised QVariant is dropped first.
    QTemporaryFile defused;
    QString readable = path;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QStringList dropped;
        const QByteArray safe = inidefuse::defuse(file.readAll(), &dropped);
        for (const QString& key : dropped) {
            s.problems << QStringLiteral(
                              "%1 holds a serialised value (@Variant), not text; "
                              "ignored")
                              .arg(key);
        }
        if (!dropped.isEmpty()) {
            const bool copied =
                defused.open() && defused.write(safe) == safe.size() && defused.flush();
            if (!copied) {
                s.problems << QStringLiteral(
                    "the settings file could not be read safely; "
                    "using none of it");
                s.tmt.region = QStringLiteral("ap-chengdu");
                return s;
            }
            readable = defused.fileName();
        }
    }
    QSettings ini(readable, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    s.translate.app_id = value(ini, "translate/app_id");
    s.translate.key = value(ini, "translate/key");
    s.translate.host = value(ini, "translate/host");
    s.translate.max_chars =
        whole_number(ini, "translate/max_chars", 1, s.translate.max_chars, s.problems);
    s.translate.rate = rate(ini, "translate/rate", s.translate.rate, s.problems);
    s.tmt.secret_id = value(ini, "tmt/secret_id");
    s.tmt.secret_key = value(ini, "tmt/secret_key");
    s.tmt.region = value(ini, "tmt/region");
    s.tmt.host = value(ini, "tmt/host");
    s.tmt.max_chars = whole_number(ini, "tmt/max_chars", 1, s.tmt.max_chars, s.problems);
    s.tmt.rate = rate(ini, "tmt/rate", s.tmt.rate, s.problems);
    if (s.tmt.region.isEmpty()) s.tmt.region = QStringLiteral("ap-chengdu");
    s.ocr = {value(ini, "ocr/app_id"), value(ini, "ocr/api_key"), value(ini, "ocr/secret_key"),
             value(ini, "ocr/host"), ocr_engine(ini, s.problems)};
    s.links = {value(ini, "links/qr_url"), value(ini, "links/blog_url"),
               value(ini, "links/update_url")};
    s.ca_file = value(ini, "network/ca_file");
    s.report.min_run = whole_number(ini, "report/min_run", 2, s.report.min_run, s.problems);
    s.rewrite.pivots = pivots::parse(value(ini, "rewrite/pivots"), s.problems);
    s.rewrite.keep = kept_terms(ini, path, s.problems);
    s.history.keep = whole_number(ini, "history/keep", 0, s.history.keep, s.problems);
    return s;
}

const Settings& settings() {
    static const Settings s = [] {
        Settings read = read_settings(settings_path());
        for (const QString& problem : read.problems) diag::line(problem);
        return read;
    }();
    return s;
}
