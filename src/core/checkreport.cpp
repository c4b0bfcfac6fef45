#include "checkreport.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

namespace checkreport {
namespace {

// UTF-16 indices of a text as code points: each low surrogate of a pair before an index is
// one code point fewer.
class CodePoints {
public:
    explicit CodePoints(QStringView text) {
        for (qsizetype i = 1; i < text.size(); ++i) {
            if (text[i].isLowSurrogate() && text[i - 1].isHighSurrogate()) lows_.push_back(int(i));
        }
    }
    int at(int utf16) const {
        return utf16 - int(std::lower_bound(lows_.begin(), lows_.end(), utf16) - lows_.begin());
    }

private:
    std::vector<int> lows_;
};

// A run's text on one line of the output: tabs and other controls as blanks.
QString plain(QStringView text) {
    QString out = text.toString();
    for (QChar& c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = QLatin1Char(' ');
    }
    return out;
}

}  // namespace

Report against(QStringView text, QStringView source, const QString& source_name, int min_run) {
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
    for (const similarity::Run& r : c.runs) {
        Run run;
        run.start = in_text.at(r.begin);
        run.end = in_text.at(r.end);
        run.line =
            1 + int(std::lower_bound(breaks.begin(), breaks.end(), r.begin) - breaks.begin());
        run.source = source_name;
        run.source_start = in_source.at(r.source_begin);
        run.text = plain(text.mid(r.begin, r.end - r.begin));
        report.runs.push_back(std::move(run));
    }
    std::vector<similarity::Count> lines = similarity::per_line(text, c);
    // A final '\n' ends the last line; it starts none.
    if (text.endsWith(u'\n')) lines.pop_back();
    int number = 0;
    for (const similarity::Count& count : lines) {
        report.lines.push_back({++number, count.counted, count.copied});
    }
    return report;
}

QJsonObject to_json(const Report& report) {
    QJsonArray runs;
    for (const Run& run : report.runs) {
        runs.append(QJsonObject{{QStringLiteral("start"), run.start},
                                {QStringLiteral("end"), run.end},
                                {QStringLiteral("length"), run.end - run.start},
                                {QStringLiteral("line"), run.line},
                                {QStringLiteral("source"), run.source},
                                {QStringLiteral("source_start"), run.source_start}});
    }
    QJsonArray lines;
    for (const Line& line : report.lines) {
        lines.append(QJsonObject{{QStringLiteral("line"), line.line},
                                 {QStringLiteral("characters"), line.characters},
                                 {QStringLiteral("copied"), line.copied}});
    }
    const double share = report.characters > 0
                             ? std::round(10000.0 * report.copied / report.characters) / 10000.0
                             : 0.0;
    return QJsonObject{{QStringLiteral("characters"), report.characters},
                       {QStringLiteral("copied"), report.copied},
                       {QStringLiteral("share"), share},
                       {QStringLiteral("runs"), runs},
                       {QStringLiteral("lines"), lines}};
}

QString to_text(const Report& report) {
    QString out = report.figure + QLatin1Char('\n');
    for (const Run& run : report.runs) {
        // In one pass: a name or a text that holds "%1" stays as it is.
        out += QStringLiteral("%1-%2\t第 %3 行\t%4:%5\t%6\n")
                   .arg(QString::number(run.start), QString::number(run.end),
                        QString::number(run.line), run.source, QString::number(run.source_start),
                        run.text);
    }
    return out;
}

}  // namespace checkreport
