#include "ini.h"

#include <QStringList>
#include <QTextCodec>

namespace ini {

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool special(char c) {
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int oct_digit(char c) {
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

// The logical line from pos on, as Qt's reader splits lines; false when only blanks and comments
// are left.
bool next_line(const QByteArray& d, int& pos, Line& line) {
    const int n = d.size();
    bool quoted = false;
    line = Line();
    int start = pos;
    while (start < n && blank(d[start])) ++start;
    int i = start;
    while (i < n) {
        const char c = d[i++];
        if (!special(c)) continue;
        if (c == '=') {
            if (!quoted && line.equals < 0) line.equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!quoted) {
                --i;
                break;
            }
        } else if (c == '\\') {
            if (i < n) {
                const char e = d[i++];
                // "\r\n" and "\n\r" are one break each.
                if (i < n && ((e == '\n' && d[i] == '\r') || (e == '\r' && d[i] == '\n'))) ++i;
            }
        } else if (c == '"') {
            quoted = !quoted;
        } else if (i == start + 1) {  // a comment line
            while (i < n && d[i] != '\n' && d[i] != '\r') ++i;
            while (i < n && blank(d[i])) ++i;
            start = i;
        } else if (!quoted) {  // a comment after a value
            --i;
            break;
        }
    }
    pos = i;
    line.start = start;
    line.end = i;
    line.next = i;
    if (i < n && d[i] == ';') {
        while (line.next < n && d[line.next] != '\n' && d[line.next] != '\r') ++line.next;
    }
    line.header = i > start && d[start] == '[';
    if (line.header) line.equals = -1;
    return i > start;
}

// Qt's unescaping of keys and section names: `\` is `/`, %XX and %UXXXX are code points.
QString unescaped_key(const QByteArray& d, int from, int to) {
    QString out;
    int i = from;
    while (i < to) {
        const uchar c = uchar(d[i]);
        if (c == '\\') {
            out += QLatin1Char('/');
            ++i;
            continue;
        }
        if (c != '%' || i == to - 1) {
            out += QLatin1Char(char(c));
            ++i;
            continue;
        }
        int digits = 2;
        int first = i + 1;
        if (d[i + 1] == 'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const ushort code = first + digits > to ? 0 : d.mid(first, digits).toUShort(&ok, 16);
        if (!ok) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        out += QChar(code);
        i = first + digits;
    }
    return out;
}

// The character of a one-letter escape, or 0.
char simple_escape(char e) {
    switch (e) {
        case 'a':
            return '\a';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'v':
            return '\v';
        case '"':
        case '?':
        case '\'':
        case '\\':
            return e;
        default:
            return 0;
    }
}

void chop_blanks(QString& s, int limit) {
    while (s.size() > limit && (s.back() == QLatin1Char(' ') || s.back() == QLatin1Char('\t'))) {
        s.chop(1);
    }
}

// A value's text as Qt unescapes it: the list an unquoted comma makes, or one text. Blanks
// around each element go unless quoted or escaped; a numeric escape is read greedily and kept to
// 16 bits; an unknown escape vanishes with its backslash. Each run of plain bytes is decoded on
// its own, as Qt's codec decodes it (a byte order mark at a run's start goes).
QStringList unescaped_value(const QByteArray& d, int from, int to, bool* list) {
    static QTextCodec* const utf8 = QTextCodec::codecForName("UTF-8");
    QStringList items;
    QString s;
    *list = false;
    bool quoted = false;      // inside double quotes
    bool was_quoted = false;  // the current element had quotes: its blanks stay
    int i = from;
    const auto skip_blanks = [&] {
        while (i < to && (d[i] == ' ' || d[i] == '\t')) ++i;
    };
    skip_blanks();
    int keep = s.size();  // blanks before here are escaped, or quoted
    while (i < to) {
        const char c = d[i];
        if (c == '\\') {
            ++i;
            if (i >= to) return items << s;
            const char e = d[i++];
            if (const char plain = simple_escape(e)) {
                s += QLatin1Char(plain);
            } else if (e == 'x' || (e >= '0' && e <= '7')) {
                const bool hex = e == 'x';
                if (hex && i >= to) return items << s;
                if (!hex || hex_digit(d[i]) >= 0) {
                    uint code = hex ? 0 : uint(e - '0');
                    for (; i < to; ++i) {
                        const int digit = hex ? hex_digit(d[i]) : oct_digit(d[i]);
                        if (digit < 0) break;
                        code = ((code << (hex ? 4 : 3)) + uint(digit)) & 0xffff;
                    }
                    s += QChar(ushort(code));
                    if (i >= to) return items << s;
                }
            } else if (e == '\n' || e == '\r') {
                if (i < to && (d[i] == '\n' || d[i] == '\r') && d[i] != e) ++i;
            }
            keep = s.size();
        } else if (c == '"') {
            ++i;
            was_quoted = true;
            quoted = !quoted;
            if (!quoted) {
                skip_blanks();
                keep = s.size();
            }
        } else if (c == ',' && !quoted) {
            if (!was_quoted) chop_blanks(s, keep);
            *list = true;
            items << s;
            s.clear();
            was_quoted = false;
            ++i;
            skip_blanks();
            keep = 0;
        } else {
            int j = i + 1;
            while (j < to && d[j] != '\\' && d[j] != '"' && d[j] != ',') ++j;
            s += utf8->toUnicode(d.constData() + i, j - i);
            i = j;
        }
    }
    if (!was_quoted) chop_blanks(s, keep);
    return items << s;
}

// The name a problem line may show: one of Qt's forms, never the rest of the value.
QString form(const QString& value) {
    for (const char* known : {"@ByteArray(", "@String(", "@Variant(", "@DateTime(", "@Rect(",
                              "@Size(", "@Point(", "@Invalid("}) {
        const QLatin1String k(known);
        if (value.startsWith(k)) return k.left(k.size() - 1);
    }
    return QStringLiteral("@…");
}

}  // namespace

QList<Line> scan(const QByteArray& data) {
    QList<Line> lines;
    // A UTF-8 byte order mark at the start is no part of the text.
    int pos = data.startsWith("\xef\xbb\xbf") ? 3 : 0;
    Line line;
    while (next_line(data, pos, line)) lines << line;
    return lines;
}

QString section(const QByteArray& data, const Line& header) {
    const int close = data.indexOf(']', header.start);
    const int to = close < 0 || close >= header.end ? header.end : close;
    const QByteArray name = data.mid(header.start + 1, to - header.start - 1).trimmed();
    // Qt compares these as C strings, up to a NUL.
    if (qstricmp(name.constData(), "general") == 0) return QString();
    if (qstricmp(name.constData(), "%general") == 0) return QStringLiteral("general/");
    return unescaped_key(name, 0, name.size()) + QLatin1Char('/');
}

QString key(const QByteArray& data, const Line& line) {
    int end = line.equals;
    while (end > line.start && (data[end - 1] == ' ' || data[end - 1] == '\t')) --end;
    return unescaped_key(data, line.start, end);
}

Value value(const QByteArray& data, const Line& line) {
    bool list = false;
    QStringList items = unescaped_value(data, line.equals + 1, line.end, &list);
    Value v;
    // A lone "@" is text on its own and a typed element in a list, as Qt reads them; "@@" is
    // one '@'.
    for (QString& item : items) {
        if (!item.startsWith(QLatin1Char('@'))) continue;
        if (item.size() >= 2 && item[1] == QLatin1Char('@')) {
            item.remove(0, 1);
        } else if (list || item.size() >= 2) {
            v.serialised = form(item);
            return v;
        }
    }
    v.text = items.join(QLatin1Char(','));
    return v;
}

QHash<QString, Value> read(const QByteArray& data) {
    QHash<QString, Value> values;
    QString prefix;
    for (const Line& line : scan(data)) {
        if (line.header) {
            prefix = section(data, line);
        } else if (line.equals >= 0 && !prefix.isEmpty()) {
            values.insert(prefix + key(data, line), value(data, line));
        }
    }
    return values;
}

}  // namespace ini
