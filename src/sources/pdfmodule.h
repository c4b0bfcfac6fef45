#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <atomic>

// What the PDF module (libsorvanepdf.so, the one file that speaks Poppler) and the program
// share. Poppler and what it brings would add to every start, so the module is opened at the
// first PDF. Both sides are built from this header in one build; kVersion tells a module left
// from another build.
namespace pdfmodule {

constexpr int kVersion = 1;

enum class Outcome { Ok, Encrypted, Damaged, NoPages, TooManyPages, Cancelled };

struct Text {
    Outcome outcome = Outcome::Damaged;
    int pages = 0;
    QStringList texts;  // one for each page: its paragraphs, one a line
};

// sorvane_pdf_version(): kVersion of the module's build.
using VersionFunction = int (*)();
// sorvane_pdf_text(data, max_pages, cancel, out): the text of every page, column by column.
// A document of more than max_pages pages is not read (TooManyPages, pages set). cancel is
// checked between pages and while a page is read.
using TextFunction = void (*)(const QByteArray& data, int max_pages,
                              const std::atomic<bool>* cancel, Text* out);
// sorvane_pdf_render(data, page, dpi, max_pixels, out, error): the page (0-based) as an image
// at dpi, or at a lower one that keeps it within max_pixels. False, with error set, when it
// cannot be.
using RenderFunction = bool (*)(const QByteArray& data, int page, double dpi, qint64 max_pixels,
                                QImage* out, QString* error);

}  // namespace pdfmodule
