#include "inidefuse.h"

#include <cstring>

namespace inidefuse {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The end of the logical line that starts at i, as the reader splits it: a backslash escapes
// the next byte (a line break included), a line break inside quotes continues the line, and an
// unquoted ';' makes the rest of the physical line a comment. equals: the first unquoted '='.
int line_end(const QByteArray& s, int i, int* equals) {
    bool quoted = false;
    *equals = -1;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\' && i + 1 < s.size()) {
            ++i;
            // "\r\n" and "\n\r" are one break each.
            if (i + 1 < s.size() && (s[i] == '\r' || s[i] == '\n') &&
                (s[i + 1] == '\r' || s[i + 1] == '\n') && s[i + 1] != s[i])
                ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '=' && *equals < 0) {
            *equals = i;
        } else if (!quoted && c == ';') {
            while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
            return i;
        } else if (!quoted && (c == '\n' || c == '\r')) {
            return i;
        }
    }
    return i;
}

// Reads a value's elements as the reader unescapes them, enough to see how each begins.
class Value {
public:
    Value(const QByteArray& s, int begin, int end) : s_(s), i_(begin), end_(end) {}

    // Whether some element reads "@Variant(".
    bool holds_variant() {
        for (;;) {
            const QString element = next_element();
            if (element.startsWith(QLatin1String("@Variant("))) return true;
            if (i_ >= end_ || stopped_) return false;
        }
    }

private:
    // The decoded text up to the next unquoted comma (consumed), comment or the end.
    QString next_element() {
        QString out;
        while (i_ < end_ && !quoted_ && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
        while (i_ < end_) {
            const char c = s_[i_];
            if (c == '"') {
                quoted_ = !quoted_;
                ++i_;
            } else if (!quoted_ && c == ',') {
                ++i_;
                return out;
            } else if (!quoted_ && c == ';') {
                stopped_ = true;
                return out;
            } else if (c == '\\') {
                escape(out);
            } else {
                out += QChar(uchar(c));
                ++i_;
            }
        }
        return out;
    }

    // Numeric escapes are read greedily and kept to 16 bits, as the reader keeps them.
    void escape(QString& out) {
        ++i_;
        if (i_ >= end_) return;
        const char e = s_[i_++];
        uint value = 0;
        if (e == 'x' || e == 'X') {
            while (i_ < end_ && hex_value(s_[i_]) >= 0)
                value = (value << 4) + uint(hex_value(s_[i_++]));
            out += QChar(ushort(value));
        } else if (e >= '0' && e <= '7') {
            value = uint(e - '0');
            while (i_ < end_ && s_[i_] >= '0' && s_[i_] <= '7')
                value = (value << 3) + uint(s_[i_++] - '0');
            out += QChar(ushort(value));
        } else if (e == '\r' || e == '\n') {
            // A continued line; "\r\n" and "\n\r" are one break each.
            if (i_ < end_ && (s_[i_] == '\r' || s_[i_] == '\n') && s_[i_] != e) ++i_;
        } else {
            // The reader knows these few; any other escape vanishes with its backslash.
            if (std::strchr("abfnrtv'\"?\\", e)) out += QChar(uchar(e));
        }
    }

    const QByteArray& s_;
    int i_, end_;
    bool quoted_ = false;
    bool stopped_ = false;
};

}  // namespace

QByteArray defuse(const QByteArray& ini, QStringList* dropped) {
    QByteArray out;
    QByteArray section;
    for (int begin = 0; begin < ini.size();) {
        int equals = -1;
        const int end = line_end(ini, begin, &equals);
        if (equals >= 0) equals -= begin;
        const QByteArray line = ini.mid(begin, end - begin);
        const QByteArray trimmed = line.trimmed();
        bool drop = false;
        if (trimmed.startsWith('[')) {
            section = trimmed.mid(1, trimmed.indexOf(']') - 1);
        } else if (equals >= 0 && !trimmed.startsWith(';')) {
            drop = Value(ini, begin + equals + 1, end).holds_variant();
        }
        if (drop) {
            dropped->append(QStringLiteral("[%1] %2").arg(
                QString::fromUtf8(section), QString::fromUtf8(line.left(equals).trimmed())));
        } else {
            out += line;
        }
        // The line break itself stays, so that the lines after keep their numbers.
        const int next = end < ini.size() ? end + 1 : end;
        out += ini.mid(end, next - end);
        begin = next;
    }
    return out;
}

}  // namespace inidefuse
