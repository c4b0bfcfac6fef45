#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// What the program reads from its INI file at start-up; settingsfile.h writes it back.
struct Settings {
    struct Translate {  // [translate]: the default back-end
        QString app_id, key, host;
        int max_chars = 1000;  // characters a request
        double rate = 1;       // requests a second
        // Requests under way at once; without a value, 1 at a rate of at most 1, else 4.
        int in_flight = 1;
    } translate;
    struct Tmt {  // [tmt]: the advanced back-end
        QString secret_id, secret_key, region, host;
        int max_chars = 2000;
        double rate = 5;
        int in_flight = 4;
    } tmt;
    struct Ocr {  // [ocr]: text recognition; one host serves the token and the recognition
        QString app_id, api_key, secret_key, host;
        // Auto: the cloud when api_key and secret_key are set, else the local engine.
        enum class Engine { Auto, Cloud, Local } engine = Engine::Auto;
    } ocr;
    struct Links {
        QString qr_url, blog_url, update_url;
    } links;
    QString ca_file;  // [network]: PEM certificate authorities instead of the system's store
    struct Rewrite {  // [rewrite]
        // ISO 639-1 codes: the main round trip's language, then those of the second pass.
        QStringList pivots{QStringLiteral("en")};
        // Terms that round trips keep as written: those of keep and of keep_file's lines.
        QStringList keep;
        QString keep_text, keep_file;  // the two keys as written
        // Headings, captions and table rows are left as they are (see structure.h).
        bool keep_structure = true;
        // "高级去重" checked: as the user last left the box. The window writes it, not the dialog.
        bool second_pass = true;
        // With sources, only lines with a run of a source are sent; the others stay as written.
        // As the user last left "只改写与来源相同的段落"; the window writes it.
        bool only_flagged = true;
    } rewrite;
    struct Report {  // [report]: the figure shown after a rewrite
        // The shortest stretch of the result, in counted characters, that counts as copied.
        int min_run = 13;
    } report;
    struct Check {  // [check]: the check against the sources
        // The shortest run, in counted characters, that counts as standing in a source.
        int min_run = 13;
    } check;
    struct Document {  // [document]: documents saved with tracked changes
        QString author = QStringLiteral("Sorvane");  // of each revision; blank keeps the default
    } document;
    struct History {      // [history]: past rewrites and the answers kept of lines
        int keep = 1000;  // entries kept; 0 keeps nothing, the cache included
        // The answer cache's size limit in MiB, oldest answers dropped first; 0 keeps no answers.
        int cache_mb = 64;
    } history;
    // One line for each value that was refused and replaced by its default.
    QStringList problems;
};

// The file that start-up reads: $SORVANE_CONFIG, else ./sorvane.ini when present, else
// sorvane.ini in the user's configuration folder.
QString settings_path();

// A missing file or key gives an empty value; only the region, the limits, min_run, keep,
// cache_mb, keep_structure, second_pass, only_flagged, [check] min_run and the document's author
// have built-in ones. A value of these that the file gets wrong keeps its default and adds a
// line to problems. A value that Qt would read as a serialised type is no text: the key is left
// as if missing, with a line. bytes, when given, gets the file's bytes as read, or none when no
// file was read.
Settings read_settings(const QString& path, std::optional<QByteArray>* bytes = nullptr);

// The settings that `ini`, the bytes of the file at `path`, gives; path only places a relative
// keep_file. Nothing in it is ever decoded as a serialised Qt type.
Settings settings_from_bytes(const QByteArray& ini, const QString& path);

// Read once, on first use, from settings_path(); writes the problems' lines then.
const Settings& settings();

// The reader's checks of one value as the file gives it, shared with the settings dialog: the
// value, or `fallback` with a line in problems. key is "section/name". The reader keeps the
// fallback without a word for an empty or blank value; these refuse it.
namespace settings_check {
// Digits only and at least `minimum`.
int whole_number(const QString& key, const QString& text, int minimum, int fallback,
                 QStringList& problems);
// A finite number of at least one request every 20 s.
double rate(const QString& key, const QString& text, double fallback, QStringList& problems);
// true or false, any case; else fallback.
bool boolean(const QString& key, const QString& text, bool fallback, QStringList& problems);
// auto, cloud or local, any case; else auto.
Settings::Ocr::Engine engine(const QString& text, QStringList& problems);
QString engine_name(Settings::Ocr::Engine engine);
// The region when the file names none.
QString default_region();
// Requests under way at once when the file does not say: one at the standard rate, several at
// a higher tier's.
int default_in_flight(double rate);
// The items of a list separated by ASCII or full-width commas, trimmed, blank ones left out.
QStringList comma_items(const QString& text);
// The terms of keep and of the lines of keep_file (relative to the folder of settings_file),
// each once; a file that cannot be read adds a line to problems, and the rest still counts.
QStringList kept_terms(const QString& keep, const QString& keep_file, const QString& settings_file,
                       QStringList& problems);
}  // namespace settings_check
