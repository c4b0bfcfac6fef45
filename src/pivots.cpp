/*
 * Looks up each service's code for a language, reads the list of pivot languages from a setting,
 * and swaps result lines that still copy the source for better candidates. Lines splits both texts
 * at line breaks and notes the result lines that hold a copied run. The caller takes the pending
 * source lines and offers one candidate for each, in the same order. Lines that still copy stay
 * pending for another round.
 */
#include "pivots.h"

#include <algorithm>

#include "settings.h"
#include "similarity.h"

namespace pivots {
namespace {

struct Language {
    const char* iso;
    const char* translate;  // the general translation service's code
    const char* tmt;        // TextTranslate's
    const char* name;
};

// The languages both services translate Chinese to and from (their own lists are longer).
constexpr Language kLanguages[] = {
    {"en", "en", "en", "英文"},      {"ja", "jp", "ja", "日文"},
    {"ko", "kor", "ko", "韩文"},     {"fr", "fra", "fr", "法文"},
    {"es", "spa", "es", "西班牙文"}, {"de", "de", "de", "德文"},
    {"ru", "ru", "ru", "俄文"},      {"pt", "pt", "pt", "葡萄牙文"},
    {"it", "it", "it", "意大利文"},  {"ar", "ara", "ar", "阿拉伯文"},
    {"zh", "zh", "zh", "中文"},
};

// The match is case-sensitive, so parse() lowers its items first. The pointer is into a static
// table and stays valid.
const Language* find(const QString& iso) {
    for (const Language& l : kLanguages) {
        if (iso == QLatin1String(l.iso)) return &l;
    }
    return nullptr;
}

}  // namespace

std::optional<QString> code(Service service, const QString& iso) {
    const Language* l = find(iso);
    if (!l) return std::nullopt;
    return QString::fromLatin1(service == Service::Translate ? l->translate : l->tmt);
}

QString name(const QString& iso) {
    const Language* l = find(iso);
    return l ? QString::fromUtf8(l->name) : iso;
}

QStringList parse(const QString& setting, QStringList& problems) {
    QStringList out;
    bool first = true;
    for (QString iso : settings_check::comma_items(setting)) {
        iso = iso.toLower();
        const bool known = find(iso) && iso != QLatin1String("zh");
        if (!known) {
            problems << QStringLiteral(
                            "[rewrite] pivots: %1 is not a language both services "
                            "translate Chinese through; dropped")
                            .arg(iso);
        }
        // An unknown first item leaves English in its place, a later one just goes: "xx,ja" gives
        // en and ja, "ja,xx" gives ja alone.
        if (first && !known) out << QStringLiteral("en");
        first = false;
        if (known && !out.contains(iso)) out << iso;
    }
    // Empty only when the setting has no items, since the first item adds either itself or
    // English.
    if (out.isEmpty()) out << QStringLiteral("en");
    return out;
}

Count count(QStringView source, QStringView line, int min_run) {
    const similarity::Comparison c = similarity::compare(source, line, min_run);
    return {c.counted, c.copied};
}

// An equal copied count keeps the current line. The size must stay between half and double the
// source's: for 20 counted, 10 to 40 pass, 9 and 41 do not.
bool better(const Count& candidate, const Count& current, int source_counted) {
    return candidate.copied < current.copied && 2 * candidate.counted >= source_counted &&
           candidate.counted <= 2 * source_counted;
}

namespace {

QStringView core(const QString& line) {
    return QStringView(line).trimmed();
}

}  // namespace

Lines::Lines(const QString& source, const QString& result, int min_run)
    : source_(source),
      sources_(source.split(QLatin1Char('\n'))),
      results_(result.split(QLatin1Char('\n'))),
      min_run_(min_run),
      current_(size_t(results_.size())),
      replaced_(size_t(results_.size())) {
    if (!aligned()) return;
    // A line alone can keep a run only where the whole result keeps one: only the lines that
    // meet a run of the whole are compared again, each on its own.
    const similarity::Comparison whole = similarity::compare(source, result, min_run);
    copied_before_ = whole.copied;
    const std::vector<similarity::Run>& runs = whole.runs;
    size_t r = 0;
    int begin = 0;
    for (int i = 0; i < results_.size(); ++i) {
        const int end = begin + results_[i].size();
        while (r < runs.size() && runs[r].end <= begin) ++r;
        // A run across several lines stays at r until a line begins at or after its end, so every
        // line it meets is compared.
        const bool meets = r < runs.size() && runs[r].begin < end;
        if (meets && !core(sources_[i]).isEmpty()) {
            current_[size_t(i)] = count(source, core(results_[i]), min_run);
            if (current_[size_t(i)].copied > 0) pending_.push_back(i);
        }
        // Steps over the line break, which split() removed but the positions of the runs include.
        begin = end + 1;
    }
}

QString Lines::pending_sources() const {
    QStringList out;
    for (const int i : pending_) out << core(sources_[i]).toString();
    return out.join(QLatin1Char('\n'));
}

void Lines::offer(const QStringList& candidates) {
    // Candidates are matched to lines by position alone, so with another count nothing is changed.
    if (candidates.size() != int(pending_.size())) return;
    std::vector<int> still;
    for (size_t k = 0; k < pending_.size(); ++k) {
        const int i = pending_[k];
        const QStringView candidate = QStringView(candidates[int(k)]).trimmed();
        const Count c = count(source_, candidate, min_run_);
        const int source_counted = count(QStringView(), core(sources_[i]), min_run_).counted;
        if (better(c, current_[size_t(i)], source_counted)) {
            QString& line = results_[i];
            const QStringView kept = core(line);
            // kept views the buffer of line, so lead and its size are needed before line is
            // assigned. For "  ab " lead is 2 and the tail starts at 4, which keeps the outer
            // whitespace.
            const int lead = int(kept.data() - line.constData());
            line = line.left(lead) + candidate.toString() + line.mid(lead + int(kept.size()));
            current_[size_t(i)] = c;
            replaced_[size_t(i)] = true;
        }
        if (current_[size_t(i)].copied > 0) still.push_back(i);
    }
    pending_ = std::move(still);
}

int Lines::replaced() const {
    return int(std::count(replaced_.begin(), replaced_.end(), true));
}

int Lines::copied() const {
    if (replaced() == 0) return copied_before_;
    return similarity::compare(source_, result(), min_run_).copied;
}

}  // namespace pivots
