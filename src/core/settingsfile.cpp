#include "settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <algorithm>

#include "ini.h"

namespace settingsfile {

namespace {

QByteArray line_break(const QByteArray& ini) {
    return ini.contains("\r\n") ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
}

// The keys whose values are secrets: a file that holds them is its owner's alone.
bool secret(const QString& key) {
    for (const char* k :
         {"translate/key", "tmt/secret_id", "tmt/secret_key", "ocr/api_key", "ocr/secret_key"}) {
        if (key == QLatin1String(k)) return true;
    }
    return false;
}

bool special(QChar c) {
    return c < QLatin1Char(' ') || c == QLatin1Char(';') || c == QLatin1Char(',') ||
           c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('=') ||
           c == QChar(0x7f);
}

}  // namespace

QList<QPair<QString, QString>> texts(const Settings& s) {
    const auto number = [](double d) {
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    };
    return {
        {QStringLiteral("translate/app_id"), s.translate.app_id},
        {QStringLiteral("translate/key"), s.translate.key},
        {QStringLiteral("translate/host"), s.translate.host},
        {QStringLiteral("translate/max_chars"), QString::number(s.translate.max_chars)},
        {QStringLiteral("translate/rate"), number(s.translate.rate)},
        {QStringLiteral("translate/in_flight"), QString::number(s.translate.in_flight)},
        {QStringLiteral("tmt/secret_id"), s.tmt.secret_id},
        {QStringLiteral("tmt/secret_key"), s.tmt.secret_key},
        {QStringLiteral("tmt/region"), s.tmt.region},
        {QStringLiteral("tmt/host"), s.tmt.host},
        {QStringLiteral("tmt/max_chars"), QString::number(s.tmt.max_chars)},
        {QStringLiteral("tmt/rate"), number(s.tmt.rate)},
        {QStringLiteral("tmt/in_flight"), QString::number(s.tmt.in_flight)},
        {QStringLiteral("ocr/engine"), settings_check::engine_name(s.ocr.engine)},
        {QStringLiteral("ocr/app_id"), s.ocr.app_id},
        {QStringLiteral("ocr/api_key"), s.ocr.api_key},
        {QStringLiteral("ocr/secret_key"), s.ocr.secret_key},
        {QStringLiteral("ocr/host"), s.ocr.host},
        {QStringLiteral("links/qr_url"), s.links.qr_url},
        {QStringLiteral("links/blog_url"), s.links.blog_url},
        {QStringLiteral("links/update_url"), s.links.update_url},
        {QStringLiteral("network/ca_file"), s.ca_file},
        {QStringLiteral("rewrite/pivots"), s.rewrite.pivots.join(QLatin1Char(','))},
        {QStringLiteral("rewrite/keep"), s.rewrite.keep_text},
        {QStringLiteral("rewrite/keep_file"), s.rewrite.keep_file},
        {QStringLiteral("rewrite/keep_structure"),
         s.rewrite.keep_structure ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("report/min_run"), QString::number(s.report.min_run)},
        {QStringLiteral("history/keep"), QString::number(s.history.keep)},
        {QStringLiteral("history/cache_mb"), QString::number(s.history.cache_mb)},
    };
}

QString escaped(const QString& value) {
    QString v = value;
    // The reader takes "@Size(…)" and the like for typed values, and "@@" for one '@'.
    if (v.startsWith(QLatin1Char('@'))) v.prepend(QLatin1Char('@'));
    const bool quote = !v.isEmpty() && (v.front().isSpace() || v.back().isSpace() ||
                                        std::any_of(v.begin(), v.end(), special));
    if (!quote) return v;
    QString out = QStringLiteral("\"");
    for (const QChar c : v) {
        switch (c.unicode()) {
            case '\\':
                out += QLatin1String("\\\\");
                break;
            case '"':
                out += QLatin1String("\\\"");
                break;
            case '\n':
                out += QLatin1String("\\n");
                break;
            case '\r':
                out += QLatin1String("\\r");
                break;
            case '\t':
                out += QLatin1String("\\t");
                break;
            case '\a':
                out += QLatin1String("\\a");
                break;
            case '\b':
                out += QLatin1String("\\b");
                break;
            case '\f':
                out += QLatin1String("\\f");
                break;
            case '\v':
                out += QLatin1String("\\v");
                break;
            default:
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

QByteArray with_value(const QByteArray& ini, const QString& key, const QString& value) {
    const QString prefix = key.section(QLatin1Char('/'), 0, 0) + QLatin1Char('/');
    const QString name = key.section(QLatin1Char('/'), 1);
    const QList<ini::Line> lines = ini::scan(ini);
    QString current;
    int found = -1, last_in_section = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const ini::Line& line = lines[i];
        if (line.header) {
            current = ini::section(ini, line);
            if (current == prefix) last_in_section = i;
            continue;
        }
        // Only key lines extend the section: a new key goes after the last of them.
        if (current != prefix || line.equals < 0) continue;
        last_in_section = i;
        // The reader takes the last of a repeated key.
        if (ini::key(ini, line) == name) found = i;
    }
    QByteArray out = ini;
    const QByteArray put = escaped(value).toUtf8();
    if (found >= 0) {
        const ini::Line& line = lines[found];
        const int from = line.equals + 1;
        QByteArray replaced = put;
        if (line.end > from && ini[from] == ' ') replaced.prepend(' ');
        if (line.end < ini.size() && ini[line.end] == ';') replaced += ' ';
        return out.replace(from, line.end - from, replaced);
    }
    const QByteArray br = line_break(ini);
    const QByteArray added = name.toUtf8() + '=' + put;
    if (last_in_section >= 0) return out.insert(lines[last_in_section].next, br + added);
    if (!out.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r')) out += br;
    if (!out.isEmpty()) out += br;
    return out + '[' + key.section(QLatin1Char('/'), 0, 0).toUtf8() + ']' + br + added + br;
}

bool save_keys(const QString& file, const QList<QPair<QString, QString>>& changes, QString* error,
               QString* notice) {
    const auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("无法保存设置文件 %1：%2").arg(file, why);
        return false;
    };
    if (notice) notice->clear();
    const QFileInfo info(file);
    const bool existed = info.exists();
    if (existed && !info.isFile()) return fail(QStringLiteral("该位置不是普通文件"));
    // As the reader: a bigger file is no settings file.
    if (existed && info.size() > (1 << 20)) return fail(QStringLiteral("文件大于 1 MiB"));
    QByteArray before;
    if (existed) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) return fail(in.errorString());
        before = in.readAll();
        if (in.error() != QFileDevice::NoError) return fail(in.errorString());
    }
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        if (QFileInfo::exists(folder) || !QDir().mkpath(folder)) {
            return fail(QStringLiteral("无法建立文件夹 %1").arg(folder));
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QByteArray text = before;
    bool secrets = false;
    for (const auto& [key, value] : changes) {
        text = with_value(text, key, value);
        secrets = secrets || (secret(key) && !value.isEmpty());
    }
    // A file that ends inside quotes or after a `\` would swallow what is added after it.
    const QHash<QString, ini::Value> back = ini::read(text);
    for (const auto& [key, value] : changes) {
        const auto it = back.constFind(key);
        if (it == back.constEnd() || !it->serialised.isEmpty() || it->text != value) {
            return fail(
                QStringLiteral("写入后 [%1] %2 无法按原样读回")
                    .arg(key.section(QLatin1Char('/'), 0, 0), key.section(QLatin1Char('/'), 1)));
        }
    }
    const QFile::Permissions own = QFile::ReadOwner | QFile::WriteOwner;
    // Keys are in it: a new file is its owner's alone; an old one keeps the mode it had, unless
    // a secret goes into a file that others can read.
    QFile::Permissions mode = existed ? info.permissions() : own;
    const bool exposed = mode & (QFile::ReadGroup | QFile::ReadOther);
    if (existed && secrets && exposed) mode = own;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return fail(out.errorString());
    out.setPermissions(mode);
    if (out.write(text) != text.size()) {
        const QString why = out.errorString();
        out.cancelWriting();
        return fail(why);
    }
    if (!out.commit()) return fail(out.errorString());
    if (notice && existed && secrets && exposed) {
        *notice = QStringLiteral("设置文件含有密钥，已改为仅本人可读写：%1")
                      .arg(QDir::toNativeSeparators(file));
    }
    return true;
}

bool save(const QString& file, const Settings& now, QString* error, QString* notice) {
    // Only the values that changed: a value the user wrote another way ("1.0") stays as written.
    const QList<QPair<QString, QString>> before = texts(read_settings(file));
    Settings values = now;
    if (values.tmt.region.isEmpty())
        values.tmt.region = settings_check::default_region();  // as read
    const QList<QPair<QString, QString>> after = texts(values);
    QList<QPair<QString, QString>> changes;
    for (int i = 0; i < after.size(); ++i) {
        if (after[i].second != before[i].second) changes << after[i];
    }
    return save_keys(file, changes, error, notice);
}

}  // namespace settingsfile
