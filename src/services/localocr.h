#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <optional>

#include "settings.h"

// Text recognition on this machine by Tesseract: image file in, recognised text out, as ocrapi
// does it with the cloud, and nothing leaves the machine. The library is opened at the first
// recognition, never at start.
namespace localocr {

// How long the engine (the library and its models) stays loaded after a recognition: a
// second picture is read without loading the models again, and an idle program gives back
// their memory.
inline constexpr std::chrono::minutes kept_for{5};

struct Config {
    // Folder of the language models; empty: Tesseract's own (TESSDATA_PREFIX or the system's).
    QString tessdata;
    QString languages = QStringLiteral("chi_sim+eng");
    // The shared library; empty: libtesseract.so.5.
    QString library;
};

// Images larger than this, or wider or taller than Tesseract's coordinates reach, are refused
// from their header, before they are decoded.
inline constexpr qint64 max_pixels = 50'000'000;
inline constexpr int max_side = 32767;

struct Result {
    std::optional<QString> text;  // a line for each paragraph, '\n' between them
    QString error;                // one line when there is no text
    bool missing_engine = false;  // the library or a language model is not installed
};

// Whether a recognition under these settings runs here rather than in the cloud.
bool chosen(const Settings::Ocr& ocr);

// The image at path, read as ocrapi reads its images (regular files of at most 32 MiB),
// checked from its header and decoded; no value, and error set, when it cannot be.
std::optional<QImage> read_image(const QString& path, QString* error);

// Tesseract's paragraphs, each the list of its lines, as the program gives them: one line for
// each paragraph that holds text, '\n' between them. Each line is trimmed, and the blanks that
// Tesseract puts between two Chinese characters (Han or full-width punctuation) are dropped;
// blanks between Latin words stay. The lines of a paragraph meet directly where either side
// is Chinese, and with one blank between two Latin ends (letters, digits, Latin punctuation);
// a hyphen that ends a line is kept and meets the next line directly, except before a Latin
// letter, where it is dropped ("recog-" "nition": "recognition").
QString tidy(const QList<QStringList>& paragraphs);

// Recognises the image at path, on any thread. The engine is loaded at the first recognition
// and kept for kept_for after the last one; a recognition under other settings (library,
// tessdata, languages) loads it again. One recognition runs at a time: a second call waits
// for the first. cancel, when set and turned true, ends the recognition early without text.
Result recognise(const Config& config, const QString& path,
                 const std::atomic<bool>* cancel = nullptr);

// Frees the kept engine now, once a recognition under way has ended. The program need not call
// it: the engine is freed when it has been idle for kept_for, and at exit.
void release();

// recognise(), then one line on standard output: the text (its paragraphs with a blank between
// them), or the reason of a missing engine. Other failures write nothing, as a failed cloud
// recognition does.
Result api(const Config& config, const QString& path, const std::atomic<bool>* cancel = nullptr);

// Seams for the tests: what the kept engine does, seen without timing it.
namespace testing {
// How many times the models have been loaded in this process.
int loads();
// Whether an engine is kept now.
bool kept();
// How long the engine stays after a recognition, in place of kept_for.
void keep_for(std::chrono::milliseconds idle);
}  // namespace testing

}  // namespace localocr
