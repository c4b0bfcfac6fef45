#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <atomic>
#include <optional>

#include "pdfmodule.h"

// The program's side of the PDF module: opened at the first PDF, from beside the executable
// (the build folder) or from the installed library folder, and kept for the rest of the run.
// A module that is missing or from another build is an error line, never a crash.
namespace pdf {

// The text of each page of the PDF in data (see pdfmodule::TextFunction). No value, and
// error set, when the module cannot be opened.
std::optional<pdfmodule::Text> text(const QByteArray& data, int max_pages,
                                    const std::atomic<bool>* cancel, QString* error);

// Page index (0-based) drawn at dpi, within max_pixels; no value, and error set, when it
// cannot be.
std::optional<QImage> render(const QByteArray& data, int index, double dpi, qint64 max_pixels,
                             QString* error);

namespace testing {
// The module's file, in place of the places it is looked for; the tests name the one just
// built.
void use_module(const QString& path);
}  // namespace testing

}  // namespace pdf
