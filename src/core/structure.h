#pragma once

#include <QStringView>
#include <vector>

// Lines that a rewrite leaves as they are: headings, captions and rows of table cells, known by
// their form alone. Rewording them gains nothing, and a service easily breaks their numbers.
namespace structure {

// Whether line, judged without its outer whitespace, is one of them:
// - a row of table cells: a tab inside it;
// - else at most 40 code points, with none of 。！？!? and no final . or ．, that starts with
//   - a section number of one to three parts of one or two digits ("3", "3.2", "3.2.1") and a
//     blank (a space or U+3000);
//   - 第, Chinese or Arabic numerals and 章 or 节 ("第三章", "第3节"), then a blank, a colon
//     (: or ：) or the end;
//   - 图 or 表, blanks or none, and a number of one to three parts ("图 3-1", "图3.1", "表2"),
//     then a blank, a colon or the end.
// Digits are 0-9 and ０-９; the parts of a number are joined by . or ．, a figure's number also
// by - or －.
bool is_structure(QStringView line);

// For each line of text (split at '\n'): whether it is one. Empty when none is.
std::vector<bool> lines(QStringView text);

}  // namespace structure
