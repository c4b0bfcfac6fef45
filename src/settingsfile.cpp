#include "settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

namespace settingsfile {

namespace {

// One line of the file as the INI reader sees it: a `\` before a line break continues it, a
// quoted part runs to its closing quote, and `;` outside both starts a comment.
struct Entry {
    int start = 0;
    int end = 0;       // at its line break, or the text's end
    int equals = -1;   // the first '=' outside quotes and comments
    int comment = -1;  // the ';' that starts a comment
    QString section;   // a section header's name; else empty
};

QList<Entry> scan(const QString& text) {
    QList<Entry> entries;
    int i = 0;
    const int n = text.size();
    while (i < n) {
        Entry e;
        e.start = i;
        while (i < n && text[i] != QLatin1Char('\n') && text[i] != QLatin1Char('\r')) {
            const QChar c = text[i++];
            if (e.comment >= 0) continue;
            if (c == QLatin1Char('\\')) {
                if (i < n) {
                    const QChar next = text[i++];
                    // A break after `\` continues the line; "\r\n" is one break.
                    if (next == QLatin1Char('\r') && i < n && text[i] == QLatin1Char('\n')) ++i;
                }
            } else if (c == QLatin1Char('"')) {
                while (i < n && text[i] != QLatin1Char('"')) {
                    if (text[i] == QLatin1Char('\\') && i + 1 < n) ++i;
                    ++i;
                }
                if (i < n) ++i;
            } else if (c == QLatin1Char(';')) {
                e.comment = i - 1;
            } else if (c == QLatin1Char('=') && e.equals < 0) {
                e.equals = i - 1;
            }
        }
        e.end = i;
        const QString line = text.mid(e.start, (e.comment >= 0 ? e.comment : e.end) - e.start);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('['))) {
            const int close = trimmed.indexOf(QLatin1Char(']'));
            e.section = trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed();
            e.equals = -1;
            if (e.section.isEmpty()) e.section = QStringLiteral(" ");  // still a header
        }
        entries << e;
        // The line break itself.
        if (i < n && text[i] == QLatin1Char('\r')) ++i;
        if (i < n && text[i] == QLatin1Char('\n')) ++i;
    }
    return entries;
}

QString line_break(const QString& text) {
    return text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
}

// A character that forces quotes wherever it stands. A space is not among them, since it matters
// only at the ends of a value, which escaped checks itself.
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
        {QStringLiteral("report/min_run"), QString::number(s.report.min_run)},
        {QStringLiteral("history/keep"), QString::number(s.history.keep)},
    };
}

QString escaped(const QString& value) {
    QString v = value;
    // The reader takes "@Size(…)" and the like for typed values, and "@@" for one '@'.
    if (v.startsWith(QLatin1Char('@'))) v.prepend(QLatin1Char('@'));
    // The test for empty comes first because front() and back() need at least one character. An
    // empty value is written as nothing after the '='. The joined pivots "a,b" contain a comma and
    // so become "a,b" with the quotes in the file.
    const bool quote = !v.isEmpty() && (v.front().isSpace() || v.back().isSpace() ||
                                        std::any_of(v.begin(), v.end(), special));
    if (!quote) return v;
    QString out = QStringLiteral("\"");
    // One pass over the characters, so a backslash added here is not escaped again. For example,
    // @x;y is first doubled to @@x;y and then put in quotes, while a\b becomes "a\\b".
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

QString with_value(const QString& text, const QString& key, const QString& value) {
    const QString section = key.section(QLatin1Char('/'), 0, 0);
    const QString name = key.section(QLatin1Char('/'), 1);
    const QList<Entry> entries = scan(text);
    QString current;
    int found = -1, last_in_section = -1;
    for (int i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        if (!e.section.isEmpty()) {
            current = e.section;
            if (current == section) last_in_section = i;
            continue;
        }
        if (current != section) continue;
        // Only key lines extend the section: a new key goes after the last of them.
        if (e.equals < 0) continue;
        last_in_section = i;
        if (text.mid(e.start, e.equals - e.start).trimmed() == name) found = i;
    }
    QString out = text;
    if (found >= 0) {
        const Entry& e = entries[found];
        const int from = e.equals + 1;
        const int to = e.comment >= 0 ? e.comment : e.end;
        QString put = escaped(value);
        if (to > from && text[from] == QLatin1Char(' ')) put.prepend(QLatin1Char(' '));
        if (e.comment >= 0) put += QLatin1Char(' ');
        return out.replace(from, to - from, put);
    }
    const QString br = line_break(text);
    const QString line = name + QLatin1Char('=') + escaped(value);
    if (last_in_section >= 0) return out.insert(entries[last_in_section].end, br + line);
    if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n'))) out += br;
    if (!out.isEmpty()) out += br;
    return out + QLatin1Char('[') + section + QLatin1Char(']') + br + line + br;
}

bool save(const QString& file, const Settings& now, QString* error) {
    const auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("无法保存设置文件 %1：%2").arg(file, why);
        return false;
    };
    const QFileInfo info(file);
    const bool existed = info.exists();
    if (existed && !info.isFile()) return fail(QStringLiteral("该位置不是普通文件"));
    QString text;
    if (existed) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) return fail(in.errorString());
        text = QString::fromUtf8(in.readAll());
    }
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        if (QFileInfo::exists(folder) || !QDir().mkpath(folder)) {
            return fail(QStringLiteral("无法建立文件夹 %1").arg(folder));
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Only the values that changed: a value the user wrote another way ("1.0") stays as written.
    const QList<QPair<QString, QString>> before = texts(read_settings(file));
    Settings values = now;
    if (values.tmt.region.isEmpty())
        values.tmt.region = settings_check::default_region();  // as read
    const QList<QPair<QString, QString>> after = texts(values);
    for (int i = 0; i < after.size(); ++i) {
        if (after[i].second != before[i].second) {
            text = with_value(text, after[i].first, after[i].second);
        }
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return fail(out.errorString());
    // Keys are in it: a new file is its owner's alone; an old one keeps the mode it had.
    out.setPermissions(existed ? info.permissions() : QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray bytes = text.toUtf8();
    if (out.write(bytes) != bytes.size()) {
        const QString why = out.errorString();
        out.cancelWriting();
        return fail(why);
    }
    if (!out.commit()) return fail(out.errorString());
    return true;
}

}  // namespace settingsfile
