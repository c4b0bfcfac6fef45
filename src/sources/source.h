#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// One source the text is checked against: a PDF paper, a .docx, or a text file, as read.
struct Source {
    // Kept by number in the history's list: never renumbered.
    enum class State { Read = 0, NoTextLayer = 1, Encrypted = 2, Unreadable = 3 };

    QString path;  // absolute path of the file
    QString name;  // the file name, as the list and the report show it
    State state = State::Unreadable;
    // NFKC (sourcetext::normalized); one paragraph a line ('\n'), so that a run, which stays
    // within a line, never spans two paragraphs. Empty unless Read.
    QString text;
    // UTF-16 offset in text where each page begins (page_starts[0] == 0); the page of an offset
    // is 1 + the index of the last start at or before it. Empty for text files (page 0).
    std::vector<int> page_starts;
    int pages = 0;      // 0 for text files
    QString error;      // one line naming the file, when state is not Read
    QByteArray sha256;  // of the file's bytes (32 bytes, raw)
};

namespace sources {

// 1-based page of a UTF-16 offset in source.text; 0 for a source without pages.
int page_of(const Source& source, int offset);

// The list's words for a state: 读取成功 / 无文字层 / 已加密 / 无法读取.
QString state_name(Source::State state);

// A state as the history keeps it; an unknown number is Unreadable.
Source::State state_from(int number);

}  // namespace sources
