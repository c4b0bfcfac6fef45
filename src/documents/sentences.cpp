/*
 * Cuts a paragraph into sentences and matches an old list of sentences against a new one. split()
 * finds the boundaries as index pairs, and pieces() turns them into strings, the form align()
 * compares. align() fills a table of longest common runs from the end, then walks it from the
 * start, gathering unequal sentences into one pending step that is written out at the next match
 * or at the end.
 */
#include "sentences.h"

#include <algorithm>

namespace sentences {
namespace {

bool ender(QChar c) {
    return QStringView(u"。！？；!?;…").contains(c);
}

bool stop(QChar c) {
    return c == QLatin1Char('.') || c == u'．';
}

bool closer(QChar c) {
    return QStringView(u"”’」』）)]》〉】\"'").contains(c);
}

bool blank(QChar c) {
    return c.isSpace();
}

// The longest a table of common runs may grow before the two sides are taken as one change.
constexpr qint64 kMostCells = 4'000'000;

}  // namespace

std::vector<std::pair<int, int>> split(QStringView text) {
    std::vector<std::pair<int, int>> out;
    const int n = int(text.size());
    int begin = 0;
    for (int i = 0; i < n; ++i) {
        const QChar c = text[i];
        // A full stop counts only at the end of the text or before a blank or closer, so "3.5 m"
        // stays whole: its stop is followed by a 5.
        const bool ends =
            ender(c) || (stop(c) && (i + 1 == n || blank(text[i + 1]) || closer(text[i + 1])));
        if (!ends) continue;
        // Further enders and stops join the same sentence, so "?!" does not leave "!" as a
        // sentence of its own.
        int j = i + 1;
        while (j < n && (ender(text[j]) || stop(text[j]))) ++j;
        while (j < n && closer(text[j])) ++j;
        while (j < n && blank(text[j])) ++j;
        out.emplace_back(begin, j);
        begin = j;
        i = j - 1;
    }
    if (begin < n) out.emplace_back(begin, n);
    return out;
}

QStringList pieces(QStringView text) {
    QStringList out;
    for (const auto& [b, e] : split(text)) out << text.mid(b, e - b).toString();
    return out;
}

std::vector<Step> align(const QStringList& old, const QStringList& now) {
    const int n = int(old.size()), m = int(now.size());
    std::vector<Step> out;
    // The product is taken in 64 bits so the check cannot overflow; 1999 sentences on each side
    // make exactly 4,000,000 cells and still pass.
    if (qint64(n + 1) * (m + 1) > kMostCells) {
        out.push_back(Step{0, n, 0, m, old == now});
        return out;
    }
    // lcs[i][j]: the longest common run of old[i..] and now[j..].
    std::vector<int> lcs(size_t((n + 1) * (m + 1)), 0);
    const auto at = [m](int i, int j) { return size_t(i * (m + 1) + j); };
    for (int i = n - 1; i >= 0; --i) {
        for (int j = m - 1; j >= 0; --j) {
            lcs[at(i, j)] = old[i] == now[j] ? lcs[at(i + 1, j + 1)] + 1
                                             : std::max(lcs[at(i + 1, j)], lcs[at(i, j + 1)]);
        }
    }
    int i = 0, j = 0;
    Step changed{0, 0, 0, 0, false};
    const auto flush = [&] {
        if (changed.old_first == changed.old_last && changed.new_first == changed.new_last) return;
        const int olds = changed.old_last - changed.old_first;
        // Equal counts are paired by position: two old and two new give two steps, while two old
        // and three new stay one.
        if (olds == changed.new_last - changed.new_first) {
            for (int k = 0; k < olds; ++k) {
                out.push_back(Step{changed.old_first + k, changed.old_first + k + 1,
                                   changed.new_first + k, changed.new_first + k + 1, false});
            }
        } else {
            out.push_back(changed);
        }
    };
    while (i < n || j < m) {
        if (i < n && j < m && old[i] == now[j]) {
            flush();
            if (!out.empty() && out.back().same) {
                ++out.back().old_last;
                ++out.back().new_last;
            } else {
                out.push_back(Step{i, i + 1, j, j + 1, true});
            }
            ++i;
            ++j;
            changed = Step{i, i, j, j, false};
            continue;
        }
        // A tie passes the old sentence first. With old A,B,C and now A,X,C both cells hold 1
        // after A, so B is passed, then X, and the match on C flushes one step from B to X.
        if (j == m || (i < n && lcs[at(i + 1, j)] >= lcs[at(i, j + 1)])) {
            ++i;
        } else {
            ++j;
        }
        changed.old_last = i;
        changed.new_last = j;
    }
    flush();
    return out;
}

}  // namespace sentences
