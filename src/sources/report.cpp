/*
 * Formats a finished check as a status line, tooltips, an HTML page, source lists and entries of
 * the command line's report. Counts and runs are taken from Check as they stand; shares are of the
 * whole text's counted characters, except in the paragraph table, where each is of its own
 * paragraph. Run offsets index the checked text in UTF-16 units, so the text passed in must be the
 * one that was checked. A source number picks from names directly, but goes through
 * library.listed() to reach its entry in library.list().
 */
#include "report.h"

#include <QDir>
#include <QJsonObject>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace sources {
namespace {

// Works in whole tenths, so no floating point is formatted: 125 tenths give "12.5%" and 5 give
// "0.5%". The last % of the pattern has no digit after it, so arg() leaves it in place.
QString percent(int copied, int counted) {
    const int tenths = similarity::percent_tenths(copied, counted);
    return QStringLiteral("%1.%2%").arg(tenths / 10).arg(tenths % 10);
}

// A source number past the end of names still gets a label, counted from one: source 0 becomes "来源
// 1". Page 0 means a source without pages, and then the name stands alone.
QString where(const QStringList& names, const Run& run) {
    const QString name = names.value(run.source, QStringLiteral("来源 %1").arg(run.source + 1));
    if (run.page <= 0) return name;
    return QStringLiteral("%1，第 %2 页").arg(name).arg(run.page);
}

QString escaped(QStringView text) {
    return text.toString().toHtmlEscaped();
}

// The ASCII full stop is not in the set, so "3.5" or an abbreviation does not cut a sentence. The
// line break is, which keeps a sentence from reaching back into the paragraph before.
bool ends_sentence(QChar c) {
    return QStringView(u"。！？!?；;\n").contains(c);
}

// The sentence around [begin, end) of text: from after the last sentence end before it to
// the first one at or after its end, that end included.
std::pair<int, int> sentence(QStringView text, int begin, int end) {
    // In "甲。乙丙。丁" the run [2, 3) stays at 2, since a sentence end stands just before it; e walks
    // from 3 to the "。" at 4 and steps past it, giving [2, 5).
    int b = begin;
    while (b > 0 && !ends_sentence(text[b - 1])) --b;
    int e = std::max(end, b);
    while (e < int(text.size()) && !ends_sentence(text[e])) ++e;
    if (e < int(text.size()) && text[e] != QLatin1Char('\n')) ++e;
    // Its outer whitespace is no part of it.
    while (b < e && text[b].isSpace()) ++b;
    // After the trimming the range may start later or end earlier than the run itself, so callers
    // must clamp a run to it before cutting text.
    return {b, e};
}

// A paragraph's first characters, to name it.
QString opening(QStringView line) {
    const QStringView t = line.trimmed();
    constexpr int kShown = 24;
    return t.size() <= kShown ? t.toString() : t.left(kShown).toString() + QChar(u'…');
}

}  // namespace

// The front source is the one named as largest, so check.sources must come sorted by copied
// characters, largest first. Both strings go into one arg() call, so a name that holds "%2" is not
// filled in.
QString status_line(const Check& check, const QStringList& names) {
    if (check.sources.empty()) return QString();
    QString line = QStringLiteral("｜与来源相同：%1 字，占 %2")
                       .arg(check.whole.copied)
                       .arg(percent(check.whole.copied, check.whole.counted));
    const Share& top = check.sources.front();
    if (top.copied > 0) {
        line += QStringLiteral("（最多：%1 %2）")
                    .arg(names.value(top.source), percent(top.copied, check.whole.counted));
    }
    return line;
}

QString tip_at(const Check& check, int position, const QStringList& names) {
    return tip_in(check, position, position + 1, names);
}

// Stopping at the first run that begins at or past end relies on check.runs being ordered by
// begin. Ranges are half-open: a run [5, 10) is met by begin 9 but not by begin 10. Several runs
// from one page of a source give a single line.
QString tip_in(const Check& check, int begin, int end, const QStringList& names) {
    QStringList lines;
    for (const Run& run : check.runs) {
        if (run.begin >= end) break;
        if (run.quoted || begin >= run.end) continue;
        const QString line = QStringLiteral("来源：") + where(names, run);
        if (!lines.contains(line)) lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

QString report_html(const Check& check, QStringView text, const QStringList& names, int min_run) {
    QString h;
    h += QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>查重报告</title>\n<style>\n"
        "body { font-family: sans-serif; max-width: 60em; margin: 2em auto; line-height: 1.6; }\n"
        "table { border-collapse: collapse; margin: 0.5em 0 1.5em; }\n"
        "th, td { border: 1px solid #bbb; padding: 0.2em 0.6em; text-align: left; }\n"
        "td.n { text-align: right; }\n"
        "mark { background: #ffd59e; }\n"
        "li { margin-bottom: 0.6em; }\n"
        ".where { color: #555; }\n"
        "</style>\n</head>\n<body>\n<h1>查重报告</h1>\n");
    const Figure& whole = check.whole;
    h += QStringLiteral("<p>与来源连续相同（≥%1 字）：<strong>%2 字，占 %3</strong>（共 %4 字）。")
             .arg(min_run)
             .arg(whole.copied)
             .arg(percent(whole.copied, whole.counted))
             .arg(whole.counted);
    h += QStringLiteral("引用 %1 字另计，不在其中；参考文献不计。</p>\n").arg(whole.quoted);

    h += QStringLiteral(
        "<h2>各来源</h2>\n<table>\n<tr><th>来源</th><th>相同字数</th>"
        "<th>占全文</th></tr>\n");
    for (const Share& s : check.sources) {
        h += QStringLiteral("<tr><td>%1</td><td class=\"n\">%2</td><td class=\"n\">%3</td></tr>\n")
                 .arg(escaped(names.value(s.source)))
                 .arg(s.copied)
                 .arg(percent(s.copied, whole.counted));
    }
    h += QStringLiteral("</table>\n");

    h += QStringLiteral(
        "<h2>各段</h2>\n<table>\n<tr><th>段</th><th>开头</th><th>字数</th>"
        "<th>相同</th><th>占本段</th></tr>\n");
    // Lines pair with check.lines by index, so blank ones are skipped only after l has moved on.
    // In "甲\n\n乙" the second paragraph shown is number 2 but takes its figure from check.lines[2].
    const QList<QStringView> lines = text.split(QLatin1Char('\n'));
    int paragraph = 0;
    for (int l = 0; l < lines.size() && l < int(check.lines.size()); ++l) {
        const Figure& f = check.lines[std::size_t(l)];
        if (lines[l].trimmed().isEmpty()) continue;
        ++paragraph;
        h += QStringLiteral("<tr><td class=\"n\">%1</td><td>%2</td>")
                 .arg(paragraph)
                 .arg(escaped(opening(lines[l])));
        if (!f.checked) {
            h += QStringLiteral("<td colspan=\"3\">参考文献，不计</td></tr>\n");
            continue;
        }
        h += QStringLiteral(
                 "<td class=\"n\">%1</td><td class=\"n\">%2</td><td class=\"n\">%3</td>"
                 "</tr>\n")
                 .arg(f.counted)
                 .arg(f.copied)
                 .arg(percent(f.copied, f.counted));
    }
    h += QStringLiteral("</table>\n");

    // Each sentence once for each source, its runs from that source marked, in text order.
    struct Flag {
        std::vector<const Run*> runs;
    };
    // The key is the sentence's range, then quoted, then source. The map's order therefore gives
    // text order, and a sentence matched in two sources gives two neighbouring items. The pointers
    // refer into check.runs, which stays unchanged while they are used.
    std::map<std::pair<std::pair<int, int>, std::pair<bool, int>>, Flag> flagged;
    for (const Run& run : check.runs) {
        const auto s = sentence(text, run.begin, run.end);
        flagged[{s, {run.quoted, run.source}}].runs.push_back(&run);
    }
    for (const bool quoted : {false, true}) {
        QString items;
        for (const auto& [key, flag] : flagged) {
            if (key.second.first != quoted) continue;
            const auto [b, e] = key.first;
            QString item = QStringLiteral("<li>");
            int at = b;
            QStringList pages;
            for (const Run* run : flag.runs) {
                // Clamping to at keeps text from being written twice when runs overlap. In a
                // sentence [10, 30) with runs [12, 18) and [16, 20), the second marks only [18,
                // 20). It also holds a run inside the trimmed sentence.
                const int from = std::clamp(run->begin, at, e), to = std::clamp(run->end, from, e);
                item += escaped(text.mid(at, from - at)) + QStringLiteral("<mark>") +
                        escaped(text.mid(from, to - from)) + QStringLiteral("</mark>");
                at = to;
                const QString page =
                    run->page > 0 ? QStringLiteral("第 %1 页").arg(run->page) : QString();
                if (!page.isEmpty() && !pages.contains(page)) pages << page;
            }
            item += escaped(text.mid(at, e - at));
            QString source = escaped(names.value(key.second.second));
            if (!pages.isEmpty()) source += QStringLiteral("，") + pages.join(QStringLiteral("、"));
            item += QStringLiteral("<br><span class=\"where\">来源：%1</span></li>\n").arg(source);
            items += item;
        }
        // The section of unquoted sentences is written even when empty, with a line saying there
        // are none; the one for quotations appears only when it has items.
        if (!quoted) {
            h += QStringLiteral("<h2>标出的句子</h2>\n");
            h += items.isEmpty() ? QStringLiteral("<p>没有。</p>\n")
                                 : QStringLiteral("<ol>\n") + items + QStringLiteral("</ol>\n");
        } else if (!items.isEmpty()) {
            h +=
                QStringLiteral("<h2>引用（另计）</h2>\n<ol>\n") + items + QStringLiteral("</ol>\n");
        }
    }
    h += QStringLiteral("</body>\n</html>\n");
    return h;
}

QString figure(const Check& check, int min_run) {
    return QStringLiteral("与来源连续相同（≥%1 字）：%2 字，占 %3")
        .arg(min_run)
        .arg(check.whole.copied)
        .arg(percent(check.whole.copied, check.whole.counted));
}

// Runs are appended to those already in report, while the figure, counts and lines replace what
// was there. Without figures, lines has no effect.
void add_to(checkreport::Report& report, const Check& check, const Library& library,
            QStringView text, int min_run, bool figures, bool lines) {
    const checkreport::CodePoints in_text(text);
    std::vector<int> breaks;  // the '\n' of text
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') breaks.push_back(int(i));
    }
    // Filled in the order of index numbers, so that r.source below picks the converter for its own
    // source's text.
    std::vector<checkreport::CodePoints> in_sources;
    for (int s = 0; s < int(library.index()->size()); ++s) {
        in_sources.emplace_back(library.list()[std::size_t(library.listed(s))].text);
    }
    for (const Run& r : check.runs) {
        checkreport::Run run;
        run.start = in_text.at(r.begin);
        run.end = in_text.at(r.end);
        run.line =
            1 + int(std::lower_bound(breaks.begin(), breaks.end(), r.begin) - breaks.begin());
        run.source = library.list()[std::size_t(library.listed(r.source))].path;
        run.source_start = in_sources[std::size_t(r.source)].at(r.offset);
        run.page = r.page;
        run.quoted = r.quoted;
        run.place = {r.begin, r.end};
        report.runs.push_back(std::move(run));
    }
    // Sorts the whole list, runs present before the call included; those with equal starts keep
    // their order.
    std::stable_sort(
        report.runs.begin(), report.runs.end(),
        [](const checkreport::Run& a, const checkreport::Run& b) { return a.start < b.start; });
    if (!figures) return;
    report.characters = check.whole.counted;
    report.copied = check.whole.copied;
    report.figure = figure(check, min_run);
    if (!lines) return;
    report.lines.clear();
    std::size_t count = check.lines.size();
    // A final '\n' ends the last line; it starts none.
    if (text.endsWith(u'\n') && count > 0) --count;
    // Numbers count blank lines too, unlike the paragraph numbers of the HTML report.
    for (std::size_t l = 0; l < count; ++l) {
        report.lines.push_back({int(l) + 1, check.lines[l].counted, check.lines[l].copied});
    }
}

QJsonArray sources_json(const Check& check, const Library& library) {
    QJsonArray out;
    for (const Share& s : check.sources) {
        const Source& source = library.list()[std::size_t(library.listed(s.source))];
        // A fraction, not a percentage: 1 of 3 gives 0.3333. The test avoids a division by zero
        // when nothing was counted.
        const double share = check.whole.counted > 0
                                 ? std::round(10000.0 * s.copied / check.whole.counted) / 10000.0
                                 : 0.0;
        out.append(QJsonObject{{QStringLiteral("path"), source.path},
                               {QStringLiteral("copied"), s.copied},
                               {QStringLiteral("share"), share},
                               {QStringLiteral("pages"), source.pages}});
    }
    return out;
}

QString sources_text(const Check& check, const Library& library) {
    QString out;
    for (const Share& s : check.sources) {
        const Source& source = library.list()[std::size_t(library.listed(s.source))];
        // One arg() for all: a path that holds "%1" stays as it is.
        out += QStringLiteral("来源 %1：%2 字，占 %3")
                   .arg(source.path, QString::number(s.copied),
                        percent(s.copied, check.whole.counted));
        if (source.pages > 0) out += QStringLiteral("，%1 页").arg(source.pages);
        out += QLatin1Char('\n');
    }
    return out;
}

// The result of write() needs no check of its own, because QSaveFile remembers a failed write and
// commit() then returns false. A failed open and a failed commit both reach the message below;
// error may be null.
bool save_report(const QString& path, const QString& html, QString* error) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(html.toUtf8());
        if (file.commit()) return true;
    }
    if (error) {
        *error = QStringLiteral("无法保存 %1：%2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
    }
    return false;
}

}  // namespace sources
