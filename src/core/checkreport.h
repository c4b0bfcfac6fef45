#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringView>
#include <vector>

#include "similarity.h"

// What the command line's check tells of a text: its figure, its runs and its lines. Every
// offset is a Unicode code point of the text as given (after a byte-order mark, which the
// reader drops), so that a script in any language finds the same characters.
namespace checkreport {

struct Run {
    int start = 0;  // [start, end) in the text, code points
    int end = 0;
    int line = 1;           // the line it stands on, from 1
    QString source;         // the source's name, as the user gave it
    int source_start = 0;   // where its first copied character stands in the source
    int page = 0;           // the source's page it stands on, from 1; 0 without pages
    bool quoted = false;    // inside a quotation with its citation mark, outside the figure
    similarity::Run place;  // the same run in UTF-16 indices of the text
};

struct Line {
    int line = 1;
    int characters = 0;  // counted, as the figure counts them
    int copied = 0;
};

struct Report {
    int characters = 0;
    int copied = 0;
    QString figure;  // the status bar's sentence
    std::vector<Run> runs;
    std::vector<Line> lines;  // every line of the text, a '\n' ending one
};

// UTF-16 indices of a text as code points: each low surrogate of a pair before an index is
// one code point fewer.
class CodePoints {
public:
    explicit CodePoints(QStringView text);
    int at(int utf16) const;

private:
    std::vector<int> lows_;
};

// The text against one source, exactly as the window's figure of a result against its source;
// its lines only when asked.
Report against(QStringView text, QStringView source, const QString& source_name, int min_run,
               bool lines = true);

// {"characters", "copied", "share" (copied / characters, four decimals), "runs", "lines"}.
QJsonObject to_json(const Report& report);

// In UTF-8, the figure, then one line a run of text, the report's: "start-end<TAB>第 N 行<TAB>
// source:source_start<TAB>the run's characters".
QByteArray to_text(const Report& report, QStringView text);

}  // namespace checkreport
