#pragma once

#include <QString>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "http.h"
#include "rewritebackend.h"
#include "roundtrip.h"
#include "settings.h"

// The advanced back-end: the machine translation service's TextTranslate over HTTPS.
namespace txapi {

struct Config {
    QString secret_id;
    QString secret_key;  // signs requests, never sent
    QString region;
    QString host;  // host or host:port; port 443 when none
    http::Options http;
    int max_chars = 2000;  // characters a request
    double rate = 5;       // requests a second, start to start, across rewrites too
    int in_flight = 1;     // requests of one rewrite under way at once
    std::vector<std::chrono::milliseconds> retry_delays{
        std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)};
};

Config config_from(const Settings& settings);

// Whose answers the cache holds: the host, the region and the secret id (see history::scope).
QString cache_scope(const Config& config);

// The answer's UsedAmount (characters billed for the call), or -1 when it has none.
qint64 used_amount(const QByteArray& body);

// The service named in the signature: the host's first label, lower-cased. A host given as
// an address (a test server, a tunnel) has no such label and signs as "tmt".
QString service_of(const QString& host);

// The TargetText of an answer's body; on failure, error says what was wrong, rate_limited
// whether the service refused for its rate and code the error code it refused with, if any.
std::optional<QString> read_answer(const QByteArray& body, QString* error,
                                   bool* rate_limited = nullptr, QString* code = nullptr);

// The signed TextTranslate request of text into `target`, stamped with timestamp (Unix
// seconds). Config's host must not be empty.
http::Request make_request(const Config& config, const QString& text, const QString& target,
                           qint64 timestamp);

// One TextTranslate call to `target`, an ISO 639-1 code, writing nothing.
roundtrip::Attempt call(const Config& config, const QString& text, const QString& target);

// One TextTranslate call to `target`. On failure writes one diagnostic line, returns no text.
std::optional<QString> translate(const Config& config, const QString& text, const QString& target);

// English, then Chinese, each call in its turn.
class Txapi : public ServiceBackend<Config, call, cache_scope> {
public:
    explicit Txapi(Config config) : ServiceBackend(std::move(config), QStringLiteral("tmt")) {}
    std::optional<QString> api1(const QString& text);
};

}  // namespace txapi
