#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <QJsonArray>

#include "check.h"
#include "checkreport.h"
#include "library.h"

// What the user reads of a check: the status bar's addition, a mark's tooltip, and the report.
namespace sources {

// "｜与来源相同：M 字，占 P%（最多：NAME P%）", the parenthesis only when some source has a
// run; names: of the index's sources, by index. Empty without sources.
QString status_line(const Check& check, const QStringList& names);

// The sources and pages of the runs (quotations aside) at position of the checked text, one a
// line ("来源：NAME，第 3 页"); empty where none stands.
QString tip_at(const Check& check, int position, const QStringList& names);
// Those of the runs that meet [begin, end), as a mark that joins them shows them.
QString tip_in(const Check& check, int begin, int end, const QStringList& names);

// The report as one self-contained HTML page (UTF-8, no resource outside it): the whole
// figure, the figure of each paragraph, of each source largest first, and the flagged
// sentences with their sources and pages. text: the checked text.
QString report_html(const Check& check, QStringView text, const QStringList& names, int min_run);

// "与来源连续相同（≥13 字）：M 字，占 P%": the whole figure, quotations aside.
QString figure(const Check& check, int min_run);

// The command line's report of a check of text against the library's sources: each run
// (quoted ones marked) with its source's path, where it stands there and its page, in code
// points; the runs sorted by start. With figures (the text was checked against no original),
// also the figure, the counts and, when lines, the lines.
void add_to(checkreport::Report& report, const Check& check, const Library& library,
            QStringView text, int min_run, bool figures, bool lines);

// [{"path", "copied", "share", "pages"}] of the sources read, largest first; share: of the
// text's counted characters, four decimals.
QJsonArray sources_json(const Check& check, const Library& library);
// One line a source read, largest first: "来源 PATH：M 字，占 P%，N 页".
QString sources_text(const Check& check, const Library& library);

// Writes html to path as UTF-8, through a temporary file renamed at the end, so that a failure
// leaves no half file. False with *error (one line naming the file) when it cannot.
bool save_report(const QString& path, const QString& html, QString* error);

}  // namespace sources
