#include "reapi.h"

#include <QJsonArray>
#include <QStringList>

#include "jsonbody.h"
#include "pivots.h"
#include "transsign.h"

namespace reapi {
namespace {

QString error_text(const QJsonObject& response) {
    return QStringLiteral("error_code %1: %2")
        .arg(code_text(response.value(QLatin1String("error_code"))),
             response.value(QLatin1String("error_msg")).toString());
}

// Every element's dst, one per line: the service answers one element per line of q.
std::optional<QString> read_result(const QJsonObject& response, QString* error, bool* rate_limited,
                                   QString* refused) {
    const QJsonValue result = response.value(QLatin1String("trans_result"));
    if (!result.isArray()) {
        const QJsonValue code = response.value(QLatin1String("error_code"));
        *error = code.isUndefined() ? QStringLiteral("response has no trans_result")
                                    : error_text(response);
        // 54003: too many requests a second for the account.
        if (rate_limited) *rate_limited = code_text(code) == QLatin1String("54003");
        if (refused && !code.isUndefined()) *refused = code_text(code);
        return std::nullopt;
    }
    const QJsonArray elements = result.toArray();
    if (elements.isEmpty()) {
        *error = QStringLiteral("trans_result is empty");
        return std::nullopt;
    }
    QStringList lines;
    for (const QJsonValue& element : elements) {
        const QJsonValue dst = element.toObject().value(QLatin1String("dst"));
        if (!dst.isString()) {
            *error = QStringLiteral("trans_result element %1 has no dst").arg(lines.size());
            return std::nullopt;
        }
        lines << dst.toString();
    }
    return lines.join(QLatin1Char('\n'));
}

// Many front-end servers refuse a request line over 8 KB (414), and q travels at up to nine
// bytes a character. A longer target goes as a form POST instead: the service takes the same
// members, in the same order and encoding, with the same signature, as a form body.
constexpr std::size_t kMaxGetTarget = 8000;

http::Request make_request(const Config& config, const std::string& target) {
    http::Request request;
    const std::string origin = "http://" + config.host.toStdString();
    if (target.size() <= kMaxGetTarget) {
        request.url = origin + target;
        return request;
    }
    const std::size_t query = target.find('?');
    request.method = "POST";
    request.url = origin + target.substr(0, query);
    request.headers = {"Content-Type: application/x-www-form-urlencoded"};
    request.body = QByteArray(target.data() + query + 1, int(target.size() - query - 1));
    return request;
}

}  // namespace

std::optional<QString> read_answer(const QByteArray& body, QString* error, bool* rate_limited,
                                   QString* code) {
    const std::optional<QJsonObject> response = parse_json_object(body, error);
    if (!response) return std::nullopt;
    return read_result(*response, error, rate_limited, code);
}

Config config_from(const Settings& settings) {
    Config config;
    config.app_id = settings.translate.app_id;
    config.key = settings.translate.key;
    config.host = settings.translate.host;
    config.http.ca_file = settings.ca_file;
    config.max_chars = settings.translate.max_chars;
    config.rate = settings.translate.rate;
    config.in_flight = settings.translate.in_flight;
    return config;
}

QString cache_scope(const Config& config) {
    // A host's name is the same server in any case.
    return history::scope({config.host.trimmed().toLower(), config.app_id});
}

std::string request_target(const Config& config, const QString& q, const QString& to, int salt) {
    const QString saltText = QString::number(salt);
    const QString sign = transsign::sign(config.app_id, q, saltText, config.key);
    const QByteArray query = transsign::encode_query(q);
    // Appended in place, with room for the scheme and host put before it: a chain of + kept
    // every intermediate copy of the encoded text (up to nine bytes a character) alive at once.
    std::string target;
    target.reserve(query.size() + 256);
    target += "/api/trans/vip/translate?appid=";
    target += config.app_id.toStdString();
    target += "&q=";
    target.append(query.constData(), query.size());
    target += "&from=auto&to=";
    target += to.toStdString();
    target += "&salt=";
    target += saltText.toStdString();
    target += "&sign=";
    target += sign.toStdString();
    return target;
}

roundtrip::Attempt request(const Config& config, const QString& q, const QString& to) {
    const QString language = pivots::code(pivots::Service::Translate, to).value_or(to);
    const http::Request request =
        make_request(config, request_target(config, q, language, transsign::draw_salt()));
    const http::Result reply = http::perform(request, config.http);
    roundtrip::Attempt attempt;
    attempt.error = reply.error;
    if (!reply.ok) {
        attempt.failure = reason::network(reply, config.host);
        return attempt;
    }
    // The status is not looked at: the service answers its errors in the body.
    QString code;
    attempt.text = read_answer(reply.response.body, &attempt.error, &attempt.rate_limited, &code);
    if (!attempt.text) {
        attempt.failure = code.isEmpty() ? reason::unreadable() : reason::refused(code);
    }
    return attempt;
}

std::optional<QString> translate(const Config& config, const QString& q, const QString& to) {
    return roundtrip::text_or_line(request(config, q, to));
}

std::optional<QString> Reapi::zhapi(const QString& text) {
    return translate(config_, text, QStringLiteral("zh"));
}

}  // namespace reapi
