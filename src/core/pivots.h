#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

#include "similarity.h"

// The languages a round trip can go through, and the second pass's choice for each line.
namespace pivots {

enum class Service { Translate, Tmt };

// The code `service` takes for the ISO 639-1 code iso ("ja" is "jp" to the general translation
// service), or none when it takes no such language.
std::optional<QString> code(Service service, const QString& iso);

// "日文" for "ja": how the progress dialog names a language.
QString name(const QString& iso);

// The pivots of "en, ja": ISO codes, lower-cased, each once, in order. A code that a service
// does not take is dropped with a line in problems; when the first one is dropped, English
// leads. Commas may be ASCII or full-width.
QStringList parse(const QString& setting, QStringList& problems);

// A line of the result as the copied-run figure counts it, against the whole source: its
// letters and numbers, and those of them inside a run of at least min_run.
using Count = similarity::Count;
Count count(QStringView source, QStringView line, int min_run);

// Whether candidate, the line's source text through another pivot, replaces the line as it
// stands: strictly fewer copied characters, and between half and twice the source line's
// counted characters (a service that drops or repeats a sentence is not an improvement).
bool better(const Count& candidate, const Count& current, int source_counted);

// The lines of a rewrite's result in the second pass, each against its source line (the
// line of the same index): which still keep copied characters, and which candidates replace
// them. Blank lines and each line's outer whitespace stay as they are. A line is counted
// against the whole source, as the figure counts it, and the figure of the whole is the sum of
// its lines': a candidate taken lowers it, and nothing raises it. Each step is linear in the
// lengths of the texts.
class Lines {
public:
    Lines(const QString& source, const QString& result, int min_run);

    // Whether the result has as many lines as the source: else no line can be matched.
    bool aligned() const { return sources_.size() == results_.size(); }
    // The lines that keep copied characters, in order.
    const std::vector<int>& pending() const { return pending_; }
    // Lines (by index; true) that stay as written: they are pending no more.
    void leave(const std::vector<bool>& lines);
    // Their source lines' content, one a line.
    QString pending_sources() const;
    // One candidate for each pending line, in order; those still keeping copied characters
    // stay pending. Candidates of another count are all refused, and so is one that holds a
    // line break. Returns how many lines took their candidate.
    int offer(const QStringList& candidates);

    QString result() const { return results_.join(QLatin1Char('\n')); }
    int replaced() const;
    // Copied characters of the whole result, as the figure counts them: as it was given, and
    // now.
    int copied_before() const { return copied_before_; }
    int copied() const;

private:
    QString source_;
    QStringList sources_, results_;
    int min_run_;
    std::vector<int> pending_;
    std::vector<Count> current_;  // of each result line
    std::vector<bool> replaced_;
    int copied_before_ = 0;
};

}  // namespace pivots
