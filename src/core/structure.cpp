/*
 * Decides line by line which parts of a text are headings, captions or table rows, by form alone.
 * lines cuts the text at each '\n' and asks is_structure, which trims the line, accepts an inner
 * tab at once, rejects long lines and sentences, and only then tries the three patterns. The
 * patterns call front() without a check, so they rely on is_structure having turned empty lines
 * away first.
 */
#include "structure.h"

#include <algorithm>

namespace structure {
namespace {

constexpr int kLongest = 40;  // code points

bool digit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= u'０' && c <= u'９');
}

bool blank(QChar c) {
    return c == QLatin1Char(' ') || c == u'\u3000';
}

bool colon(QChar c) {
    return c == QLatin1Char(':') || c == u'：';
}

bool chinese_numeral(QChar c) {
    return QStringView(u"〇零一二三四五六七八九十百千两").contains(c);
}

bool sentence_end(QStringView line) {
    for (const QChar c : line) {
        if (QStringView(u"。！？!?").contains(c)) return true;
    }
    // A full stop counts only at the end, since one further in may join the parts of a number such
    // as 3.2.
    return line.back() == QLatin1Char('.') || line.back() == u'．';
}

int code_points(QStringView text) {
    return int(text.size() -
               std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLowSurrogate(); }));
}

// Past a number of one to three parts of one or two digits at i, joined by one of separators;
// -1 when none starts there.
int number_end(QStringView s, int i, QStringView separators) {
    for (int part = 0; part < 3; ++part) {
        int digits = 0;
        while (i + digits < s.size() && digit(s[i + digits])) ++digits;
        if (digits == 0 || digits > 2) return -1;
        i += digits;
        // A separator is passed only when a digit follows: for "3. x" the result is 1, the index
        // of the dot.
        const bool more = i + 1 < s.size() && separators.contains(s[i]) && digit(s[i + 1]);
        if (!more) return i;
        ++i;
    }
    return -1;  // a fourth part
}

bool stops(QStringView s, int i) {
    return i == s.size() || blank(s[i]) || colon(s[i]);
}

bool section_number(QStringView s) {
    const int end = number_end(s, 0, u".．");
    // The line is trimmed, so a blank after the number means that a title follows; a bare "3"
    // fails.
    return end > 0 && end < s.size() && blank(s[end]);
}

bool chapter(QStringView s) {
    if (s.front() != u'第') return false;
    int i = 1;
    while (i < s.size() && (chinese_numeral(s[i]) || digit(s[i]))) ++i;
    if (i == 1 || i == s.size() || (s[i] != u'章' && s[i] != u'节')) return false;
    return stops(s, i + 1);
}

bool caption(QStringView s) {
    if (s.front() != u'图' && s.front() != u'表') return false;
    int i = 1;
    while (i < s.size() && blank(s[i])) ++i;
    const int end = number_end(s, i, u".．-－");
    return end > 0 && stops(s, end);
}

}  // namespace

bool is_structure(QStringView line) {
    const QStringView s = line.trimmed();
    if (s.isEmpty()) return false;
    if (s.contains(QLatin1Char('\t'))) return true;
    if (code_points(s) > kLongest || sentence_end(s)) return false;
    return section_number(s) || chapter(s) || caption(s);
}

std::vector<bool> lines(QStringView text) {
    std::vector<bool> out;
    bool any = false;
    for (int begin = 0;;) {
        int end = int(text.indexOf(QLatin1Char('\n'), begin));
        if (end < 0) end = int(text.size());
        out.push_back(is_structure(text.mid(begin, end - begin)));
        any = any || out.back();
        if (end == text.size()) break;
        begin = end + 1;
    }
    // Callers must test for an empty result before they index it by line.
    if (!any) out.clear();
    return out;
}

}  // namespace structure
