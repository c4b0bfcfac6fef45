#pragma once

#include <QString>
#include <atomic>
#include <functional>

#include "localocr.h"
#include "reader.h"
#include "source.h"

namespace history {
class Store;
}

// A PDF without a text layer (scanned pages) read by recognising its pages on this machine:
// each page drawn at 300 dpi by the PDF module and read by Tesseract (localocr).
namespace sources {

constexpr double kRecognitionDpi = 300;

struct Recognised {
    Source source;  // Read with the pages' text, or as it was when nothing was recognised
    QString error;  // one line naming the file when nothing was recognised
    bool cancelled = false;
};

// page of pages is being recognised (1-based).
using PageProgress = std::function<void(int page, int pages)>;

// Recognises every page of the PDF at path; the text, one paragraph a line and NFKC as a read
// source's, replaces the cached one in store (may be null). cancel is checked between pages
// and inside the recognition of each.
Recognised recognise_pdf(const QString& path, const localocr::Config& config,
                         history::Store* store = nullptr, const std::atomic<bool>* cancel = nullptr,
                         const PageProgress& progress = nullptr, const Limits& limits = {});

}  // namespace sources
