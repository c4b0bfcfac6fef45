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
        if (first && !known) out << QStringLiteral("en");
        first = false;
        if (known && !out.contains(iso)) out << iso;
    }
    if (out.isEmpty()) out << QStringLiteral("en");
    return out;
}

Count count(QStringView source, QStringView line, int min_run) {
    const similarity::Comparison c = similarity::compare(source, line, min_run);
    return {c.counted, c.copied};
}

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
    const similarity::Comparison whole = similarity::compare(source, result, min_run);
    copied_before_ = whole.copied;
    if (!aligned()) return;
    current_ = similarity::per_line(result, whole);
    for (int i = 0; i < results_.size(); ++i) {
        if (current_[size_t(i)].copied > 0 && !core(sources_[i]).isEmpty()) pending_.push_back(i);
    }
}

void Lines::leave(const std::vector<bool>& lines) {
    pending_.erase(
        std::remove_if(pending_.begin(), pending_.end(),
                       [&lines](int i) { return size_t(i) < lines.size() && lines[size_t(i)]; }),
        pending_.end());
}

QString Lines::pending_sources() const {
    QStringList out;
    for (const int i : pending_) out << core(sources_[i]).toString();
    return out.join(QLatin1Char('\n'));
}

int Lines::offer(const QStringList& candidates) {
    if (candidates.size() != int(pending_.size())) return 0;
    // All of them in one comparison: each line counts alone, and the source is read once.
    QStringList lines;
    for (const QString& candidate : candidates) {
        const QStringView line = QStringView(candidate).trimmed();
        lines << (line.contains(QLatin1Char('\n')) ? QString() : line.toString());
    }
    const QString joined = lines.join(QLatin1Char('\n'));
    const std::vector<Count> counts =
        similarity::per_line(joined, similarity::compare(source_, joined, min_run_));
    int taken = 0;
    std::vector<int> still;
    for (size_t k = 0; k < pending_.size(); ++k) {
        const int i = pending_[k];
        const QString& candidate = lines[int(k)];
        const int source_counted = count(QStringView(), core(sources_[i]), min_run_).counted;
        if (!candidate.isEmpty() && better(counts[k], current_[size_t(i)], source_counted)) {
            QString& line = results_[i];
            const QStringView kept = core(line);
            const int lead = int(kept.data() - line.constData());
            line = line.left(lead) + candidate + line.mid(lead + int(kept.size()));
            current_[size_t(i)] = counts[k];
            replaced_[size_t(i)] = true;
            ++taken;
        }
        if (current_[size_t(i)].copied > 0) still.push_back(i);
    }
    pending_ = std::move(still);
    return taken;
}

int Lines::replaced() const {
    return int(std::count(replaced_.begin(), replaced_.end(), true));
}

int Lines::copied() const {
    if (!aligned()) return copied_before_;
    int sum = 0;
    for (const Count& c : current_) sum += c.copied;
    return sum;
}

}  // namespace pivots
