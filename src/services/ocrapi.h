#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <optional>

#include "http.h"
#include "reason.h"
#include "settings.h"

// Text recognition of web images: image file in, recognised text out.
namespace ocrapi {

struct Config {
    QString app_id;
    QString api_key;
    QString secret_key;
    QString host;  // host or host:port; port 443 when none. Serves token and recognition.
    http::Options http;
    // A token is dropped this long before its expires_in runs out, so that it never lapses
    // between our check and the service's.
    std::chrono::seconds token_margin{300};
};

Config config_from(const Settings& settings);

// What the service answered to one recognition.
enum class Outcome { Text, TokenRejected, Failed };
struct Recognition {
    Outcome outcome = Outcome::Failed;
    QString text;  // the recognised lines joined with nothing between them
    QString code;  // Failed: the service's error code, when it sent one
};
Recognition read_recognition(const QByteArray& body);

struct Token {
    QString value;
    std::chrono::seconds lifetime{0};
};
std::optional<Token> read_token(const QByteArray& body);

// The form body of a recognition of these image bytes.
QByteArray recognition_body(const QByteArray& image);

// Makes the unit's one client. Sends nothing; the token is fetched on first use.
void init(const Config& config);

// The image that api() recognises; the window sets it before each recognition.
extern QString filePath;

// Larger files are refused unread.
inline constexpr qint64 max_image_size = 32 * 1024 * 1024;

// The whole content of a regular file (links followed), or no value when it cannot be read,
// is anything else (a device, a FIFO, a folder) or passes max_image_size.
std::optional<QByteArray> get_file_content(const QString& path);

// Recognises the image at filePath, writes the joined text as one line and returns it.
// Any failure returns no text and writes nothing: the window swallows it silently. When
// cancel turns true, the request under way is abandoned within about a second. One
// recognition at a time: the client and filePath are the unit's own.
std::optional<QString> api(const std::atomic<bool>* cancel = nullptr);

// One token request with these settings, keeping nothing and writing nothing: kind None when
// the service handed out a token. The settings dialog's test.
reason::Failure check(const Config& config);

// Why the last api() brought no text, for the window to show; kind None after a success.
reason::Failure last_failure();

}  // namespace ocrapi
