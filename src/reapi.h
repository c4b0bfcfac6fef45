#pragma once

#include <QString>
#include <chrono>
#include <optional>

#include "http.h"
#include "rewritebackend.h"
#include "settings.h"

// The default back-end: the general translation service over plain HTTP.
namespace reapi {

struct Config {
    QString app_id;
    QString key;   // signs requests, never sent
    QString host;  // host or host:port; port 80 when none
    http::Options http;
    std::chrono::milliseconds pause{1000};  // between the requests of one rewrite
};

Config config_from(const Settings& settings);

// The request target of one translation of q into `to`.
std::string request_target(const Config& config, const QString& q, const QString& to, int salt);

// The translation in an answer's body; on failure, error says what was wrong.
std::optional<QString> read_answer(const QByteArray& body, QString* error);

// One request. On failure writes one diagnostic line and returns no text.
std::optional<QString> translate(const Config& config, const QString& q, const QString& to);

class Reapi : public RewriteBackend {
public:
    explicit Reapi(Config config) : config_(std::move(config)) {}
    // English, a pause, then Chinese.
    std::optional<QString> api(const QString& text) override;
    std::optional<QString> zhapi(const QString& text);

private:
    Config config_;
};

}  // namespace reapi
