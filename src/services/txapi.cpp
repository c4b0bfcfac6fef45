#include "txapi.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "jsonbody.h"
#include "pivots.h"
#include "tc3sign.h"

namespace txapi {
namespace {

const QByteArray kContentType = "application/json; charset=utf-8";

// A JSON string literal of text; Qt escapes quotes, backslashes and control characters.
QByteArray json_string(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Members in the order the service documents them.
QByteArray request_body(const QString& text, const QString& target) {
    return "{\"SourceText\":" + json_string(text) +
           ",\"Source\":\"auto\",\"Target\":" + json_string(target) + ",\"ProjectId\":0}";
}

QString error_text(const QJsonObject& response) {
    const QJsonObject error = response.value(QLatin1String("Error")).toObject();
    return QStringLiteral("%1: %2 (RequestId %3)")
        .arg(error.value(QLatin1String("Code")).toString(),
             error.value(QLatin1String("Message")).toString(),
             response.value(QLatin1String("RequestId")).toString());
}

std::optional<QString> read_result(const QJsonObject& body, QString* error, bool* rate_limited,
                                   QString* refused) {
    const QJsonValue response = body.value(QLatin1String("Response"));
    if (!response.isObject()) {
        *error = QStringLiteral("response has no Response object");
        return std::nullopt;
    }
    const QJsonObject members = response.toObject();
    if (members.value(QLatin1String("Error")).isObject()) {
        *error = error_text(members);
        const QString code = members.value(QLatin1String("Error"))
                                 .toObject()
                                 .value(QLatin1String("Code"))
                                 .toString();
        if (rate_limited) {
            *rate_limited = code == QLatin1String("RequestLimitExceeded") ||
                            code == QLatin1String("LimitExceeded.LimitedAccessFrequency");
        }
        if (refused) *refused = code;
        return std::nullopt;
    }
    const QJsonValue text = members.value(QLatin1String("TargetText"));
    if (!text.isString()) {
        *error = QStringLiteral("response has no TargetText string");
        return std::nullopt;
    }
    return text.toString();
}

}  // namespace

std::optional<QString> read_answer(const QByteArray& body, QString* error, bool* rate_limited,
                                   QString* code) {
    const std::optional<QJsonObject> object = parse_json_object(body, error);
    if (!object) return std::nullopt;
    return read_result(*object, error, rate_limited, code);
}

qint64 used_amount(const QByteArray& body) {
    const QJsonValue used = QJsonDocument::fromJson(body)
                                .object()
                                .value(QLatin1String("Response"))
                                .toObject()
                                .value(QLatin1String("UsedAmount"));
    // A whole number of characters; anything else is not the service's count.
    const double n = used.toDouble(-1);
    return used.isDouble() && n >= 0 && n <= 1e15 && n == double(qint64(n)) ? qint64(n) : -1;
}

Config config_from(const Settings& settings) {
    Config config;
    config.secret_id = settings.tmt.secret_id;
    config.secret_key = settings.tmt.secret_key;
    config.region = settings.tmt.region;
    config.host = settings.tmt.host;
    config.http.ca_file = settings.ca_file;
    config.max_chars = settings.tmt.max_chars;
    config.rate = settings.tmt.rate;
    config.in_flight = settings.tmt.in_flight;
    return config;
}

QString cache_scope(const Config& config) {
    return history::scope({config.host.trimmed().toLower(), config.region, config.secret_id});
}

QString service_of(const QString& host) {
    const QString name = host.trimmed();
    if (name.startsWith(QLatin1Char('['))) return QStringLiteral("tmt");  // IPv6 literal
    const QString label = name.section(QLatin1Char(':'), 0, 0).section(QLatin1Char('.'), 0, 0);
    bool number = false;
    label.toUInt(&number);
    if (label.isEmpty() || number) return QStringLiteral("tmt");  // IPv4 address
    return label.toLower();
}

http::Request make_request(const Config& config, const QString& text, const QString& target,
                           qint64 timestamp) {
    tc3sign::Input input;
    input.host = config.host.trimmed().toUtf8();
    input.content_type = kContentType;
    input.body = request_body(text, target);
    input.timestamp = timestamp;
    input.service = service_of(config.host);
    input.secret_id = config.secret_id;
    input.secret_key = config.secret_key;
    const tc3sign::Signature signature = tc3sign::sign(input);

    http::Request request;
    request.method = "POST";
    request.url = "https://" + input.host.toStdString() + "/";
    // Sent by us, not made by libcurl, so that it is byte for byte the host that was signed.
    request.headers = {
        "Host: " + input.host.toStdString(),
        "Content-Type: " + kContentType.toStdString(),
        "X-TC-Action: TextTranslate",
        "X-TC-Version: 2018-03-21",
        "X-TC-Region: " + config.region.toStdString(),
        "X-TC-Timestamp: " + std::to_string(timestamp),
        "Authorization: " + signature.authorization.toStdString(),
    };
    request.body = input.body;
    return request;
}

roundtrip::Attempt call(const Config& config, const QString& text, const QString& target) {
    roundtrip::Attempt attempt;
    if (config.host.trimmed().isEmpty()) {
        attempt.error = QStringLiteral("no host set for the machine translation service");
        attempt.failure.kind = reason::Failure::Kind::Network;
        attempt.failure.trouble = http::Trouble::Resolve;
        return attempt;
    }
    const QString language = pivots::code(pivots::Service::Tmt, target).value_or(target);
    const http::Request request =
        make_request(config, text, language, QDateTime::currentSecsSinceEpoch());
    const http::Result reply = http::perform(request, config.http);
    if (!reply.ok) {
        attempt.error = reply.error;
        attempt.failure = reason::network(reply, config.host);
    } else if (reply.response.status != 200) {
        attempt.error = QStringLiteral("HTTP status %1").arg(reply.response.status);
        attempt.failure.kind = reason::Failure::Kind::Status;
        attempt.failure.code = QString::number(reply.response.status);
    } else {
        QString code;
        attempt.text =
            read_answer(reply.response.body, &attempt.error, &attempt.rate_limited, &code);
        if (!attempt.text) {
            attempt.failure = code.isEmpty() ? reason::unreadable() : reason::refused(code);
        } else {
            attempt.billed = used_amount(reply.response.body);
        }
    }
    return attempt;
}

std::optional<QString> translate(const Config& config, const QString& text, const QString& target) {
    return roundtrip::text_or_line(call(config, text, target));
}

std::optional<QString> Txapi::api1(const QString& text) {
    return translate(config_, text, QStringLiteral("zh"));
}

}  // namespace txapi
