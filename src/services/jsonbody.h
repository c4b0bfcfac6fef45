#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// Reads a service's response body as a JSON object. On failure, error says what was wrong
// with the body (never its content, which may echo what was sent).
std::optional<QJsonObject> parse_json_object(const QByteArray& body, QString* error);

// A service's error code as text: services send it as a number or as a string.
QString code_text(const QJsonValue& code);
