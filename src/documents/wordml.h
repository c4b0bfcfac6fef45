#pragma once

#include <QStringList>
#include <QStringRef>

// Names of WordprocessingML that the reader and the checker both go by.
namespace wordml {

// The elements of a tracked change that carry a w:id of their own (the ends of move ranges
// share their start's).
inline bool has_revision_id(QStringRef name) {
    static const QStringList names{"ins",
                                   "del",
                                   "moveFrom",
                                   "moveTo",
                                   "rPrChange",
                                   "pPrChange",
                                   "sectPrChange",
                                   "tblPrChange",
                                   "tcPrChange",
                                   "trPrChange",
                                   "tblGridChange",
                                   "tblPrExChange",
                                   "numberingChange",
                                   "cellIns",
                                   "cellDel",
                                   "cellMerge",
                                   "moveFromRangeStart",
                                   "moveToRangeStart",
                                   "customXmlInsRangeStart",
                                   "customXmlDelRangeStart",
                                   "customXmlMoveFromRangeStart",
                                   "customXmlMoveToRangeStart"};
    return names.contains(name.toString());
}

}  // namespace wordml
