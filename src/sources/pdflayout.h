#pragma once

#include <QRectF>
#include <QString>
#include <QStringView>
#include <vector>

// A page's words in reading order, without Poppler: the PDF module hands its text boxes here,
// and the tests their own. Coordinates in points, y downwards.
namespace pdflayout {

struct Word {
    QRectF box;
    QString text;
    bool space_after = false;
};

// The page's text, one paragraph a line. Columns are found from the words' x positions: a
// band of the page that words do not cross, between two sides that both hold words, is a
// gutter; the lines that cross it (a title, an abstract across the page) are read as they
// come, and between them each column is read top to bottom, left column first. A line break is
// dropped when the line reaches its column's right edge (the paragraph goes on: for a Latin
// next line, when its first word would not have fitted), unless the line ends a sentence and
// the next line is indented or set apart by more space than lines usually are; where either
// side of a dropped break is
// Chinese (Han or Chinese punctuation) the lines meet directly, else with one blank, and a
// hyphen that ends a line before a lower-case letter is dropped.
QString page_text(std::vector<Word> words);

// Han characters, and the punctuation and symbols written with them (full-width forms, 。，、
// “” and the like): where no blank goes between two characters.
bool chinese(char32_t c);

}  // namespace pdflayout
