#pragma once

#include <QString>
#include <QStringView>
#include <vector>

// How much of a rewrite's result still stands word for word in its source.
//
// Only letters (Han characters included) and numbers are counted; every other character
// (whitespace, punctuation, control characters, symbols, marks) is skipped in both texts, and
// a stretch continues across it, but never across a line break (\n, \r, \v, \f, U+0085,
// U+2028, U+2029) of either text: as a checker counts within a paragraph. A character outside
// the BMP is one character. A counted character of the result is copied when it lies inside a
// stretch of at least min_run consecutive counted characters of the result that also stands as
// consecutive counted characters in the source. A run is a maximal group of consecutive copied
// characters within a line. So the figure of a result is the sum of its lines' figures, each
// line compared with the whole source.
namespace similarity {

// Part of the result, as UTF-16 indices [begin, end): from the first copied character of a
// run to the end of its last, skipped characters between them included.
struct Run {
    int begin = 0;
    int end = 0;
    // Where the run's first copied character stands in the source, as a UTF-16 index: the
    // start of the source's stretch that the run's first window of min_run matched.
    int source_begin = 0;
};

struct Comparison {
    int counted = 0;  // counted characters of the result
    int copied = 0;   // those of them inside a run
    std::vector<Run> runs;
};

// Its time grows linearly with the lengths of both texts. A min_run below 1 is taken as 1.
Comparison compare(QStringView source, QStringView result, int min_run);

struct Count {
    int counted = 0;
    int copied = 0;
};

// Of each line of result (a '\n' ends one), given c = compare(source, result, min_run): what
// compare(source, line, min_run) would count. Linear in the length of result.
std::vector<Count> per_line(QStringView result, const Comparison& c);

// Copied characters as a percentage of the counted ones, in tenths, rounded to the nearest
// tenth with halves up (1/3 gives 333, 1/16 gives 63); 0 when nothing is counted.
int percent_tenths(int copied, int counted);

// "与原文连续相同（≥13 字）：N 处，共 M 字，占 P%", with the figures of c and min_run.
QString figure(const Comparison& c, int min_run);

// The counted characters of text, as the figure counts them.
int count(QStringView text);

}  // namespace similarity
