#pragma once

#include <QString>
#include <QStringList>
#include <atomic>

#include "source.h"

namespace history {
class Store;
}

// One source file read into a Source: a PDF through the PDF module, a text file as UTF-8, a
// .docx through the document reader. The text is kept in the history by the file's SHA-256,
// so that a file is read once and again only when its bytes change.
namespace sources {

struct Limits {
    int max_pages = 2000;
    qint64 max_bytes = qint64(200) * 1024 * 1024;
};

enum class Kind { Pdf, Docx, Text, Other };

// From the file name's extension (.pdf, .docx, .txt, .md; any case).
Kind kind_of(const QString& path);

// The files the paths name: a file as it is (absolute), a folder as the files of the kinds
// above directly in it (not in its subfolders), by name. A path that is neither is kept, so
// that reading it gives its line.
QStringList expand(const QStringList& paths);

// Reads the file at path. store may be null, or one without a file: then nothing is cached.
// cancel is checked between pages; *cancelled is set when it ended the reading (the source
// is then Unreadable and is not cached).
Source read(const QString& path, const Limits& limits = {}, history::Store* store = nullptr,
            const std::atomic<bool>* cancel = nullptr, bool* cancelled = nullptr);

namespace testing {
// How many files have been read and extracted in this process (a cached text not counted).
int extractions();
}  // namespace testing

}  // namespace sources
