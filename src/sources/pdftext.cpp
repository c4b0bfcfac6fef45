// The PDF module: the one file that speaks Poppler. The program opens it at the first PDF
// (src/sources/pdf.cpp); see pdfmodule.h for what each function promises.
#include <poppler-qt5.h>

#include <QVariant>
#include <cmath>
#include <memory>
#include <mutex>

#include "pdflayout.h"
#include "pdfmodule.h"

#define SORVANE_PDF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

bool cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

bool should_abort(const QVariant& closure) {
    return cancelled(reinterpret_cast<const std::atomic<bool>*>(closure.value<quintptr>()));
}

// Poppler's complaints about a damaged file would go to standard error; what the user needs
// is the one line the program writes for the file.
void quiet(const QString&, const QVariant&) {}

std::unique_ptr<Poppler::Document> open(const QByteArray& data) {
    // Once: PDFs are read on more than one thread, and the function is Poppler's global.
    static std::once_flag quieted;
    std::call_once(quieted, [] { Poppler::setDebugErrorFunction(quiet, QVariant()); });
    return std::unique_ptr<Poppler::Document>(Poppler::Document::loadFromData(data));
}

}  // namespace

SORVANE_PDF_EXPORT int sorvane_pdf_version() {
    return pdfmodule::kVersion;
}

SORVANE_PDF_EXPORT void sorvane_pdf_text(const QByteArray& data, int max_pages,
                                         const std::atomic<bool>* cancel, pdfmodule::Text* out) {
    using pdfmodule::Outcome;
    *out = pdfmodule::Text();
    const auto doc = open(data);
    if (!doc) {
        out->outcome = Outcome::Damaged;
        return;
    }
    if (doc->isLocked()) {
        out->outcome = Outcome::Encrypted;
        return;
    }
    out->pages = doc->numPages();
    if (out->pages <= 0) {
        out->pages = 0;
        out->outcome = Outcome::NoPages;
        return;
    }
    if (out->pages > max_pages) {
        out->outcome = Outcome::TooManyPages;
        return;
    }
    const QVariant closure = QVariant::fromValue(reinterpret_cast<quintptr>(cancel));
    for (int i = 0; i < out->pages; ++i) {
        if (cancelled(cancel)) {
            out->outcome = Outcome::Cancelled;
            out->texts.clear();
            return;
        }
        const std::unique_ptr<Poppler::Page> page(doc->page(i));
        std::vector<pdflayout::Word> words;
        if (page) {
            const QList<Poppler::TextBox*> boxes =
                page->textList(Poppler::Page::Rotate0, should_abort, closure);
            words.reserve(size_t(boxes.size()));
            for (Poppler::TextBox* box : boxes) {
                words.push_back({box->boundingBox(), box->text(), box->hasSpaceAfter()});
            }
            qDeleteAll(boxes);
        }
        out->texts.append(pdflayout::page_text(std::move(words)));
    }
    if (cancelled(cancel)) {
        out->outcome = Outcome::Cancelled;
        out->texts.clear();
        return;
    }
    out->outcome = Outcome::Ok;
}

SORVANE_PDF_EXPORT bool sorvane_pdf_render(const QByteArray& data, int index, double dpi,
                                           qint64 max_pixels, QImage* out, QString* error) {
    const auto doc = open(data);
    if (!doc || doc->isLocked()) {
        *error = QStringLiteral("cannot open the PDF");
        return false;
    }
    if (index < 0 || index >= doc->numPages()) {
        *error = QStringLiteral("no page %1").arg(index + 1);
        return false;
    }
    const std::unique_ptr<Poppler::Page> page(doc->page(index));
    if (!page) {
        *error = QStringLiteral("cannot read page %1").arg(index + 1);
        return false;
    }
    const QSizeF points = page->pageSizeF();
    if (!(points.width() > 0 && points.height() > 0)) {
        *error = QStringLiteral("page %1 has no size").arg(index + 1);
        return false;
    }
    // A page drawn larger than recognition takes is drawn at a lower resolution; Poppler
    // rounds the sides up.
    const auto pixels = [&](double at) {
        return std::ceil(points.width() / 72 * at) * std::ceil(points.height() / 72 * at);
    };
    if (pixels(dpi) > double(max_pixels)) {
        dpi *= std::sqrt(double(max_pixels) / pixels(dpi));
        while (dpi > 1 && pixels(dpi) > double(max_pixels)) dpi *= 0.99;
    }
    // A page of absurd proportions stays too large even drawn at 1 dpi: refused, not allocated.
    if (pixels(dpi) > double(max_pixels)) {
        *error = QStringLiteral("page %1 is too large to draw").arg(index + 1);
        return false;
    }
    doc->setRenderHint(Poppler::Document::Antialiasing);
    doc->setRenderHint(Poppler::Document::TextAntialiasing);
    *out = page->renderToImage(dpi, dpi);
    if (out->isNull()) {
        *error = QStringLiteral("cannot draw page %1").arg(index + 1);
        return false;
    }
    return true;
}
