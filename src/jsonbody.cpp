/*
 * Turns a response body into a JSON object, or sets error, by checking encoding, syntax and
 * top-level type in that order.
 */
#include "jsonbody.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTextCodec>

namespace {

bool is_utf8(const QByteArray& bytes) {
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // A sequence cut short at the end of the body counts in remainingChars, not in invalidChars.
    return state.invalidChars == 0 && state.remainingChars == 0;
}

}  // namespace

std::optional<QJsonObject> parse_json_object(const QByteArray& body, QString* error) {
    if (!is_utf8(body)) {
        *error = QStringLiteral("response is not UTF-8");
        return std::nullopt;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError) {
        *error = QStringLiteral("response is not JSON: ") + parse.errorString();
        return std::nullopt;
    }
    // An array such as [1] parses without error and is refused only here.
    if (!doc.isObject()) {
        *error = QStringLiteral("response is not a JSON object");
        return std::nullopt;
    }
    return doc.object();
}
