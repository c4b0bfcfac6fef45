#include "check.h"

#include <algorithm>
#include <cstdint>

#include "counting.h"
#include "keep.h"
#include "sourcetext.h"
#include "structure.h"

namespace sources {
namespace {

// A line as a heading compares it: without whitespace, a leading section number (3, 3.2, 七、,
// 第七章) or a final colon.
QString heading_words(QStringView line) {
    // A paragraph is no heading: it is told at its 41st character, before anything is copied.
    int letters = 0;
    for (const QChar c : line) {
        if (!c.isSpace() && ++letters > 40) return QString();
    }
    QString words;
    words.reserve(letters);
    for (const QChar c : line) {
        if (!c.isSpace()) words += c;
    }
    int i = 0;
    const QStringView numerals = u"0123456789０１２３４５６７８９.．、一二三四五六七八九十";
    if (words.startsWith(QChar(u'第'))) {
        for (int u = 1; u < std::min(6, int(words.size())); ++u) {
            if (QStringView(u"章节部").contains(words[u])) {
                i = u + 1;
                break;
            }
        }
    }
    while (i < words.size() && numerals.contains(words[i])) ++i;
    words = words.mid(i);
    while (words.endsWith(QChar(u'：')) || words.endsWith(QLatin1Char(':'))) words.chop(1);
    return words.toLower();
}

bool is_reference_heading(QStringView line) {
    const QString w = heading_words(line);
    return w == QStringLiteral("参考文献") || w == QLatin1String("references");
}

bool ends_reference_list(QStringView line) {
    const QString w = heading_words(line);
    return w == QStringLiteral("致谢") || w == QStringLiteral("后记") ||
           w.startsWith(QStringLiteral("附录")) || w == QLatin1String("acknowledgements") ||
           w == QLatin1String("acknowledgments") || w.startsWith(QLatin1String("appendix"));
}

struct Range {
    int begin, end;  // UTF-16
};

// The insides of “…” and 「…」 within a line, each directly followed (blanks aside) by a
// citation mark.
void cited_quotations(QStringView line, int at, std::vector<Range>& out) {
    const int n = int(line.size());
    for (int i = 0; i < n; ++i) {
        const QChar open = line[i];
        QChar close;
        if (open == QChar(u'“')) {
            close = QChar(u'”');
        } else if (open == QChar(u'「')) {
            close = QChar(u'」');
        } else {
            continue;
        }
        const int end = int(line.indexOf(close, i + 1));
        if (end < 0) continue;
        int j = end + 1;
        while (j < n && (line[j] == QLatin1Char(' ') || line[j] == QChar(u'\u3000'))) ++j;
        if (j < n && keep::citation_at(line, j) > 0) out.push_back({at + i + 1, at + end});
        i = end;
    }
}

// The text's counted characters in the checked lines, as the index holds a source's.
struct Text {
    std::vector<char32_t> chars;     // with a barrier (counting::kBreak) between lines
    std::vector<int> at;             // UTF-16 index of each
    std::vector<char> quoted;        // each inside a cited quotation
    std::vector<std::size_t> first;  // of each line, its first entry; then the end
    std::vector<std::size_t> barriers;
};

void counted(QStringView text, const std::vector<bool>& unchecked, const std::vector<Range>& quotes,
             const std::vector<int>& line_starts, Text& t) {
    t.barriers.clear();
    // At most one entry a unit and a barrier a line: written in place, then cut to size.
    const std::size_t room = std::size_t(text.size()) + line_starts.size();
    t.chars.resize(room);
    t.at.resize(room);
    t.quoted.resize(room);
    t.first.assign(line_starts.size() + 1, 0);
    std::size_t n = 0, line = 0, quote = 0;
    std::size_t next_line = line_starts.size() > 1 ? std::size_t(line_starts[1]) : SIZE_MAX;
    bool parted = false;
    counting::for_each_counted(text, [&](char32_t c, qsizetype i) {
        while (std::size_t(i) >= next_line) {
            ++line;
            t.first[line] = n;
            next_line =
                line + 1 < line_starts.size() ? std::size_t(line_starts[line + 1]) : SIZE_MAX;
        }
        if (c == counting::kBreak || unchecked[line]) {
            parted = true;
            return;
        }
        if (parted && n > 0) {
            t.barriers.push_back(n);
            t.chars[n] = counting::kBreak;
            t.at[n] = int(i);
            t.quoted[n] = 0;
            ++n;
        }
        parted = false;
        while (quote < quotes.size() && quotes[quote].end <= i) ++quote;
        t.chars[n] = c;
        t.at[n] = int(i);
        t.quoted[n] = quote < quotes.size() && quotes[quote].begin <= i;
        ++n;
    });
    t.chars.resize(n);
    t.at.resize(n);
    t.quoted.resize(n);
    for (std::size_t l = line + 1; l < t.first.size(); ++l) t.first[l] = n;
}

// A run in counted characters of the text, before quotations part it.
struct Hit {
    std::size_t begin, end;
    int source;
    int pos;  // in the source's chars()
};

// The buffers of a check, kept by each thread that checks: a check runs again after each pause
// in typing, and fresh memory for each one costs more than its work (every page mapped by the
// system, cleared, and given back). They grow to the longest text the thread has checked.
struct Work {
    std::vector<int> from;
    Text text;
    std::vector<std::uint32_t> keys;
    Index::Lookup lookup;
    std::vector<char> state;
};

Work& work() {
    thread_local Work w;
    return w;
}

}  // namespace

std::vector<bool> unchecked_lines(QStringView text) {
    std::vector<bool> out;
    bool references = false;
    for (const QStringView line : text.split(QLatin1Char('\n'))) {
        if (references && ends_reference_list(line)) references = false;
        out.push_back(references);
        if (!references && is_reference_heading(line)) references = true;
    }
    return out;
}

Check check(const Index& index, QStringView original) {
    // As the sources are: Kangxi radicals and full-width forms compare as what they stand for.
    Work& w = work();
    std::vector<int>& from = w.from;
    const QString normalized = sourcetext::normalized(original, &from);
    const QStringView text = normalized;
    Check c;
    std::vector<int> line_starts{0};
    std::vector<Range> quotes;
    {
        int at = 0;
        for (const QStringView line : text.split(QLatin1Char('\n'))) {
            cited_quotations(line, at, quotes);
            at += int(line.size()) + 1;
            line_starts.push_back(at);
        }
        line_starts.pop_back();
    }
    const std::vector<bool> unchecked = unchecked_lines(text);
    c.lines.resize(line_starts.size());
    for (std::size_t l = 0; l < unchecked.size(); ++l) c.lines[l].checked = !unchecked[l];
    counted(text, unchecked, quotes, line_starts, w.text);
    const Text& t = w.text;

    const int k = index.min_run();
    std::vector<Hit> hits;
    std::vector<int> open(index.size(), -1);  // each source's last hit
    if (index.size() > 0 && t.chars.size() >= std::size_t(k)) {
        const std::size_t windows = t.chars.size() - k + 1;
        std::vector<std::uint32_t>& keys = w.keys;
        keys.resize(windows);
        window_keys(t.chars.data(), t.chars.size(), k, index.key_mask(), t.barriers, keys.data());
        for (const Index::Hit& hit :
             index.find_all(keys.data(), windows, t.chars.data(), w.lookup)) {
            const std::size_t j = hit.window;
            int& last = open[std::size_t(hit.source)];
            // A window that meets or overlaps the source's last run extends it.
            if (last >= 0 && hits[std::size_t(last)].end >= j) {
                hits[std::size_t(last)].end = j + k;
                continue;
            }
            last = int(hits.size());
            hits.push_back({j, j + k, hit.source, hit.pos});
        }
    }

    // Quotations part the runs; what stays outside them is the figure's.
    std::vector<char>& state = w.state;  // 1: copied; 2: in a quoted run alone
    state.assign(t.chars.size(), 0);
    std::vector<int> copied(index.size(), 0);
    for (const Hit& h : hits) {
        const SourceIndex& source = index.source(std::size_t(h.source));
        for (std::size_t b = h.begin; b < h.end;) {
            std::size_t e = b + 1;
            while (e < h.end && t.quoted[e] == t.quoted[b]) ++e;
            Run run;
            run.begin = t.at[b];
            run.end = t.at[e - 1] + (t.chars[e - 1] > 0xffff ? 2 : 1);
            run.source = h.source;
            run.offset = source.offset(std::size_t(h.pos) + (b - h.begin));
            run.page = source.page(run.offset);
            run.chars = int(e - b);
            run.quoted = t.quoted[b];
            c.runs.push_back(run);
            for (std::size_t i = b; i < e; ++i) {
                if (!run.quoted) {
                    state[i] = 1;
                } else if (state[i] == 0) {
                    state[i] = 2;
                }
            }
            if (!run.quoted) copied[std::size_t(h.source)] += run.chars;
            b = e;
        }
    }
    // Back to the text as given: a run ends after the whole of the character its last unit
    // came from (㈱ gives three units).
    for (Run& run : c.runs) {
        std::size_t end = std::size_t(run.end);
        while (end < from.size() - 1 && from[end] == from[end - 1]) ++end;
        run.begin = from[std::size_t(run.begin)];
        run.end = from[end];
    }
    std::sort(c.runs.begin(), c.runs.end(), [](const Run& x, const Run& y) {
        return x.begin != y.begin ? x.begin < y.begin : x.source < y.source;
    });
    for (std::size_t l = 0; l < c.lines.size(); ++l) {
        Figure& line = c.lines[l];
        for (std::size_t i = t.first[l]; i < t.first[l + 1]; ++i) {
            line.counted += t.chars[i] != counting::kBreak;
            line.copied += state[i] == 1;
            line.quoted += state[i] == 2;
        }
    }
    for (const Figure& line : c.lines) {
        c.whole.counted += line.counted;
        c.whole.copied += line.copied;
        c.whole.quoted += line.quoted;
    }
    for (std::size_t s = 0; s < index.size(); ++s) c.sources.push_back({int(s), copied[s]});
    std::stable_sort(c.sources.begin(), c.sources.end(),
                     [](const Share& x, const Share& y) { return x.copied > y.copied; });
    return c;
}

std::vector<similarity::Run> marks(const Check& check) {
    std::vector<similarity::Run> out;
    for (const Run& run : check.runs) {
        if (run.quoted) continue;
        if (!out.empty() && run.begin <= out.back().end) {
            out.back().end = std::max(out.back().end, run.end);
        } else {
            out.push_back({run.begin, run.end});
        }
    }
    return out;
}

int left_unflagged(QStringView text, const std::vector<bool>& unflagged,
                   const std::vector<bool>& others, bool keep_structure) {
    int left = 0;
    std::size_t i = 0;
    for (const QStringView line : text.split(QLatin1Char('\n'))) {
        const bool other =
            (i < others.size() && others[i]) || (keep_structure && structure::is_structure(line));
        left += i < unflagged.size() && unflagged[i] && !other;
        ++i;
    }
    return left;
}

std::vector<bool> unflagged_lines(const Check& check) {
    std::vector<bool> out;
    for (const Figure& line : check.lines) out.push_back(line.copied == 0);
    return out;
}

}  // namespace sources
