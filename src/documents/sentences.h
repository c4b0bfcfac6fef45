#pragma once

#include <QStringList>
#include <QStringView>
#include <utility>
#include <vector>

// Sentences of a paragraph's text and the alignment of an old paragraph's with a new one's, so
// that a revision covers only the sentences that changed (pure).
namespace sentences {

// [begin, end) of each sentence, covering text whole and in order. A sentence ends after 。！？
// ；!?; …… or a full stop (. or ．) that ends the text or stands before a blank, with the closing
// quotes, brackets and blanks after it.
std::vector<std::pair<int, int>> split(QStringView text);

// The sentences' texts.
QStringList pieces(QStringView text);

// A run of sentences: the same on both sides, or old ones replaced by new ones (either side
// may be empty). Indices into the two lists, [first, last).
struct Step {
    int old_first = 0, old_last = 0;
    int new_first = 0, new_last = 0;
    bool same = false;
};

// The steps from old to now, in order, keeping the longest common run of equal sentences; a
// replaced run with as many sentences on each side is split into one step per sentence.
std::vector<Step> align(const QStringList& old, const QStringList& now);

}  // namespace sentences
