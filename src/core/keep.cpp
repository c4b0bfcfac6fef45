/*
 * Swaps the parts of a text that must come through unchanged for numbered placeholders, runs the
 * text through two legs and puts the parts back. find() collects candidate spans in one line and
 * settles overlaps. mask() replaces them and records in a Line what restore() needs to undo it:
 * the spans, their numbers and whether blanks stood beside them. round_trip() works on a whole
 * text masked by mask_text() and ties answers to sources by line index alone, so it checks the
 * line count after each leg. Lines whose placeholders do not survive take a second trip without
 * masks.
 */
#include "keep.h"

#include <QFile>
#include <algorithm>

#include "settings.h"

namespace keep {
namespace {

// A line break is not a blank here, so neither a placeholder nor a run of blanks that restore()
// drops can reach across lines.
bool is_blank(QChar c) {
    return c.isSpace() && c != QLatin1Char('\n');
}

// An ASCII or full-width digit's value, else -1.
int digit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    // The full-width digits are contiguous like the ASCII ones, so '３' gives 3 by the same
    // subtraction.
    if (u >= u'０' && u <= u'９') return u - u'０';
    return -1;
}

// A character of a Latin word or number (see find()).
bool is_word(QChar c) {
    const char16_t u = c.unicode();
    // Setting bit 0x20 folds the case: 'A' (0x41) becomes 0x61, so one range covers both cases,
    // while '[' becomes '{', just past 'z'.
    if (u < 0x80) return (u >= u'0' && u <= u'9') || ((u | 0x20) >= u'a' && (u | 0x20) <= u'z');
    if (u >= 0xC0 && u <= 0x24F) return u != 0xD7 && u != 0xF7;  // but × and ÷
    if (u >= 0x300 && u <= 0x36F) return true;                   // combining accents
    if (u >= 0x1E00 && u <= 0x1EFF) return true;
    return (u >= u'０' && u <= u'９') || (u >= u'Ａ' && u <= u'Ｚ') || (u >= u'ａ' && u <= u'ｚ');
}

// Whether the term at [begin, end) of line stands apart from the Latin words around it.
bool apart(QStringView line, int begin, int end, QStringView term) {
    // The term must not be empty, or front() and back() are invalid; Terms drops empty ones. Each
    // side is tested only if the term has a word character there: "C++" may be followed by a
    // letter, but "AI" may not.
    if (is_word(term.front()) && begin > 0 && is_word(line[begin - 1])) return false;
    return !(is_word(term.back()) && end < int(line.size()) && is_word(line[end]));
}

bool is_open(QChar c) {
    return c == QLatin1Char('{') || c == QChar(u'｛');
}

bool is_close(QChar c) {
    return c == QLatin1Char('}') || c == QChar(u'｝');
}

// A placeholder as a service may give it back: "{12}", "{ 12 }", "｛１２｝".
struct Token {
    // Offsets in the scanned string, braces included, with end one past the closing brace.
    int begin = 0, end = 0;
    QString number;  // in ASCII digits
};

// The token that opens exactly at i. Opening and closing braces need not be of the same width, so
// "{12｝" passes too.
std::optional<Token> token_at(QStringView s, int i) {
    const int n = int(s.size());
    if (!is_open(s[i])) return std::nullopt;
    int j = i + 1;
    while (j < n && is_blank(s[j])) ++j;
    QString number;
    // Digits are rewritten in ASCII so that "１２" compares equal to "12" in the number lists of a
    // Line. Leading zeros stay: "01" is not "1".
    for (; j < n && digit(s[j]) >= 0; ++j) number += QChar(u'0' + digit(s[j]));
    if (number.isEmpty()) return std::nullopt;
    while (j < n && is_blank(s[j])) ++j;
    if (j == n || !is_close(s[j])) return std::nullopt;
    return Token{i, j + 1, number};
}

std::vector<Token> tokens(QStringView s) {
    std::vector<Token> out;
    for (int i = 0; i < int(s.size()); ++i) {
        if (std::optional<Token> t = token_at(s, i)) {
            // Continue after the token; the loop's own ++i makes up for the -1.
            i = t->end - 1;
            out.push_back(std::move(*t));
        }
    }
    return out;
}

bool starts_with_ci(QStringView s, int i, QLatin1String prefix) {
    return s.mid(i).startsWith(prefix, Qt::CaseInsensitive);
}

bool url_char(QChar c) {
    const char16_t u = c.unicode();
    // Only printable ASCII can be part of an address, so Chinese text right after one ends it
    // without a space.
    if (u <= 0x20 || u >= 0x7F) return false;
    return !QStringView(u"<>\"{}|\\^`").contains(c);
}

// An http(s) address that starts at i, without the punctuation that ends the sentence
// around it. Its end, or -1.
int url_at(QStringView s, int i) {
    int j = i;
    if (starts_with_ci(s, i, QLatin1String("https://"))) {
        j += 8;
    } else if (starts_with_ci(s, i, QLatin1String("http://"))) {
        j += 7;
    } else {
        return -1;
    }
    // Trimming below never goes back past this point: a scheme with nothing but punctuation after
    // it is no address.
    const int host = j;
    while (j < int(s.size()) && url_char(s[j])) ++j;
    for (;;) {
        if (j == host) return -1;
        const QChar last = s[j - 1];
        if (QStringView(u".,;:!?'*").contains(last)) {
            --j;
            continue;
        }
        // A closing bracket that the address did not open belongs to the text around it.
        const QChar open = last == QLatin1Char(')')   ? QLatin1Char('(')
                           : last == QLatin1Char(']') ? QLatin1Char('[')
                                                      : QChar();
        if (!open.isNull() && s.mid(i, j - i).count(open) < s.mid(i, j - i).count(last)) {
            --j;
            continue;
        }
        return j;
    }
}

bool local_char(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x80 && (c.isLetterOrNumber() || QStringView(u"._%+-").contains(c));
}

bool domain_char(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-'));
}

// The e-mail address around the '@' at at, or none.
std::optional<Span> email_at(QStringView s, int at) {
    // Grow left from the '@' over the local part, then give back leading dots, which belong to the
    // text before it.
    int begin = at;
    while (begin > 0 && local_char(s[begin - 1])) --begin;
    while (begin < at && s[begin] == QLatin1Char('.')) ++begin;
    int end = at + 1;
    while (end < int(s.size()) && domain_char(s[end])) ++end;
    while (end > at + 1 && (s[end - 1] == QLatin1Char('.') || s[end - 1] == QLatin1Char('-'))) {
        --end;
    }
    if (begin == at || end == at + 1) return std::nullopt;
    const QStringView domain = s.mid(at + 1, end - at - 1);
    const int dot = int(domain.lastIndexOf(QLatin1Char('.')));
    // Rejects a domain without a dot (-1) and one whose only dot comes first (0).
    if (dot <= 0) return std::nullopt;
    const QStringView top = domain.mid(dot + 1);
    if (top.size() < 2 ||
        !std::all_of(top.begin(), top.end(), [](QChar c) { return c.isLetter(); })) {
        return std::nullopt;
    }
    return Span{begin, end};
}

// A document's unit as the boxes show it, "⟦…⟧", that opens at i: its end, or -1. It holds no
// other bracket and no line break.
int unit_at(QStringView s, int i) {
    if (s[i] != QChar(0x27E6)) return -1;
    for (int j = i + 1; j < int(s.size()); ++j) {
        if (s[j] == QChar(0x27E7)) return j + 1;
        // Giving up at a second opening bracket loses nothing: find() tries each position, so the
        // inner one gets its own turn.
        if (s[j] == QChar(0x27E6) || s[j] == QLatin1Char('\n')) return -1;
    }
    return -1;
}

// The paragraph's first characters, to name it in a line.
QString opening(const QString& line) {
    const QString t = line.trimmed();
    constexpr int kShown = 12;
    return t.size() <= kShown ? t : t.left(kShown) + QChar(u'…');
}

}  // namespace

// Reads number, separator, number and so on until the closing bracket. For "[1, 3-5]" it takes 1,
// the comma, 3, the hyphen, 5 and returns the offset after ']'. The index i must lie inside s.
int citation_at(QStringView s, int i) {
    const int n = int(s.size());
    if (s[i] != QLatin1Char('[') && s[i] != QChar(u'［')) return -1;
    int j = i + 1;
    for (bool first = true;; first = false) {
        while (j < n && s[j] == QLatin1Char(' ')) ++j;
        // Before the first number neither a separator nor a closing bracket is accepted.
        if (!first) {
            if (j == n) return -1;
            const QChar c = s[j];
            if (c == QLatin1Char(']') || c == QChar(u'］')) return j + 1;
            const bool separator = c == QLatin1Char('-') || c == QChar(u'–') ||
                                   c == QLatin1Char(',') || c == QChar(u'，');
            if (!separator) return -1;
            ++j;
            while (j < n && s[j] == QLatin1Char(' ')) ++j;
        }
        const int digits = j;
        while (j < n && digit(s[j]) >= 0) ++j;
        // A number must follow the opening bracket and each separator, so "[]" and "[1-]" fail
        // here.
        if (j == digits) return -1;
    }
}

QStringList parse(const QString& setting) {
    QStringList out;
    for (const QString& term : settings_check::comma_items(setting)) {
        if (!out.contains(term)) out << term;
    }
    return out;
}

std::optional<QStringList> read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QString text = QString::fromUtf8(file.readAll());
    // readAll() reports a failure only through error(); without this check a partly read file
    // would pass for a short list.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    // A byte order mark left in place would become part of the first term, or hide the '#' of a
    // first comment line.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Trimming also removes the '\r' of files with Windows line ends.
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char('#')) || out.contains(t)) continue;
        out << t;
    }
    return out;
}

Terms::Terms(const QStringList& terms) {
    for (const QString& term : terms) {
        const QString t = term.trimmed();
        // front() below needs at least one character.
        if (t.isEmpty()) continue;
        QStringList& list = by_first_[t.front()];
        if (!list.contains(t)) list << t;
    }
}

// Null when no term starts with c. The pointer leads into this object's table, so it must not
// outlive the object.
const QStringList* Terms::at(QChar c) const {
    const auto it = by_first_.constFind(c);
    return it == by_first_.constEnd() ? nullptr : &*it;
}

// Works in two passes: every candidate is collected, overlapping or not, then the longest claim
// their characters first.
std::vector<Span> find(QStringView line, const Terms& terms) {
    const int n = int(line.size());
    std::vector<Span> found;
    // Where the last address of each kind ended: one starting inside it is a part of it.
    int url_end = 0, citation_end = 0;
    for (int i = 0; i < n; ++i) {
        if (const QStringList* list = terms.at(line[i])) {
            for (const QString& term : *list) {
                const int end = i + int(term.size());
                // The comparison is case-sensitive. Several terms may match at one i, and all are
                // recorded: the choice comes later.
                if (line.mid(i).startsWith(term) && apart(line, i, end, term)) {
                    found.push_back(Span{i, end});
                }
            }
        }
        if (const int end = unit_at(line, i); end > 0) found.push_back(Span{i, end});
        if (i >= citation_end) {
            const int end = citation_at(line, i);
            if (end > 0) found.push_back(Span{i, citation_end = end});
        }
        if (i >= url_end) {
            const int end = url_at(line, i);
            if (end > 0) found.push_back(Span{i, url_end = end});
        }
        // An address is found from its '@' and grows to both sides, so it may begin before i and
        // overlap spans already collected.
        if (line[i] == QLatin1Char('@')) {
            if (const std::optional<Span> email = email_at(line, i)) found.push_back(*email);
        }
    }
    if (found.empty()) return found;
    std::stable_sort(found.begin(), found.end(), [](const Span& a, const Span& b) {
        const int la = a.end - a.begin, lb = b.end - b.begin;
        return la != lb ? la > lb : a.begin < b.begin;
    });
    std::vector<bool> taken(size_t(n), false);
    std::vector<Span> out;
    for (const Span& s : found) {
        bool free = true;
        // One taken character is enough to drop a span whole; it is not shortened to what is left.
        for (int k = s.begin; k < s.end && free; ++k) free = !taken[size_t(k)];
        if (!free) continue;
        for (int k = s.begin; k < s.end; ++k) taken[size_t(k)] = true;
        out.push_back(s);
    }
    // Back to text order, which mask() relies on when it copies the text between spans.
    std::sort(out.begin(), out.end(),
              [](const Span& a, const Span& b) { return a.begin < b.begin; });
    return out;
}

Line mask(QStringView line, const Terms& terms) {
    Line out;
    const std::vector<Span> spans = find(line, terms);
    if (spans.empty()) {
        out.masked = line.toString();
        return out;
    }
    // Numbers the text already uses in this form are set aside. With the term "AI", "{1} AI"
    // becomes "{1} {2}", and restore() can tell the two apart.
    for (const Token& t : tokens(line)) {
        if (!out.foreign.contains(t.number)) out.foreign << t.number;
    }
    int next = 1;
    int from = 0;
    for (const Span& s : spans) {
        while (out.foreign.contains(QString::number(next))) ++next;
        const QString number = QString::number(next++);
        out.masked += line.mid(from, s.begin - from);
        // At the line's start and end there is no neighbour, which counts as no blank; restore()
        // then drops blanks that an answer added there.
        out.space_before.push_back(!out.masked.isEmpty() && is_blank(out.masked.back()));
        out.space_after.push_back(s.end < int(line.size()) && is_blank(line[s.end]));
        out.masked += QLatin1Char('{') + number + QLatin1Char('}');
        out.spans << line.mid(s.begin, s.end - s.begin).toString();
        out.numbers << number;
        from = s.end;
    }
    out.masked += line.mid(from);
    return out;
}

// First checks the whole set of placeholders, then builds the result. Placeholders are looked up
// by number, not position, so an answer may reorder them.
std::optional<QString> restore(QStringView answer, const Line& line) {
    if (!line.any()) return answer.toString();
    const std::vector<Token> found = tokens(answer);
    std::vector<int> seen(size_t(line.numbers.size()), 0);
    for (const Token& t : found) {
        const int index = int(line.numbers.indexOf(t.number));
        if (index >= 0) {
            ++seen[size_t(index)];
        } else if (!line.foreign.contains(t.number)) {
            return std::nullopt;  // no such placeholder went out
        }
    }
    // Zero means a placeholder was lost, two or more that it was repeated; either refuses the
    // line. Foreign tokens are not counted.
    if (std::any_of(seen.begin(), seen.end(), [](int n) { return n != 1; })) return std::nullopt;
    QString out;
    out.reserve(int(answer.size()));
    int from = 0;
    bool drop_blanks = false;  // after a placeholder that had no whitespace after it
    for (const Token& t : found) {
        const int index = int(line.numbers.indexOf(t.number));
        // A foreign token is plain text: from stays where it is, so the token is copied with the
        // next stretch.
        if (index < 0) continue;
        int a = from;
        if (drop_blanks) {
            while (a < t.begin && is_blank(answer[a])) ++a;
        }
        int b = t.begin;
        // For "用{1}模型" answered as "用 {1} 模型", the blank before is cut here and the one after by
        // drop_blanks, giving "用AI模型" again. Stopping at a keeps b from passing the end of the
        // previous placeholder.
        if (!line.space_before[size_t(index)]) {
            while (b > a && is_blank(answer[b - 1])) --b;
        }
        out += answer.mid(a, b - a);
        out += line.spans[index];
        from = t.end;
        drop_blanks = !line.space_after[size_t(index)];
    }
    if (drop_blanks) {
        while (from < int(answer.size()) && is_blank(answer[from])) ++from;
    }
    out += answer.mid(from);
    return out;
}

bool Text::any() const {
    return std::any_of(lines.begin(), lines.end(), [](const Line& l) { return l.any(); });
}

// Gives one Line more than there are line breaks, as split() does: an empty text has one line, and
// a final '\n' adds an empty one. round_trip() compares these counts.
Text mask_text(const QString& text, const Terms& terms) {
    Text out;
    const QStringView all(text);
    for (int begin = 0;;) {
        int end = int(text.indexOf(QLatin1Char('\n'), begin));
        if (end < 0) end = int(text.size());
        out.lines.push_back(mask(all.mid(begin, end - begin), terms));
        // Only the first line begins at 0, so this puts a break before each later one, even after
        // an empty first line.
        if (begin > 0) out.masked += QLatin1Char('\n');
        out.masked += out.lines.back().masked;
        if (end == int(text.size())) break;
        begin = end + 1;
    }
    return out;
}

// The text must be the one masked was made from. When a leg fails, the result has no text and
// mismatch stays false; a wrong line count sets mismatch and a message.
Result round_trip(const QString& text, const Text& masked, const Legs& legs) {
    Result result;
    const int count = int(masked.lines.size());
    const auto mismatch = [&result](int got, int sent) {
        result.mismatch = true;
        result.lost << QStringLiteral("the answer has %1 lines for the %2 sent").arg(got).arg(sent);
        return result;
    };
    // Lines whose placeholders were already lost on the way there.
    std::vector<bool> again(size_t(count), false);

    const std::optional<QString> there = legs.there(masked.masked);
    if (!there) return result;
    QStringList pivot = there->split(QLatin1Char('\n'));
    if (pivot.size() != count) return mismatch(int(pivot.size()), count);
    for (int i = 0; i < count; ++i) {
        // restore() serves only as a check here; its result is discarded, since the pivot must go
        // back with its placeholders.
        if (!masked.lines[size_t(i)].any() || restore(pivot[i], masked.lines[size_t(i)])) continue;
        again[size_t(i)] = true;
        // The emptied line keeps its place, so the indexes of the lines after it do not shift.
        pivot[i].clear();  // a blank line is not sent
    }

    const std::optional<QString> back = legs.back(pivot.join(QLatin1Char('\n')));
    if (!back) return result;
    QStringList home = back->split(QLatin1Char('\n'));
    if (home.size() != count) return mismatch(int(home.size()), count);
    QStringList sources;
    std::vector<int> resent;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < count; ++i) {
        const Line& line = masked.lines[size_t(i)];
        // A line without spans is taken as answered.
        if (!line.any()) continue;
        if (!again[size_t(i)]) {
            if (std::optional<QString> restored = restore(home[i], line)) {
                home[i] = std::move(*restored);
                continue;
            }
        }
        // The original line goes again, not its masked form; resent remembers where its answer
        // belongs.
        sources << lines[i];
        resent.push_back(i);
    }

    if (!resent.empty()) {
        // All such lines share one call. If it fails there is no text at all, even though other
        // lines were restored.
        const std::optional<QString> plain = legs.unmasked(sources.join(QLatin1Char('\n')));
        if (!plain) return result;
        const QStringList answers = plain->split(QLatin1Char('\n'));
        if (answers.size() != sources.size())
            return mismatch(int(answers.size()), int(sources.size()));
        for (size_t k = 0; k < resent.size(); ++k) {
            const int i = resent[k];
            home[i] = answers[int(k)];
            QStringList lost;
            for (const QString& span : masked.lines[size_t(i)].spans) {
                // The answer is used even when spans are missing; they are only reported, each
                // once per line.
                if (!home[i].contains(span) && !lost.contains(span)) lost << span;
            }
            if (lost.isEmpty()) continue;
            result.lost << QStringLiteral(
                               "保留：“%1”一段的占位符未能带回，该段不加保护重新改写，"
                               "未能原样保留 “%2”")
                               .arg(opening(lines[i]), lost.join(QStringLiteral("” “")));
        }
    }
    result.text = home.join(QLatin1Char('\n'));
    return result;
}

}  // namespace keep
