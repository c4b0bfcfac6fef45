#pragma once

#include <QImage>
#include <QString>
#include <QStringView>
#include <atomic>
#include <optional>

#include "settings.h"

// Text recognition on this machine by Tesseract: image file in, recognised text out, as ocrapi
// does it with the cloud, and nothing leaves the machine. The library is opened at the first
// recognition, never at start.
namespace localocr {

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
    std::optional<QString> text;  // the lines joined with nothing between them
    QString error;                // one line when there is no text
    bool missing_engine = false;  // the library or a language model is not installed
};

// Whether a recognition under these settings runs here rather than in the cloud.
bool chosen(const Settings::Ocr& ocr);

// The image at path, read as ocrapi reads its images (regular files of at most 32 MiB),
// checked from its header and decoded; no value, and error set, when it cannot be.
std::optional<QImage> read_image(const QString& path, QString* error);

// Tesseract's text as the program gives it: each line trimmed, the lines joined with nothing
// between them, and the blanks that Tesseract puts between two Chinese characters (Han or
// full-width punctuation) dropped; blanks between Latin words stay.
QString tidy(QStringView text);

// Recognises the image at path. Runs on any thread and keeps nothing between calls: the
// models are loaded for each recognition and freed after it. cancel, when set and turned
// true, ends the recognition early without text.
Result recognise(const Config& config, const QString& path,
                 const std::atomic<bool>* cancel = nullptr);

// recognise(), then one line on standard output: the text, or the reason of a missing engine.
// Other failures write nothing, as a failed cloud recognition does.
Result api(const Config& config, const QString& path, const std::atomic<bool>* cancel = nullptr);

}  // namespace localocr
