/*
 * Builds a report of what a text shares with one source, and writes it as JSON or as tab-separated
 * text. against() takes the runs from similarity in UTF-16 indices and converts them through
 * CodePoints, keeping the original run in place. to_json() needs the report alone, while to_text()
 * also needs the same text, because a report holds offsets and not the copied characters.
 */
#include "checkreport.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

namespace checkreport {
namespace {

// Decimal digits, without the locale and the allocation of QByteArray::number.
void append_number(QByteArray& out, int n) {
    // Room for the longest int, "-2147483648", which takes 11 characters; the digits are filled in
    // from the end.
    char digits[12];
    int i = sizeof digits;
    // Negated as unsigned, since the lowest int has no positive counterpart and -n would overflow.
    unsigned v = n < 0 ? 0u - unsigned(n) : unsigned(n);
    do {
        digits[--i] = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (n < 0) digits[--i] = '-';
    out.append(digits + i, int(sizeof digits) - i);
}

// text in UTF-8 as one line of its own, tabs and other controls as blanks, then '\n'.
void append_line(QByteArray& out, QStringView text) {
    const int at = out.size();
    // A surrogate pair is two units but four bytes, so it fits as well; the extra byte is for
    // '\n', and the unused rest is cut off at the end.
    out.resize(at + int(text.size()) * 3 + 1);  // at most three bytes a UTF-16 unit
    char* o = out.data() + at;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            *o++ = c < 0x20 || c == 0x7f ? ' ' : char(c);
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        } else if (QChar::isSurrogate(c)) {
            // A surrogate without its partner has no valid UTF-8 form, so it becomes the
            // replacement character.
            c = 0xfffd;
        }
        // Each branch writes all bytes but the last, which the line after them adds for every
        // length: 第 (U+7B2C) gives E7 AC, then AC.
        if (c < 0x800) {
            *o++ = char(0xc0 | (c >> 6));
        } else if (c < 0x10000) {
            *o++ = char(0xe0 | (c >> 12));
            *o++ = char(0x80 | ((c >> 6) & 0x3f));
        } else {
            *o++ = char(0xf0 | (c >> 18));
            *o++ = char(0x80 | ((c >> 12) & 0x3f));
            *o++ = char(0x80 | ((c >> 6) & 0x3f));
        }
        *o++ = char(0x80 | (c & 0x3f));
    }
    *o++ = '\n';
    out.truncate(int(o - out.constData()));
}

}  // namespace

CodePoints::CodePoints(QStringView text) {
    // Scanning forward leaves lows_ sorted, which the binary search in at() relies on.
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i].isLowSurrogate() && text[i - 1].isHighSurrogate()) lows_.push_back(int(i));
    }
}

int CodePoints::at(int utf16) const {
    // lower_bound counts the low surrogates strictly before the index. In "a😀b" the low one stands
    // at 2, so index 3 (the b) becomes 2, while index 1 stays 1.
    return utf16 - int(std::lower_bound(lows_.begin(), lows_.end(), utf16) - lows_.begin());
}

Report against(QStringView text, QStringView source, const QString& source_name, int min_run,
               bool lines) {
    // The source goes first and the text second: r.begin and r.end then index the text,
    // r.source_begin the source.
    const similarity::Comparison c = similarity::compare(source, text, min_run);
    Report report;
    report.characters = c.counted;
    report.copied = c.copied;
    report.figure = similarity::figure(c, min_run);
    const CodePoints in_text(text), in_source(source);
    std::vector<int> breaks;  // the '\n' of text
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') breaks.push_back(int(i));
    }
    report.runs.reserve(c.runs.size());
    for (const similarity::Run& r : c.runs) {
        Run run;
        run.start = in_text.at(r.begin);
        run.end = in_text.at(r.end);
        run.line =
            1 + int(std::lower_bound(breaks.begin(), breaks.end(), r.begin) - breaks.begin());
        run.source = source_name;
        run.source_start = in_source.at(r.source_begin);
        run.place = r;
        report.runs.push_back(std::move(run));
    }
    // Without lines the report's list stays empty, and the per-line count is not made.
    if (!lines) return report;
    std::vector<similarity::Count> counts = similarity::per_line(text, c);
    // A final '\n' ends the last line; it starts none.
    if (text.endsWith(u'\n')) counts.pop_back();
    int number = 0;
    for (const similarity::Count& count : counts) {
        report.lines.push_back({++number, count.counted, count.copied});
    }
    return report;
}

QJsonObject to_json(const Report& report) {
    QJsonArray runs;
    for (const Run& run : report.runs) {
        QJsonObject o{{QStringLiteral("start"), run.start},
                      {QStringLiteral("end"), run.end},
                      {QStringLiteral("length"), run.end - run.start},
                      {QStringLiteral("line"), run.line},
                      {QStringLiteral("source"), run.source},
                      {QStringLiteral("source_start"), run.source_start},
                      {QStringLiteral("page"), run.page}};
        // Present only when true, so a reader has to take a missing key as false.
        if (run.quoted) o.insert(QStringLiteral("quoted"), true);
        runs.append(o);
    }
    QJsonArray lines;
    for (const Line& line : report.lines) {
        lines.append(QJsonObject{{QStringLiteral("line"), line.line},
                                 {QStringLiteral("characters"), line.characters},
                                 {QStringLiteral("copied"), line.copied}});
    }
    // The double factor comes first, so the product cannot overflow an int: 1 of 3 gives 3333.33,
    // rounded to 0.3333. A text with nothing counted gets 0 instead of a division by zero.
    const double share = report.characters > 0
                             ? std::round(10000.0 * report.copied / report.characters) / 10000.0
                             : 0.0;
    return QJsonObject{{QStringLiteral("characters"), report.characters},
                       {QStringLiteral("copied"), report.copied},
                       {QStringLiteral("share"), share},
                       {QStringLiteral("runs"), runs},
                       {QStringLiteral("lines"), lines}};
}

QByteArray to_text(const Report& report, QStringView text) {
    // Written as UTF-8 piece by piece: a report of thousands of runs is printed in a moment,
    // and a name or a text that holds "%1" stays as it is.
    QByteArray out = report.figure.toUtf8() + '\n';
    // Only an estimate to save reallocations; the array still grows if names are long.
    out.reserve(out.size() + int(report.runs.size()) * 64 + text.size() * 3);
    QString name;
    QByteArray source;  // the last run's name, in UTF-8
    for (const Run& run : report.runs) {
        // Consecutive runs from one source reuse its encoded name. The null test makes the first
        // run encode even an empty name, which would equal the initial one.
        if (source.isNull() || run.source != name) {
            name = run.source;
            source = name.toUtf8();
        }
        append_number(out, run.start);
        out += '-';
        append_number(out, run.end);
        out += "\t第 ";
        append_number(out, run.line);
        out += " 行\t";
        out += source;
        out += ':';
        append_number(out, run.source_start);
        if (run.page > 0) {
            out += " 第 ";
            append_number(out, run.page);
            out += " 页";
        }
        if (run.quoted) out += " 引用";
        out += '\t';
        // Cut by place, since the view is indexed in UTF-16 units; the printed start and end are
        // code points and would miss after a surrogate pair.
        append_line(out, text.mid(run.place.begin, run.place.end - run.place.begin));
    }
    return out;
}

}  // namespace checkreport
