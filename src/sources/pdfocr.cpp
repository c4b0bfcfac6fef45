/*
 * Makes a text source out of a PDF's page images. read() first supplies the path, hash, page count
 * and state; the bytes are then loaded again, checked against that hash, drawn and recognised page
 * by page. Text and page starts collect in locals and reach the source only at the end, so an
 * early return leaves it as read() made it. The finished text is stored under the same hash, where
 * a later read() finds it.
 */
#include "pdfocr.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "history.h"
#include "pdf.h"
#include "sourcetext.h"

namespace sources {

Recognised recognise_pdf(const QString& path, const localocr::Config& config, history::Store* store,
                         const std::atomic<bool>* cancel, const PageProgress& progress,
                         const Limits& limits) {
    Recognised out;
    Source& s = out.source;
    s = read(path, limits, store, cancel, &out.cancelled);
    const auto fail = [&](const QString& why) {
        out.error = QStringLiteral("%1：%2").arg(QDir::toNativeSeparators(s.path), why);
        return out;
    };
    if (out.cancelled) return out;
    if (s.state == Source::State::Encrypted || s.state == Source::State::Unreadable) {
        out.error = s.error;
        return out;
    }
    if (kind_of(path) != Kind::Pdf) return fail(QStringLiteral("不是 PDF"));
    QFile file(s.path);
    if (!file.open(QIODevice::ReadOnly)) return fail(QStringLiteral("无法打开"));
    const QByteArray bytes = file.read(limits.max_bytes + 1);
    file.close();
    // The page count and the cache key belong to the bytes read() hashed; text from other bytes
    // would be stored under the wrong key.
    if (QCryptographicHash::hash(bytes, QCryptographicHash::Sha256) != s.sha256) {
        return fail(QStringLiteral("读取时文件有变动，请重试"));
    }
    // The pages go to Tesseract as files, in a folder of the user's alone that goes with them.
    QTemporaryDir dir;
    if (!dir.isValid()) return fail(QStringLiteral("无法建立临时文件夹"));
    QString text;
    std::vector<int> starts;
    bool any = false;
    for (int page = 0; page < s.pages; ++page) {
        if (cancel && cancel->load()) {
            out.cancelled = true;
            return out;
        }
        if (progress) progress(page + 1, s.pages);
        QString error;
        const std::optional<QImage> image =
            pdf::render(bytes, page, kRecognitionDpi, localocr::max_pixels, &error);
        if (!image) return fail(error);
        const QString file_name = dir.filePath(QStringLiteral("page-%1.png").arg(page + 1));
        if (!image->convertToFormat(QImage::Format_Grayscale8).save(file_name, "PNG")) {
            return fail(QStringLiteral("无法写入第 %1 页的图像").arg(page + 1));
        }
        const localocr::Result result = localocr::recognise(config, file_name, cancel);
        QFile::remove(file_name);
        // Checked before the result is used, so that a cancel during recognition ends as cancelled
        // and not as an error or a page without text.
        if (cancel && cancel->load()) {
            out.cancelled = true;
            return out;
        }
        if (result.missing_engine) return fail(result.error);
        if (!text.isEmpty()) text += QLatin1Char('\n');
        // A page without text gets a start too, which keeps the list in step with the page
        // numbers: pages "ab", "" and "c" give "ab\n\nc" with starts 0, 3 and 4.
        starts.push_back(text.size());
        if (result.text && !result.text->trimmed().isEmpty()) {
            text += sourcetext::normalized(*result.text);
            any = true;
        }
    }
    if (!any) return fail(QStringLiteral("离线识别未得到文字"));
    s.text = text;
    s.page_starts = starts;
    s.state = Source::State::Read;
    s.error.clear();
    if (store) store->keep_source_text(s.sha256, {int(s.state), s.pages, s.text, s.page_starts});
    return out;
}

}  // namespace sources
