#pragma once

#include <QString>
#include <optional>

#include "http.h"
#include "rewritebackend.h"
#include "settings.h"

// The advanced back-end: the machine translation service's TextTranslate over HTTPS.
namespace txapi {

struct Config {
    QString secret_id;
    QString secret_key;  // signs requests, never sent
    QString region;
    QString host;  // host or host:port; port 443 when none
    http::Options http;
};

Config config_from(const Settings& settings);

// The service named in the signature: the host's first label, lower-cased. A host given as
// an address (a test server, a tunnel) has no such label and signs as "tmt".
QString service_of(const QString& host);

// The TargetText of an answer's body; on failure, error says what was wrong.
std::optional<QString> read_answer(const QByteArray& body, QString* error);

// The signed TextTranslate request of text into `target`, stamped with timestamp (Unix
// seconds). Config's host must not be empty.
http::Request make_request(const Config& config, const QString& text, const QString& target,
                           qint64 timestamp);

// One TextTranslate call to `target`. On failure writes one diagnostic line, returns no text.
std::optional<QString> translate(const Config& config, const QString& text, const QString& target);

class Txapi : public RewriteBackend {
public:
    explicit Txapi(Config config) : config_(std::move(config)) {}
    // English, then Chinese, no pause.
    std::optional<QString> api(const QString& text) override;
    std::optional<QString> api1(const QString& text);

private:
    Config config_;
};

}  // namespace txapi
