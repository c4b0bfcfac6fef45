#include "localocr.h"

#include <tesseract/capi.h>
#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QLibrary>
#include <QPainter>
#include <QStringList>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "diag.h"
#include "ocrapi.h"
#include "resolve.h"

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
    decltype(&TessBaseAPIClear) clear = nullptr;
    decltype(&TessBaseAPIGetIterator) get_iterator = nullptr;
    decltype(&TessResultIteratorDelete) iterator_delete = nullptr;
    decltype(&TessResultIteratorNext) iterator_next = nullptr;
    decltype(&TessResultIteratorGetUTF8Text) iterator_text = nullptr;
    decltype(&TessResultIteratorGetPageIteratorConst) iterator_page = nullptr;
    decltype(&TessPageIteratorIsAtBeginningOf) page_at_beginning_of = nullptr;
    decltype(&TessBaseAPIGetLoadedLanguagesAsVector) loaded_languages = nullptr;
    decltype(&TessDeleteText) delete_text = nullptr;
    decltype(&TessDeleteTextArray) delete_text_array = nullptr;
    decltype(&TessMonitorCreate) monitor_create = nullptr;
    decltype(&TessMonitorDelete) monitor_delete = nullptr;
    decltype(&TessMonitorSetCancelFunc) monitor_set_cancel_func = nullptr;
    decltype(&TessMonitorSetCancelThis) monitor_set_cancel_this = nullptr;
};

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
        resolve(library, "TessBaseAPIClear", &t.clear) &&
        resolve(library, "TessBaseAPIGetIterator", &t.get_iterator) &&
        resolve(library, "TessResultIteratorDelete", &t.iterator_delete) &&
        resolve(library, "TessResultIteratorNext", &t.iterator_next) &&
        resolve(library, "TessResultIteratorGetUTF8Text", &t.iterator_text) &&
        resolve(library, "TessResultIteratorGetPageIteratorConst", &t.iterator_page) &&
        resolve(library, "TessPageIteratorIsAtBeginningOf", &t.page_at_beginning_of) &&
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

bool is_latin_letter(char32_t c) {
    return QChar::isLetter(c) && QChar::script(c) == QChar::Script_Latin;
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

// Tesseract's paragraphs in reading order, each the list of its lines; no value when there
// are no results to read.
std::optional<QList<QStringList>> paragraphs(const Tess& t, TessBaseAPI* api) {
    const auto deleter = [&t](TessResultIterator* it) { t.iterator_delete(it); };
    const std::unique_ptr<TessResultIterator, decltype(deleter)> it(t.get_iterator(api), deleter);
    if (!it) return std::nullopt;
    const TessPageIterator* page = t.iterator_page(it.get());
    QList<QStringList> out;
    do {
        // A new block starts a new paragraph too.
        if (out.isEmpty() || t.page_at_beginning_of(page, tesseract::RIL_PARA))
            out.append(QStringList());
        // Null where the page holds no text at all.
        if (char* line = t.iterator_text(it.get(), tesseract::RIL_TEXTLINE)) {
            out.last().append(QString::fromUtf8(line));
            t.delete_text(line);
        }
    } while (t.iterator_next(it.get(), tesseract::RIL_TEXTLINE));
    return out;
}

using Clock = std::chrono::steady_clock;

// The engine kept between recognitions. Its mutex is held through a whole recognition, so
// the release, which takes it too, never meets one under way.
struct Warm {
    std::mutex mutex;
    std::condition_variable changed;  // an engine kept or used, the idle time changed, exit
    const Tess* t = nullptr;
    TessBaseAPI* api = nullptr;
    QString library, tessdata, languages;  // the settings api was loaded with
    Clock::time_point last_use;
    std::chrono::milliseconds idle = kept_for;
    std::thread reaper;  // started with the first engine, joined at exit
    bool ending = false;
    std::atomic<int> loads{0};
};

Warm& warm() {
    static Warm w;
    return w;
}

// Under the mutex.
void drop(Warm& w) {
    if (!w.api) return;
    w.t->destroy(w.api);
    w.api = nullptr;
}

// Frees the engine once it has been idle for w.idle.
void reap() {
    Warm& w = warm();
    std::unique_lock<std::mutex> lock(w.mutex);
    while (!w.ending) {
        if (w.api && Clock::now() >= w.last_use + w.idle) drop(w);
        if (w.api) {
            w.changed.wait_until(lock, w.last_use + w.idle);
        } else {
            w.changed.wait(lock);
        }
    }
}

// Registered with atexit once the library is open, so it runs before Tesseract's own globals
// are destroyed: handlers and destructors of globals run in the reverse order of their making.
void end_at_exit() {
    Warm& w = warm();
    {
        const std::lock_guard<std::mutex> lock(w.mutex);
        w.ending = true;
        drop(w);
    }
    w.changed.notify_all();
    if (w.reaper.joinable()) w.reaper.join();
}

// However a recognition ends, the engine keeps its models and nothing of the page, and its
// idle time starts then.
struct EndOfUse {
    Warm& w;
    ~EndOfUse() {
        w.t->clear(w.api);
        w.last_use = Clock::now();
        w.changed.notify_all();
    }
};

// Under the mutex: loads the models of config into a new engine and keeps it. false, with
// result's error set, when a model is missing; nothing is kept then, so that models installed
// meanwhile serve the next recognition.
bool load(Warm& w, const Tess& t, const Config& config, Result* result) {
    TessBaseAPI* api = t.create();
    // Its own messages would go to standard error; failures reach the user through our line.
#ifdef Q_OS_WIN
    t.set_variable(api, "debug_file", "NUL");
#else
    t.set_variable(api, "debug_file", "/dev/null");
#endif
    const QByteArray tessdata = QFile::encodeName(config.tessdata);
    ++w.loads;
    const bool started = t.init(api, config.tessdata.isEmpty() ? nullptr : tessdata.constData(),
                                config.languages.toUtf8().constData()) == 0;
    const QStringList missing = started ? missing_languages(t, api, config.languages)
                                        : config.languages.split(QLatin1Char('+'));
    if (!missing.isEmpty()) {
        t.destroy(api);
        const QString where =
            config.tessdata.isEmpty() ? QStringLiteral("the system's tessdata") : config.tessdata;
        result->error = missing_line(
            QStringLiteral("no %1 model in %2").arg(missing.join(QLatin1Char('+')), where));
        result->missing_engine = true;
        return false;
    }
    w.t = &t;
    w.api = api;
    w.library = config.library;
    w.tessdata = config.tessdata;
    w.languages = config.languages;
    if (!w.reaper.joinable()) {
        w.reaper = std::thread(reap);
        std::atexit(end_at_exit);
    }
    return true;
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

QString tidy(const QList<QStringList>& paragraphs) {
    QString out;
    for (const QStringList& lines : paragraphs) {
        QString paragraph;
        for (const QString& line : lines) {
            QString tidied;
            append_line(line, &tidied);
            if (tidied.isEmpty()) continue;
            if (!paragraph.isEmpty()) {
                const char32_t last = code_point_before(paragraph, paragraph.size());
                const char32_t first = code_point_at(tidied, 0);
                if (last == U'-') {
                    if (is_latin_letter(first)) paragraph.chop(1);
                } else if (!is_wide(last) && !is_wide(first)) {
                    paragraph.append(QLatin1Char(' '));
                }
            }
            paragraph.append(tidied);
        }
        if (paragraph.isEmpty()) continue;
        if (!out.isEmpty()) out.append(QLatin1Char('\n'));
        out.append(paragraph);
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
    Warm& w = warm();
    const std::lock_guard<std::mutex> lock(w.mutex);
    if (w.api && (w.library != config.library || w.tessdata != config.tessdata ||
                  w.languages != config.languages)) {
        drop(w);
    }
    if (!w.api && !load(w, *t, config, &result)) return result;
    TessBaseAPI* const api = w.api;
    const EndOfUse end_of_use{w};
    // Loading the models cannot be stopped; a cancel during it is seen here.
    if (cancel && cancel->load()) {
        result.error = QStringLiteral("the recognition was stopped");
        return result;
    }
    // Page layout as the tesseract command does it by default, not the API's single block:
    // a screenshot often holds columns, captions and menus.
    t->set_page_seg_mode(api, tesseract::PSM_AUTO);
    t->set_image(api, image.constBits(), image.width(), image.height(), image.depth() / 8,
                 image.bytesPerLine());
    // The file's own resolution, as the command reads it; below 70 Tesseract estimates one.
    t->set_source_resolution(api, qRound(image.dotsPerMeterY() * 0.0254));

    const auto monitor_deleter = [t](ETEXT_DESC* m) { t->monitor_delete(m); };
    const std::unique_ptr<ETEXT_DESC, decltype(monitor_deleter)> monitor(t->monitor_create(),
                                                                         monitor_deleter);
    if (cancel) {
        t->monitor_set_cancel_func(monitor.get(), &cancelled);
        t->monitor_set_cancel_this(monitor.get(), const_cast<std::atomic<bool>*>(cancel));
    }
    if (t->recognize(api, monitor.get()) != 0 || (cancel && cancel->load())) {
        result.error = QStringLiteral("the recognition failed or was stopped");
        return result;
    }
    const std::optional<QList<QStringList>> read = paragraphs(*t, api);
    if (!read) {
        result.error = QStringLiteral("the recognition gave no text");
        return result;
    }
    result.text = tidy(*read);
    return result;
}

void release() {
    Warm& w = warm();
    const std::lock_guard<std::mutex> lock(w.mutex);
    drop(w);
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

namespace testing {

int loads() {
    return warm().loads.load();
}

bool kept() {
    Warm& w = warm();
    const std::lock_guard<std::mutex> lock(w.mutex);
    return w.api != nullptr;
}

void keep_for(std::chrono::milliseconds idle) {
    Warm& w = warm();
    {
        const std::lock_guard<std::mutex> lock(w.mutex);
        w.idle = idle;
    }
    w.changed.notify_all();
}

}  // namespace testing

}  // namespace localocr
