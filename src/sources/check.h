#pragma once

#include <QStringView>
#include <vector>

#include "index.h"
#include "similarity.h"

// The check of a text against the sources: every run of at least min_run counted characters
// (as the copied-run figure counts them, never across a line break of either text) that stands
// in the text and in a source. Checkers leave the reference list out, and count a quotation
// with its citation mark apart: so does this.
namespace sources {

struct Run {
    int begin = 0, end = 0;  // UTF-16 in the checked text, as similarity::Run
    int source = 0;          // its index in the Index
    int offset = 0;          // UTF-16 offset in the source's text where it stands
    int page = 0;            // 1-based; 0 for a source without pages
    int chars = 0;           // counted characters
    // Inside “…” or 「…」 followed by a citation mark: 引用, outside the figure.
    bool quoted = false;
};

// Counted characters of a line (or of the whole), those in a run of a source, and those in a
// quoted run alone. A line of the reference list is not checked and counts nothing.
struct Figure {
    int counted = 0;
    int copied = 0;
    int quoted = 0;
    bool checked = true;
};

struct Share {
    int source = 0;
    int copied = 0;  // counted characters of the text in its runs, quotations aside
};

struct Check {
    Figure whole;
    std::vector<Run> runs;       // by begin, then by source
    std::vector<Figure> lines;   // one for each line of the text ('\n' ends one)
    std::vector<Share> sources;  // every source of the index, largest first
};

// The text is compared in NFKC, as the sources are (sourcetext::normalized); the runs' ranges
// are those of the text as given. Linear in the length of the text and in the hits it finds.
Check check(const Index& index, QStringView text);

// For each line of text: whether the check leaves it out. Those after a heading line 参考文献
// or References (any case, numbered or not, spaced or not, a colon after it or none) until a
// heading 致谢, 附录, 后记, Acknowledgements or Appendix, if one follows.
std::vector<bool> unchecked_lines(QStringView text);

// The runs to mark: those outside quotations, joined where they meet, in order and apart.
std::vector<similarity::Run> marks(const Check& check);

// For each line: whether no run of a source (quotations aside) stands in it.
std::vector<bool> unflagged_lines(const Check& check);

// Of the unflagged lines of text, those that a rewrite leaves for that alone: neither a
// structure line (when keep_structure) nor one of others (a document's kept paragraphs). The
// round trip counts every line it leaves with the structure lines; this is its share of them.
int left_unflagged(QStringView text, const std::vector<bool>& unflagged,
                   const std::vector<bool>& others, bool keep_structure);

}  // namespace sources
