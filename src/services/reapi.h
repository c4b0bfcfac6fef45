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

// The default back-end: the general translation service over plain HTTP.
namespace reapi {

struct Config {
    QString app_id;
    QString key;   // signs requests, never sent
    QString host;  // host or host:port; port 80 when none
    http::Options http;
    int max_chars = 1000;  // characters a request
    double rate = 1;       // requests a second, start to start, across rewrites too
    int in_flight = 1;     // requests of one rewrite under way at once
    std::vector<std::chrono::milliseconds> retry_delays{
        std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)};
};

Config config_from(const Settings& settings);

// Whose answers the cache holds: the host and the app id (see history::scope).
QString cache_scope(const Config& config);

// The request target of one translation of q into `to`.
std::string request_target(const Config& config, const QString& q, const QString& to, int salt);

// The translation in an answer's body; on failure, error says what was wrong, rate_limited
// whether the service refused for its rate and code the error code it refused with, if any.
std::optional<QString> read_answer(const QByteArray& body, QString* error,
                                   bool* rate_limited = nullptr, QString* code = nullptr);

// One request into `to`, an ISO 639-1 code sent as the service's own ("ja" as "jp"), writing
// nothing.
roundtrip::Attempt request(const Config& config, const QString& q, const QString& to);

// One request. On failure writes one diagnostic line and returns no text.
std::optional<QString> translate(const Config& config, const QString& q, const QString& to);

// English, then Chinese, each request in its turn.
class Reapi : public ServiceBackend<Config, request, cache_scope> {
public:
    explicit Reapi(Config config)
        : ServiceBackend(std::move(config), QStringLiteral("translate")) {}
    std::optional<QString> zhapi(const QString& text);
};

}  // namespace reapi
