#include "settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "diag.h"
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

// A higher tier allows more requests a second than one answer takes: several may be under
// way at once. At the standard rate one at a time, as a request always went.
int in_flight(const QSettings& ini, const char* key, double rate, QStringList& problems) {
    return whole_number(ini, key, 1, rate <= 1 ? 1 : 4, problems);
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

}  // namespace

QString settings_path() {
    const QString fromEnv = qEnvironmentVariable("SORVANE_CONFIG");
    // Returned even when nothing exists there: the two places below are then not tried, and
    // read_settings() falls back on the built-in values.
    if (!fromEnv.isEmpty()) return fromEnv;
    const QString local = QStringLiteral("sorvane.ini");
    // Made absolute, so that a later change of the working directory does not point the path
    // elsewhere.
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
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    s.translate.app_id = value(ini, "translate/app_id");
    s.translate.key = value(ini, "translate/key");
    s.translate.host = value(ini, "translate/host");
    s.translate.max_chars =
        whole_number(ini, "translate/max_chars", 1, s.translate.max_chars, s.problems);
    s.translate.rate = rate(ini, "translate/rate", s.translate.rate, s.problems);
    s.translate.in_flight = in_flight(ini, "translate/in_flight", s.translate.rate, s.problems);
    s.tmt.secret_id = value(ini, "tmt/secret_id");
    s.tmt.secret_key = value(ini, "tmt/secret_key");
    s.tmt.region = value(ini, "tmt/region");
    s.tmt.host = value(ini, "tmt/host");
    s.tmt.max_chars = whole_number(ini, "tmt/max_chars", 1, s.tmt.max_chars, s.problems);
    s.tmt.rate = rate(ini, "tmt/rate", s.tmt.rate, s.problems);
    s.tmt.in_flight = in_flight(ini, "tmt/in_flight", s.tmt.rate, s.problems);
    if (s.tmt.region.isEmpty()) s.tmt.region = QStringLiteral("ap-chengdu");
    s.ocr = {value(ini, "ocr/app_id"), value(ini, "ocr/api_key"), value(ini, "ocr/secret_key"),
             value(ini, "ocr/host"), ocr_engine(ini, s.problems)};
    s.links = {value(ini, "links/qr_url"), value(ini, "links/blog_url"),
               value(ini, "links/update_url")};
    s.ca_file = value(ini, "network/ca_file");
    s.report.min_run = whole_number(ini, "report/min_run", 2, s.report.min_run, s.problems);
    s.rewrite.pivots = pivots::parse(value(ini, "rewrite/pivots"), s.problems);
    s.history.keep = whole_number(ini, "history/keep", 0, s.history.keep, s.problems);
    return s;
}

const Settings& settings() {
    // The initialiser of a local static runs once, even with several threads calling, so the
    // problems are logged once. A file saved later does not change what this returns.
    static const Settings s = [] {
        Settings read = read_settings(settings_path());
        for (const QString& problem : read.problems) diag::line(problem);
        return read;
    }();
    return s;
}
