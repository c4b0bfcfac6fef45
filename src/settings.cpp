#include "settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <climits>
#include <cmath>

#include "diag.h"

namespace {

QString value(const QSettings& ini, const char* key) {
    // The INI reader splits an unquoted value at its commas; the user meant one text.
    const QVariant v = ini.value(QLatin1String(key));
    if (v.type() == QVariant::StringList) return v.toStringList().join(QLatin1Char(','));
    return v.type() == QVariant::String ? v.toString() : QString();
}

// A whole number of at least 1, or the default with a line in problems.
int positive_int(const QSettings& ini, const char* key, int fallback, QStringList& problems) {
    const QString text = value(ini, key).trimmed();
    if (text.isEmpty()) return fallback;
    bool ok = false;
    const int number = text.toInt(&ok);
    if (ok && number > 0) return number;
    problems << QStringLiteral("%1 = \"%2\" is not a positive whole number; using %3")
                    .arg(QLatin1String(key), text)
                    .arg(fallback);
    return fallback;
}

// A finite number above 0, or the default with a line in problems.
double positive_number(const QSettings& ini, const char* key, double fallback,
                       QStringList& problems) {
    const QString text = value(ini, key).trimmed();
    if (text.isEmpty()) return fallback;
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (ok && std::isfinite(number) && number > 0) return number;
    problems << QStringLiteral("%1 = \"%2\" is not a positive number; using %3")
                    .arg(QLatin1String(key), text)
                    .arg(fallback);
    return fallback;
}

// [report] min_run: digits only, at least 2, or the default with a line in problems. Beyond
// INT_MAX it is longer than any text.
int min_run(const QSettings& ini, QStringList& problems) {
    const int fallback = Settings::Report{}.min_run;
    const QVariant v = ini.value(QStringLiteral("report/min_run"));
    if (!v.isValid() || (v.type() == QVariant::String && v.toString().isEmpty())) return fallback;
    const QString text = value(ini, "report/min_run");
    const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    bool fits = false;
    const qulonglong n = text.toULongLong(&fits);
    if (digits && (!fits || n >= 2)) return fits && n < INT_MAX ? static_cast<int>(n) : INT_MAX;
    problems << QStringLiteral("[report] min_run must be a whole number of at least 2; using %1")
                    .arg(fallback);
    return fallback;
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
    QSettings ini(path, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    s.translate.app_id = value(ini, "translate/app_id");
    s.translate.key = value(ini, "translate/key");
    s.translate.host = value(ini, "translate/host");
    s.translate.max_chars =
        positive_int(ini, "translate/max_chars", s.translate.max_chars, s.problems);
    s.translate.rate = positive_number(ini, "translate/rate", s.translate.rate, s.problems);
    s.tmt.secret_id = value(ini, "tmt/secret_id");
    s.tmt.secret_key = value(ini, "tmt/secret_key");
    s.tmt.region = value(ini, "tmt/region");
    s.tmt.host = value(ini, "tmt/host");
    s.tmt.max_chars = positive_int(ini, "tmt/max_chars", s.tmt.max_chars, s.problems);
    s.tmt.rate = positive_number(ini, "tmt/rate", s.tmt.rate, s.problems);
    if (s.tmt.region.isEmpty()) s.tmt.region = QStringLiteral("ap-chengdu");
    s.ocr = {value(ini, "ocr/app_id"), value(ini, "ocr/api_key"), value(ini, "ocr/secret_key"),
             value(ini, "ocr/host")};
    s.links = {value(ini, "links/qr_url"), value(ini, "links/blog_url"),
               value(ini, "links/update_url")};
    s.ca_file = value(ini, "network/ca_file");
    s.report.min_run = min_run(ini, s.problems);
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
