#include "pdf.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <mutex>

// Set by the build from the install layout; the default is the usual bin/ beside lib/.
#ifndef SORVANE_LIB_FROM_BIN
#define SORVANE_LIB_FROM_BIN "../lib/sorvane"
#endif

namespace pdf {
namespace {

const char kFile[] = "libsorvanepdf.so";

struct Module {
    pdfmodule::TextFunction text = nullptr;
    pdfmodule::RenderFunction render = nullptr;
};

std::mutex& mutex() {
    static std::mutex m;
    return m;
}

QString& chosen_file() {
    static QString file;
    return file;
}

QStringList candidates() {
    if (!chosen_file().isEmpty()) return {chosen_file()};
    const QString bin = QCoreApplication::applicationDirPath();
    return {
        bin + QLatin1Char('/') + QLatin1String(kFile),
        QDir::cleanPath(bin + QStringLiteral("/" SORVANE_LIB_FROM_BIN "/") + QLatin1String(kFile))};
}

// The module, opened once; null, with why in error, when it cannot be. A failure is not kept:
// a module installed while the program runs serves the next PDF.
const Module* module(QString* error) {
    static Module loaded;
    static bool ready = false;
    std::lock_guard<std::mutex> lock(mutex());
    if (ready) return &loaded;
    QString why;
    for (const QString& file : candidates()) {
        if (!QFileInfo(file).isFile()) continue;
        // Destroying a QLibrary does not unload it: the module stays for the whole run.
        QLibrary library(file);
        if (!library.load()) {
            why = library.errorString();
            continue;
        }
        const auto version =
            reinterpret_cast<pdfmodule::VersionFunction>(library.resolve("sorvane_pdf_version"));
        Module m;
        m.text = reinterpret_cast<pdfmodule::TextFunction>(library.resolve("sorvane_pdf_text"));
        m.render =
            reinterpret_cast<pdfmodule::RenderFunction>(library.resolve("sorvane_pdf_render"));
        if (!version || !m.text || !m.render || version() != pdfmodule::kVersion) {
            why = QStringLiteral("%1 is from another build").arg(file);
            continue;
        }
        // Poppler makes its global state at the first document; made here, under the lock, it
        // is never made by two threads at once.
        pdfmodule::Text none;
        m.text(QByteArray(), 1, nullptr, &none);
        loaded = m;
        ready = true;
        return &loaded;
    }
    *error = QStringLiteral("PDF 模块缺失（%1）")
                 .arg(why.isEmpty() ? candidates().join(QStringLiteral("、")) : why);
    return nullptr;
}

}  // namespace

std::optional<pdfmodule::Text> text(const QByteArray& data, int max_pages,
                                    const std::atomic<bool>* cancel, QString* error) {
    const Module* m = module(error);
    if (!m) return std::nullopt;
    pdfmodule::Text out;
    m->text(data, max_pages, cancel, &out);
    return out;
}

std::optional<QImage> render(const QByteArray& data, int index, double dpi, qint64 max_pixels,
                             QString* error) {
    const Module* m = module(error);
    if (!m) return std::nullopt;
    QImage image;
    if (!m->render(data, index, dpi, max_pixels, &image, error)) return std::nullopt;
    return image;
}

namespace testing {
void use_module(const QString& path) {
    std::lock_guard<std::mutex> lock(mutex());
    chosen_file() = path;
}
}  // namespace testing

}  // namespace pdf
