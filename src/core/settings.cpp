/*
 * Turns the bytes of an INI file into a Settings value and gathers a line in its problems list for
 * what had to be ignored or replaced. On the first call, settings() picks a path, reads the file
 * and hands the bytes to settings_from_bytes, which goes through the keys in a fixed order. Values
 * looks up the text of a key, given() drops blank text, and the settings_check functions judge the
 * rest, falling back to a default. The order matters where one setting's default depends on
 * another, as in_flight depends on rate.
 */
#include "settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

#include "diag.h"
#include "ini.h"
#include "keep.h"
#include "pivots.h"

namespace {

// "translate/rate" as the file writes it: "[translate] rate".
QString shown(const QString& k) {
    // Only the first slash separates section from key: "a/b/c" would read "[a] b/c".
    return QLatin1Char('[') + k.section(QLatin1Char('/'), 0, 0) + QStringLiteral("] ") +
           k.section(QLatin1Char('/'), 1);
}

// The file's values as text. A key that holds a serialised value is no text: it reads as
// missing, with a line in problems.
class Values {
public:
    Values(const QByteArray& ini, QStringList& problems)
        : values_(ini::read(ini)), problems_(problems) {}

    std::optional<QString> text(const char* key) {
        const auto it = values_.constFind(QLatin1String(key));
        if (it == values_.constEnd()) return std::nullopt;
        if (it->serialised.isEmpty()) return it->text;
        problems_ << QStringLiteral("%1 holds a serialised value (%2), not text; ignored")
                         .arg(shown(QLatin1String(key)), it->serialised);
        // Erased once reported, so a second lookup of the key reads as missing and adds no second
        // line. The iterator must not be used after this.
        values_.erase(it);
        return std::nullopt;
    }

private:
    QHash<QString, ini::Value> values_;
    // Borrowed, so the list must outlive this object. In settings_from_bytes it is the list inside
    // the Settings being filled, so these lines mix with those of the checks in reading order.
    QStringList& problems_;
};

// Missing and empty come out alike, and the text is not trimmed or checked here; a caller that
// needs a default has to supply it.
QString value(Values& ini, const char* key) {
    return ini.text(key).value_or(QString());
}

// A key with a built-in default as the user wrote it, or no value when it is missing or
// empty: then the default holds without a word.
std::optional<QString> given(Values& ini, const char* key) {
    const std::optional<QString> text = ini.text(key);
    if (!text || text->trimmed().isEmpty()) return std::nullopt;
    return text->trimmed();
}

// One request every 20 s at the slowest: a slower rate is a slip (0.001 for 1000), and would
// stop the window for as long.
constexpr double kSlowestRate = 0.05;

// A settings file is a few kilobytes; a bigger one is no settings file, and is not read whole.
constexpr qint64 kLargestFile = 1 << 20;

// The fallback is returned as it is, without a check against the minimum. Callers pass the field's
// initial value, so the defaults stay in Settings.
int whole_number(Values& ini, const char* key, int minimum, int fallback, QStringList& problems) {
    const std::optional<QString> text = given(ini, key);
    return text ? settings_check::whole_number(key, *text, minimum, fallback, problems) : fallback;
}

double rate(Values& ini, const char* key, double fallback, QStringList& problems) {
    const std::optional<QString> text = given(ini, key);
    return text ? settings_check::rate(key, *text, fallback, problems) : fallback;
}

// Takes the rate already read, not the key's text, because the default follows from it: at a rate
// of 5 a missing key gives 4, at a rate of 1 it gives 1.
int in_flight(Values& ini, const char* key, double rate, QStringList& problems) {
    return whole_number(ini, key, 1, settings_check::default_in_flight(rate), problems);
}

Settings::Ocr::Engine ocr_engine(Values& ini, QStringList& problems) {
    const std::optional<QString> text = given(ini, "ocr/engine");
    return text ? settings_check::engine(*text, problems) : Settings::Ocr::Engine::Auto;
}

}  // namespace

namespace settings_check {

// The minimum must not be negative: it is converted to an unsigned type for the comparison and
// would become huge.
int whole_number(const QString& key, const QString& given, int minimum, int fallback,
                 QStringList& problems) {
    const QString text = given.trimmed();
    // Checked apart from the conversion, which would also take a sign: "+5" is refused here. Empty
    // text is ruled out first, since all_of is true for an empty range.
    const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    bool fits = false;
    const qulonglong n = text.toULongLong(&fits);
    // Beyond INT_MAX it is more than any text holds, and taken as INT_MAX.
    if (digits && (!fits || n >= qulonglong(minimum))) {
        // With a minimum of 1, "3000000000" fits the 64-bit type but exceeds INT_MAX, and a run of
        // thirty digits does not fit at all; both give INT_MAX. "0" never gets here and takes the
        // fallback.
        return fits && n < INT_MAX ? static_cast<int>(n) : INT_MAX;
    }
    problems << QStringLiteral("%1 must be a whole number of at least %2; using %3")
                    .arg(shown(key))
                    .arg(minimum)
                    .arg(fallback);
    return fallback;
}

double rate(const QString& key, const QString& given, double fallback, QStringList& problems) {
    const QString text = given.trimmed();
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (ok && std::isfinite(number) && number >= kSlowestRate) return number;
    problems << QStringLiteral("%1 must be a number of at least %2; using %3")
                    .arg(shown(key))
                    .arg(kSlowestRate)
                    .arg(fallback);
    return fallback;
}

// Case and outer whitespace do not matter, but only the two words count: "1", "yes" and "on" take
// the fallback with a line in problems.
bool boolean(const QString& key, const QString& given, bool fallback, QStringList& problems) {
    const QString text = given.trimmed().toLower();
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
    problems << QStringLiteral("%1 must be true or false; using %2")
                    .arg(shown(key), fallback ? QStringLiteral("true") : QStringLiteral("false"));
    return fallback;
}

Settings::Ocr::Engine engine(const QString& given, QStringList& problems) {
    using Engine = Settings::Ocr::Engine;
    const QString name = given.trimmed().toLower();
    if (name == QLatin1String("auto")) return Engine::Auto;
    if (name == QLatin1String("cloud")) return Engine::Cloud;
    if (name == QLatin1String("local")) return Engine::Local;
    problems << QStringLiteral("%1 must be auto, cloud or local; using auto")
                    .arg(shown(QStringLiteral("ocr/engine")));
    return Engine::Auto;
}

QString default_region() {
    return QStringLiteral("ap-chengdu");
}

// A higher tier allows more requests a second than one answer takes: several may be under
// way at once. At the standard rate one at a time, as a request always went.
int default_in_flight(double rate) {
    // There is no step between: 1 gives 1, and 1.5 already gives 4.
    return rate <= 1 ? 1 : 4;
}

// Works on a copy, so the caller's text keeps its full-width commas. "a， b,,c" gives a, b and c:
// empty items vanish, while order and duplicates stay.
QStringList comma_items(const QString& text) {
    QStringList out;
    // No regular expression: this runs at every start, and PCRE2 would add 0.4 MiB to it.
    for (const QString& item :
         QString(text).replace(QChar(u'，'), QLatin1Char(',')).split(QLatin1Char(','))) {
        const QString t = item.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}

// The inverse of engine(): each name returned here is read back as the same value.
QString engine_name(Settings::Ocr::Engine engine) {
    switch (engine) {
        case Settings::Ocr::Engine::Cloud:
            return QStringLiteral("cloud");
        case Settings::Ocr::Engine::Local:
            return QStringLiteral("local");
        case Settings::Ocr::Engine::Auto:
            // Auto shares the return after the switch, which also covers a value that matches no
            // case. Without a default label, a compiler can warn when an enumerator is added and
            // not handled.
            break;
    }
    return QStringLiteral("auto");
}

}  // namespace settings_check

// Terms written in the settings come first, then those of the file that are not yet in the list.
// If the file cannot be used, the written terms still hold and one line goes to problems.
QStringList settings_check::kept_terms(const QString& keep, const QString& keep_file,
                                       const QString& settings_file, QStringList& problems) {
    QStringList terms = keep::parse(keep);
    const QString file = keep_file.trimmed();
    if (file.isEmpty()) return terms;
    // A relative name counts from the settings file's folder, not the current one: "terms.txt"
    // beside /a/my.ini is /a/terms.txt wherever the program was started.
    const QString full =
        QFileInfo(file).isRelative() ? QFileInfo(settings_file).absoluteDir().filePath(file) : file;
    // A device or a huge file would stop the start, or exhaust the memory.
    const QFileInfo info(full);
    // isFile() and the size are tested before read_file is called, so a folder, a device or a file
    // over the limit is never opened here.
    const std::optional<QStringList> listed =
        info.isFile() && info.size() <= kLargestFile ? keep::read_file(full) : std::nullopt;
    if (!listed) {
        problems << QStringLiteral("%1: cannot read %2; its terms are not kept")
                        .arg(shown(QStringLiteral("rewrite/keep_file")),
                             QDir::toNativeSeparators(full));
        return terms;
    }
    for (const QString& term : *listed) {
        if (!terms.contains(term)) terms << term;
    }
    return terms;
}

// The environment variable wins, then a file in the current folder, then the user's configuration
// folder. The first and last are returned without a look at whether the file exists; read_settings
// takes a missing one as no settings.
QString settings_path() {
    const QString fromEnv = qEnvironmentVariable("SORVANE_CONFIG");
    if (!fromEnv.isEmpty()) return fromEnv;
    const QString local = QStringLiteral("sorvane.ini");
    // Made absolute so that a later change of the current folder does not alter which file is
    // meant.
    if (QFileInfo(local).isFile()) return QDir::current().absoluteFilePath(local);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Sorvane/sorvane.ini");
}

// Always returns usable settings. The optional read tells the cases apart: it holds the bytes,
// perhaps none, when the file was read, and no value when the file is missing or could not be
// read.
Settings read_settings(const QString& path, std::optional<QByteArray>* read) {
    if (read) read->reset();
    // A missing file is normal and adds no problem; the defaults hold.
    if (!QFileInfo(path).isFile()) return settings_from_bytes(QByteArray(), path);
    QFile file(path);
    QByteArray bytes;
    QString why;
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
    } else {
        // One byte past the limit: a file that grows while it is read is caught too.
        bytes = file.read(kLargestFile + 1);
        // A read that fails partway can still have returned some bytes, so the error is checked
        // before the size, and those bytes are dropped.
        if (file.error() != QFileDevice::NoError) {
            why = file.errorString();
        } else if (bytes.size() > kLargestFile) {
            why = QStringLiteral("it is larger than 1 MiB");
        }
    }
    // An empty why means success; every failure above must set it.
    if (why.isEmpty()) {
        if (read) *read = bytes;
        return settings_from_bytes(bytes, path);
    }
    Settings s = settings_from_bytes(QByteArray(), path);
    s.problems << QStringLiteral("cannot read the settings file %1: %2; using none of it")
                      .arg(QDir::toNativeSeparators(path), why);
    return s;
}

// The path is not opened here; it serves only to resolve a relative rewrite/keep_file.
Settings settings_from_bytes(const QByteArray& bytes, const QString& path) {
    Settings s;
    Values ini(bytes, s.problems);
    s.translate.app_id = value(ini, "translate/app_id");
    s.translate.key = value(ini, "translate/key");
    s.translate.host = value(ini, "translate/host");
    s.translate.max_chars =
        whole_number(ini, "translate/max_chars", 1, s.translate.max_chars, s.problems);
    s.translate.rate = rate(ini, "translate/rate", s.translate.rate, s.problems);
    // Must come after the line that sets the rate, or the default would follow the built-in rate
    // instead of the user's.
    s.translate.in_flight = in_flight(ini, "translate/in_flight", s.translate.rate, s.problems);
    s.tmt.secret_id = value(ini, "tmt/secret_id");
    s.tmt.secret_key = value(ini, "tmt/secret_key");
    s.tmt.region = value(ini, "tmt/region");
    s.tmt.host = value(ini, "tmt/host");
    s.tmt.max_chars = whole_number(ini, "tmt/max_chars", 1, s.tmt.max_chars, s.problems);
    s.tmt.rate = rate(ini, "tmt/rate", s.tmt.rate, s.problems);
    s.tmt.in_flight = in_flight(ini, "tmt/in_flight", s.tmt.rate, s.problems);
    if (s.tmt.region.isEmpty()) s.tmt.region = settings_check::default_region();
    s.ocr.app_id = value(ini, "ocr/app_id");
    s.ocr.api_key = value(ini, "ocr/api_key");
    s.ocr.secret_key = value(ini, "ocr/secret_key");
    s.ocr.host = value(ini, "ocr/host");
    s.ocr.engine = ocr_engine(ini, s.problems);
    s.links.qr_url = value(ini, "links/qr_url");
    s.links.blog_url = value(ini, "links/blog_url");
    s.links.update_url = value(ini, "links/update_url");
    s.ca_file = value(ini, "network/ca_file");
    s.report.min_run = whole_number(ini, "report/min_run", 2, s.report.min_run, s.problems);
    s.rewrite.pivots = pivots::parse(value(ini, "rewrite/pivots"), s.problems);
    // The texts are stored as written beside the parsed list in keep, which is built from both of
    // them just below.
    s.rewrite.keep_text = value(ini, "rewrite/keep");
    s.rewrite.keep_file = value(ini, "rewrite/keep_file");
    s.rewrite.keep =
        settings_check::kept_terms(s.rewrite.keep_text, s.rewrite.keep_file, path, s.problems);
    if (const std::optional<QString> text = given(ini, "rewrite/keep_structure")) {
        s.rewrite.keep_structure = settings_check::boolean(
            QStringLiteral("rewrite/keep_structure"), *text, s.rewrite.keep_structure, s.problems);
    }
    if (const std::optional<QString> text = given(ini, "rewrite/second_pass")) {
        s.rewrite.second_pass = settings_check::boolean(QStringLiteral("rewrite/second_pass"),
                                                        *text, s.rewrite.second_pass, s.problems);
    }
    if (const std::optional<QString> text = given(ini, "rewrite/only_flagged")) {
        s.rewrite.only_flagged = settings_check::boolean(QStringLiteral("rewrite/only_flagged"),
                                                         *text, s.rewrite.only_flagged, s.problems);
    }
    s.check.min_run = whole_number(ini, "check/min_run", 2, s.check.min_run, s.problems);
    // A blank author leaves the field at its initial value; otherwise it is stored trimmed.
    if (const QString author = value(ini, "document/author").trimmed(); !author.isEmpty()) {
        s.document.author = author;
    }
    // Zero is accepted for both history numbers, unlike the limits above, which start at 1 or 2.
    s.history.keep = whole_number(ini, "history/keep", 0, s.history.keep, s.problems);
    s.history.cache_mb = whole_number(ini, "history/cache_mb", 0, s.history.cache_mb, s.problems);
    return s;
}

const Settings& settings() {
    // Initialised once, on the first call, even if several threads arrive together. The problems
    // are therefore written once, and a file edited later is not seen until the program starts
    // again. The reference stays valid until static objects are destroyed at exit.
    static const Settings s = [] {
        Settings read = read_settings(settings_path());
        for (const QString& problem : read.problems) diag::line(problem);
        return read;
    }();
    return s;
}
