#include "pdflayout.h"

#include <QChar>
#include <algorithm>
#include <cmath>

namespace pdflayout {
namespace {

// A gutter is at least this many line heights wide (and kMinGutter points at least): wider
// than a blank between words, narrower than the gutters of two-column papers.
constexpr double kGutterHeights = 0.8;
constexpr double kMinGutter = 8;
// A band crossed by at most this share of the words that cross a usual point of the page may be
// a gutter: the lines across it (a title, an abstract) are few.
constexpr double kGutterShare = 0.35;
// A line before a Chinese one that stops short of its column's right edge by more than this
// share of a line height ends its paragraph; before a Latin word, a line ends its paragraph
// when that word, and a blank of this share, would have fitted after it (ragged lines of
// English differ by up to a word). A line that starts further in than kIndentHeights is
// indented.
constexpr double kShortHeights = 0.6;
constexpr double kBlankHeights = 0.25;
constexpr double kIndentHeights = 0.6;
// Lines further apart than this many times the usual distance belong to two paragraphs.
constexpr double kSpacedPitches = 1.5;

struct Line {
    QString text;
    double left = 0, right = 0;
    double first = 0;  // the width of its first word, or of its first character if Chinese
    int group = 0;     // the column (or the lines across it) whose edges it is measured against
    double top = 0;
};

double median_height(const std::vector<Word>& words) {
    std::vector<double> h;
    h.reserve(words.size());
    for (const Word& w : words) h.push_back(w.box.height());
    std::nth_element(h.begin(), h.begin() + long(h.size() / 2), h.end());
    return std::max(h[h.size() / 2], 1.0);
}

char32_t first_char(const QString& s) {
    return s.isEmpty()                                 ? 0
           : s.at(0).isHighSurrogate() && s.size() > 1 ? QChar::surrogateToUcs4(s.at(0), s.at(1))
                                                       : s.at(0).unicode();
}

char32_t last_char(const QString& s) {
    const int n = s.size();
    if (n == 0) return 0;
    if (n > 1 && s.at(n - 1).isLowSurrogate())
        return QChar::surrogateToUcs4(s.at(n - 2), s.at(n - 1));
    return s.at(n - 1).unicode();
}

// Words that are one above the other within half a line height make a line; y order, then x.
template <typename Index>
std::vector<std::vector<Index>> cluster_rows(std::vector<Index> items,
                                             const std::vector<Word>& words, double height) {
    const auto centre = [&](Index i) { return words[size_t(i)].box.center().y(); };
    std::stable_sort(items.begin(), items.end(),
                     [&](Index a, Index b) { return centre(a) < centre(b); });
    std::vector<std::vector<Index>> rows;
    double anchor = 0;
    for (Index i : items) {
        // Measured from the row's first word, so that offset columns never chain into one row.
        if (rows.empty() || centre(i) - anchor > height / 2) {
            rows.emplace_back();
            anchor = centre(i);
        }
        rows.back().push_back(i);
    }
    for (auto& row : rows) {
        std::sort(row.begin(), row.end(), [&](Index a, Index b) {
            return words[size_t(a)].box.left() < words[size_t(b)].box.left();
        });
    }
    return rows;
}

struct Gutter {
    double left = 0, right = 0;
    // The middle of its emptiest stretch: beside a ragged column the band of few words starts
    // where the first lines stop, well before the column's edge.
    double middle = 0;
};

// The page's gutters, left to right.
std::vector<Gutter> gutters(const std::vector<Word>& words, double height) {
    double min_x = words.front().box.left(), max_x = words.front().box.right();
    for (const Word& w : words) {
        min_x = std::min(min_x, w.box.left());
        max_x = std::max(max_x, w.box.right());
    }
    const int bins = int(std::ceil(max_x - min_x)) + 1;
    if (bins < 3 || bins > 100000) return {};
    // How many words cover each point of the page's width.
    std::vector<int> cover(size_t(bins) + 1, 0);
    for (const Word& w : words) {
        const int from = std::clamp(int(std::floor(w.box.left() - min_x)), 0, bins);
        const int to = std::clamp(int(std::ceil(w.box.right() - min_x)), 0, bins);
        ++cover[size_t(from)];
        --cover[size_t(to)];
    }
    for (int i = 1; i <= bins; ++i) cover[size_t(i)] += cover[size_t(i - 1)];
    cover.pop_back();
    std::vector<int> covered;
    for (int c : cover) {
        if (c > 0) covered.push_back(c);
    }
    if (covered.empty()) return {};
    std::nth_element(covered.begin(), covered.begin() + long(covered.size() / 2), covered.end());
    const double limit = kGutterShare * covered[covered.size() / 2];
    const double min_width = std::max(kMinGutter, kGutterHeights * height);
    // Each side of a gutter holds a tenth of the words at least.
    const size_t min_side = std::max<size_t>(2, words.size() / 10);

    std::vector<Gutter> out;
    double last = min_x;  // right end of the last gutter taken
    for (int i = 0; i < bins;) {
        if (cover[size_t(i)] > limit) {
            ++i;
            continue;
        }
        int j = i;
        while (j < bins && cover[size_t(j)] <= limit) ++j;
        const double left = min_x + i, right = min_x + j - 1;
        // Not at the page's edges: a gutter has words on both sides.
        if (i > 0 && j < bins && right - left >= min_width) {
            size_t before = 0, after = 0;
            for (const Word& w : words) {
                if (w.box.right() <= left + 1 && w.box.left() >= last) ++before;
                if (w.box.left() >= right - 1) ++after;
            }
            if (before >= min_side && after >= min_side) {
                int least = cover[size_t(i)];
                for (int k = i; k < j; ++k) least = std::min(least, cover[size_t(k)]);
                int best = i, best_length = 0;
                for (int k = i; k < j;) {
                    int end = k;
                    while (end < j && cover[size_t(end)] == least) ++end;
                    if (end - k > best_length) best = k, best_length = end - k;
                    k = std::max(end, k + 1);
                }
                out.push_back({left, right, min_x + best + (best_length - 1) / 2.0});
                last = right;
            }
        }
        i = j;
    }
    return out;
}

bool ends_sentence(const QString& text) {
    static const QString ends = QStringLiteral("。！？!?.；;…");
    static const QString closers = QStringLiteral("”’」』）)\"'");
    int n = text.size();
    while (n > 0 && (closers.contains(text.at(n - 1)) || text.at(n - 1).isSpace())) --n;
    return n > 0 && ends.contains(text.at(n - 1));
}

QString line_text(const std::vector<int>& row, const std::vector<Word>& words) {
    QString text;
    for (size_t k = 0; k < row.size(); ++k) {
        const Word& w = words[size_t(row[k])];
        if (k > 0) {
            const Word& before = words[size_t(row[k - 1])];
            // Blanks a PDF sets between Chinese characters are spacing, not words.
            if (before.space_after && !(chinese(last_char(text)) && chinese(first_char(w.text)))) {
                text += QLatin1Char(' ');
            }
        }
        text += w.text;
    }
    return text.trimmed();
}

}  // namespace

bool chinese(char32_t c) {
    if (c >= 0x3000 && c <= 0x303F) return true;  // CJK symbols and punctuation
    if (c >= 0xFF00 && c <= 0xFFEF) return true;  // full-width forms
    if (c == 0x2014 || c == 0x2026 || c == 0x00B7 || (c >= 0x2018 && c <= 0x201F)) return true;
    return QChar::script(c) == QChar::Script_Han;
}

QString page_text(std::vector<Word> words) {
    words.erase(std::remove_if(words.begin(), words.end(),
                               [](const Word& w) {
                                   return w.text.trimmed().isEmpty() || !w.box.isValid() ||
                                          !std::isfinite(w.box.left()) ||
                                          !std::isfinite(w.box.top()) ||
                                          !std::isfinite(w.box.width()) ||
                                          !std::isfinite(w.box.height());
                               }),
                words.end());
    if (words.empty()) return QString();
    const double height = median_height(words);
    const auto cuts = gutters(words, height);
    const int columns = int(cuts.size()) + 1;
    // A row reads across a gutter when a word stands over its middle, or when the words on
    // either side of it are no further apart than words are (a centred title whose blank falls
    // there); the lines of two columns side by side are a gutter apart.
    const double min_gap = std::max(kMinGutter, kGutterHeights * height);
    const auto across = [&](const std::vector<int>& row) {
        for (const Gutter& g : cuts) {
            const double middle = g.middle;
            for (size_t k = 0; k < row.size(); ++k) {
                const QRectF& box = words[size_t(row[k])].box;
                if (box.left() < middle && box.right() > middle) return true;
                if (k + 1 < row.size() && box.right() <= middle) {
                    const QRectF& next = words[size_t(row[k + 1])].box;
                    if (next.left() >= middle && next.left() - box.right() < min_gap) return true;
                }
            }
        }
        return false;
    };
    const auto column_of = [&](const Word& w) {
        int c = 0;
        while (c < int(cuts.size()) && w.box.center().x() > cuts[size_t(c)].middle) {
            ++c;
        }
        return c;
    };

    std::vector<int> all(words.size());
    for (size_t i = 0; i < words.size(); ++i) all[i] = int(i);
    const auto rows = cluster_rows(all, words, height);

    // Group `columns` holds the lines across the gutters; 0..columns-1 the columns.
    std::vector<double> lefts(size_t(columns) + 1, 1e300), rights(size_t(columns) + 1, -1e300);
    std::vector<Line> lines;
    std::vector<std::vector<int>> band(static_cast<size_t>(columns));
    const auto add_line = [&](const std::vector<int>& row, int group) {
        const Word& head = words[size_t(row.front())];
        Line line{line_text(row, words), head.box.left(), words[size_t(row.back())].box.right(),
                  head.box.width(), group};
        if (chinese(first_char(head.text))) line.first /= std::max(1, int(head.text.size()));
        line.top = head.box.top();
        for (int i : row) {
            line.right = std::max(line.right, words[size_t(i)].box.right());
            line.top = std::min(line.top, words[size_t(i)].box.top());
        }
        lefts[size_t(group)] = std::min(lefts[size_t(group)], line.left);
        rights[size_t(group)] = std::max(rights[size_t(group)], line.right);
        if (!line.text.isEmpty()) lines.push_back(std::move(line));
    };
    const auto flush = [&] {
        for (int c = 0; c < columns; ++c) {
            for (const auto& row : cluster_rows(band[size_t(c)], words, height)) add_line(row, c);
            band[size_t(c)].clear();
        }
    };
    for (const auto& row : rows) {
        if (across(row)) {
            flush();
            add_line(row, columns);
        } else {
            for (int i : row) band[size_t(column_of(words[size_t(i)]))].push_back(i);
        }
    }
    flush();
    // Lines across the gutters are measured against the page's edges: a centred title is short.
    for (const Word& w : words) {
        lefts[size_t(columns)] = std::min(lefts[size_t(columns)], w.box.left());
        rights[size_t(columns)] = std::max(rights[size_t(columns)], w.box.right());
    }

    // The usual distance from a line to the next in a column: a paragraph set apart by more
    // space than that ends where the space is.
    std::vector<double> pitches;
    for (size_t k = 1; k < lines.size(); ++k) {
        const double pitch = lines[k].top - lines[k - 1].top;
        if (lines[k].group == lines[k - 1].group && pitch > 0) pitches.push_back(pitch);
    }
    double pitch = 0;
    if (!pitches.empty()) {
        std::nth_element(pitches.begin(), pitches.begin() + long(pitches.size() / 2),
                         pitches.end());
        pitch = pitches[pitches.size() / 2];
    }

    QString out;
    for (size_t k = 0; k < lines.size(); ++k) {
        const Line& line = lines[k];
        if (k > 0) {
            const Line& before = lines[k - 1];
            const double room = rights[size_t(before.group)] - before.right;
            const bool short_line = chinese(first_char(line.text))
                                        ? room > kShortHeights * height
                                        : room > line.first + kBlankHeights * height;
            const bool indented = line.left > lefts[size_t(line.group)] + kIndentHeights * height;
            const bool spaced = pitch > 0 && line.group == before.group &&
                                line.top - before.top > kSpacedPitches * pitch;
            if (short_line || spaced || (ends_sentence(before.text) && indented)) {
                out += QLatin1Char('\n');
            } else {
                const char32_t a = last_char(out);
                const char32_t b = first_char(line.text);
                if (chinese(a) || chinese(b)) {
                    // The lines meet directly.
                } else if (a == '-' && out.size() > 1 && out.at(out.size() - 2).isLetter() &&
                           QChar::isLower(b)) {
                    out.chop(1);
                } else {
                    out += QLatin1Char(' ');
                }
            }
        }
        out += line.text;
    }
    return out;
}

}  // namespace pdflayout
