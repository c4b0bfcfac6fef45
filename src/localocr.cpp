#include "localocr.h"

#include <tesseract/capi.h>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QLibrary>
#include <QPainter>
#include <QStringList>
#include <map>
#include <memory>
#include <mutex>

#include "diag.h"
#include "ocrapi.h"

namespace localocr {
namespace {

// Tesseract and the libraries it brings (leptonica, OpenMP, image codecs) would add to every
// start; most starts recognise nothing. So it is opened at the first recognition, as libcurl is.
struct Tess {
    decltype(&TessBaseAPICreate) create = nullptr;
    decltype(&TessBaseAPIDelete) destroy = nullptr;
    decltype(&TessBaseAPISetVariable) set_variable = nullptr;
    decltype(&TessBaseAPIInit3) init = nullptr;
    decltype(&TessBaseAPISetPageSegMode) set_page_seg_mode = nullptr;
    decltype(&TessBaseAPISetImage) set_image = nullptr;
    decltype(&TessBaseAPISetSourceResolution) set_source_resolution = nullptr;
    decltype(&TessBaseAPIRecognize) recognize = nullptr;
    decltype(&TessBaseAPIGetUTF8Text) get_utf8_text = nullptr;
    decltype(&TessBaseAPIGetLoadedLanguagesAsVector) loaded_languages = nullptr;
    decltype(&TessDeleteText) delete_text = nullptr;
    decltype(&TessDeleteTextArray) delete_text_array = nullptr;
    decltype(&TessMonitorCreate) monitor_create = nullptr;
    decltype(&TessMonitorDelete) monitor_delete = nullptr;
    decltype(&TessMonitorSetCancelFunc) monitor_set_cancel_func = nullptr;
    decltype(&TessMonitorSetCancelThis) monitor_set_cancel_this = nullptr;
};

template <typename Function>
bool resolve(QLibrary& library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(library.resolve(name));
    return *function != nullptr;
}

// The library by name, loaded once; null, with why in error, when it cannot be. A failure is
// not kept: packages installed while the program runs serve the next recognition.
const Tess* tess(const QString& name, QString* error) {
    static std::mutex mutex;
    static std::map<QString, Tess> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = loaded.find(name);
    if (found != loaded.end()) return &found->second;
    // Destroying a QLibrary does not unload it: the library stays for the whole run.
    QLibrary library;
    if (name.isEmpty()) {
        library.setFileNameAndVersion(QStringLiteral("tesseract"), 5);
    } else {
        library.setFileName(name);
    }
    if (!library.load()) {
        *error = QStringLiteral("no Tesseract library (%1)").arg(library.errorString());
        return nullptr;
    }
    Tess t;
    const bool complete =
        resolve(library, "TessBaseAPICreate", &t.create) &&
        resolve(library, "TessBaseAPIDelete", &t.destroy) &&
        resolve(library, "TessBaseAPISetVariable", &t.set_variable) &&
        resolve(library, "TessBaseAPIInit3", &t.init) &&
        resolve(library, "TessBaseAPISetPageSegMode", &t.set_page_seg_mode) &&
        resolve(library, "TessBaseAPISetImage", &t.set_image) &&
        resolve(library, "TessBaseAPISetSourceResolution", &t.set_source_resolution) &&
        resolve(library, "TessBaseAPIRecognize", &t.recognize) &&
        resolve(library, "TessBaseAPIGetUTF8Text", &t.get_utf8_text) &&
        resolve(library, "TessBaseAPIGetLoadedLanguagesAsVector", &t.loaded_languages) &&
        resolve(library, "TessDeleteText", &t.delete_text) &&
        resolve(library, "TessDeleteTextArray", &t.delete_text_array) &&
        resolve(library, "TessMonitorCreate", &t.monitor_create) &&
        resolve(library, "TessMonitorDelete", &t.monitor_delete) &&
        resolve(library, "TessMonitorSetCancelFunc", &t.monitor_set_cancel_func) &&
        resolve(library, "TessMonitorSetCancelThis", &t.monitor_set_cancel_this);
    if (!complete) {
        *error = QStringLiteral("the Tesseract library %1 lacks a function of its C API")
                     .arg(library.fileName());
        return nullptr;
    }
    return &loaded.emplace(name, t).first->second;
}

// The packages that make the engine whole on Debian, in the one line a missing engine gives.
QString missing_line(const QString& why) {
    return QStringLiteral(
               "offline text recognition is not installed (%1): install the Debian packages "
               "libtesseract5 tesseract-ocr-chi-sim tesseract-ocr-eng")
        .arg(why);
}

// Han characters, and the punctuation of Chinese text (CJK symbols, full-width forms).
bool is_wide(char32_t c) {
    if (QChar::script(c) == QChar::Script_Han) return true;
    const bool cjk_punct = (c >= 0x3000 && c <= 0x303f) || (c >= 0xff01 && c <= 0xff65);
    return cjk_punct && (QChar::isPunct(c) || QChar::isSymbol(c) || QChar::isSpace(c));
}

char32_t code_point_before(QStringView s, int i) {
    if (i <= 0) return 0;
    if (i >= 2 && QChar::isLowSurrogate(s[i - 1].unicode()) &&
        QChar::isHighSurrogate(s[i - 2].unicode())) {
        return QChar::surrogateToUcs4(s[i - 2], s[i - 1]);
    }
    return s[i - 1].unicode();
}

char32_t code_point_at(QStringView s, int i) {
    if (i >= s.size()) return 0;
    if (i + 1 < s.size() && QChar::isHighSurrogate(s[i].unicode()) &&
        QChar::isLowSurrogate(s[i + 1].unicode())) {
        return QChar::surrogateToUcs4(s[i], s[i + 1]);
    }
    return s[i].unicode();
}

// One trimmed line, without the blanks between two wide characters.
void append_line(QStringView line, QString* out) {
    line = line.trimmed();
    for (int i = 0; i < line.size();) {
        if (line[i].isSpace()) {
            int end = i;
            while (end < line.size() && line[end].isSpace()) ++end;
            if (!(is_wide(code_point_before(line, i)) && is_wide(code_point_at(line, end)))) {
                out->append(line.mid(i, end - i));
            }
            i = end;
            continue;
        }
        out->append(line[i]);
        ++i;
    }
}

// What Tesseract is given: 8-bit grey or RGB, with a transparent background made white (dark
// text on transparency would otherwise turn into dark on black).
QImage for_tesseract(const QImage& image) {
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.setDotsPerMeterX(image.dotsPerMeterX());
        flat.setDotsPerMeterY(image.dotsPerMeterY());
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        return for_tesseract(flat);
    }
    if (image.isGrayscale()) return image.convertToFormat(QImage::Format_Grayscale8);
    return image.convertToFormat(QImage::Format_RGB888);
}

// The requested languages ("chi_sim+eng") that the engine has not loaded. Tesseract starts
// with those of them it finds, so a missing model shows only here.
QStringList missing_languages(const Tess& t, TessBaseAPI* api, const QString& requested) {
    QStringList missing = requested.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    char** loaded = t.loaded_languages(api);
    for (char** l = loaded; l && *l; ++l) missing.removeAll(QString::fromUtf8(*l));
    if (loaded) t.delete_text_array(loaded);
    return missing;
}

bool cancelled(void* cancel, int) {
    return static_cast<const std::atomic<bool>*>(cancel)->load();
}

}  // namespace

bool chosen(const Settings::Ocr& ocr) {
    switch (ocr.engine) {
        case Settings::Ocr::Engine::Local:
            return true;
        case Settings::Ocr::Engine::Cloud:
            return false;
        case Settings::Ocr::Engine::Auto:
            break;
    }
    return ocr.api_key.isEmpty() || ocr.secret_key.isEmpty();
}

std::optional<QImage> read_image(const QString& path, QString* error) {
    const std::optional<QByteArray> bytes = ocrapi::get_file_content(path);
    if (!bytes) {
        *error = QStringLiteral("cannot read the image: not a regular file, or over %1 MiB")
                     .arg(ocrapi::max_image_size / (1024 * 1024));
        return std::nullopt;
    }
    QBuffer buffer;
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The header first: a small file may claim a picture whose pixels would fill the memory.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        *error = QStringLiteral("not an image, or an empty one");
        return std::nullopt;
    }
    if (qint64(size.width()) * size.height() > max_pixels || size.width() > max_side ||
        size.height() > max_side) {
        *error = QStringLiteral("image of %1×%2 pixels: larger than %3 megapixels or %4 a side")
                     .arg(size.width())
                     .arg(size.height())
                     .arg(max_pixels / 1'000'000)
                     .arg(max_side);
        return std::nullopt;
    }
    QImage image = reader.read();
    // A header may lie about the size; the decoded image is what counts.
    if (image.isNull() || image.size() != size) {
        *error = QStringLiteral("cannot decode the image: %1").arg(reader.errorString());
        return std::nullopt;
    }
    return image;
}

QString tidy(QStringView text) {
    QString out;
    out.reserve(text.size());
    int start = 0;
    while (start <= text.size()) {
        int end = start;
        while (end < text.size() && text[end] != QLatin1Char('\n')) ++end;
        append_line(text.mid(start, end - start), &out);
        start = end + 1;
    }
    return out;
}

Result recognise(const Config& config, const QString& path, const std::atomic<bool>* cancel) {
    Result result;
    const std::optional<QImage> decoded = read_image(path, &result.error);
    if (!decoded) return result;
    const QImage image = for_tesseract(*decoded);

    const Tess* t = tess(config.library, &result.error);
    if (!t) {
        result.error = missing_line(result.error);
        result.missing_engine = true;
        return result;
    }
    const auto api_deleter = [t](TessBaseAPI* api) { t->destroy(api); };
    const std::unique_ptr<TessBaseAPI, decltype(api_deleter)> api(t->create(), api_deleter);
    // Its own messages would go to standard error; failures reach the user through our line.
#ifdef Q_OS_WIN
    t->set_variable(api.get(), "debug_file", "NUL");
#else
    t->set_variable(api.get(), "debug_file", "/dev/null");
#endif
    const QByteArray tessdata = QFile::encodeName(config.tessdata);
    const bool started =
        t->init(api.get(), config.tessdata.isEmpty() ? nullptr : tessdata.constData(),
                config.languages.toUtf8().constData()) == 0;
    const QStringList missing = started ? missing_languages(*t, api.get(), config.languages)
                                        : config.languages.split(QLatin1Char('+'));
    if (!missing.isEmpty()) {
        const QString where =
            config.tessdata.isEmpty() ? QStringLiteral("the system's tessdata") : config.tessdata;
        result.error = missing_line(
            QStringLiteral("no %1 model in %2").arg(missing.join(QLatin1Char('+')), where));
        result.missing_engine = true;
        return result;
    }
    // Loading the models cannot be stopped; a cancel during it is seen here.
    if (cancel && cancel->load()) {
        result.error = QStringLiteral("the recognition was stopped");
        return result;
    }
    // Page layout as the tesseract command does it by default, not the API's single block:
    // a screenshot often holds columns, captions and menus.
    t->set_page_seg_mode(api.get(), tesseract::PSM_AUTO);
    t->set_image(api.get(), image.constBits(), image.width(), image.height(), image.depth() / 8,
                 image.bytesPerLine());
    // The file's own resolution, as the command reads it; below 70 Tesseract estimates one.
    t->set_source_resolution(api.get(), qRound(image.dotsPerMeterY() * 0.0254));

    const auto monitor_deleter = [t](ETEXT_DESC* m) { t->monitor_delete(m); };
    const std::unique_ptr<ETEXT_DESC, decltype(monitor_deleter)> monitor(t->monitor_create(),
                                                                         monitor_deleter);
    if (cancel) {
        t->monitor_set_cancel_func(monitor.get(), &cancelled);
        t->monitor_set_cancel_this(monitor.get(), const_cast<std::atomic<bool>*>(cancel));
    }
    if (t->recognize(api.get(), monitor.get()) != 0 || (cancel && cancel->load())) {
        result.error = QStringLiteral("the recognition failed or was stopped");
        return result;
    }
    const auto text_deleter = [t](char* text) { t->delete_text(text); };
    const std::unique_ptr<char, decltype(text_deleter)> text(t->get_utf8_text(api.get()),
                                                             text_deleter);
    if (!text) {
        result.error = QStringLiteral("the recognition gave no text");
        return result;
    }
    result.text = tidy(QString::fromUtf8(text.get()));
    return result;
}

Result api(const Config& config, const QString& path, const std::atomic<bool>* cancel) {
    Result result = recognise(config, path, cancel);
    if (result.text) {
        diag::line(*result.text);
    } else if (result.missing_engine) {
        diag::line(result.error);
    }
    return result;
}

}  // namespace localocr
