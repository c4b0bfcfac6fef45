#pragma once

#include <QByteArray>
#include <QString>

// TC3-HMAC-SHA256, the request signature of the machine translation service's API.
// Signs the content-type and host headers, the least the service accepts.
namespace tc3sign {

struct Input {
    QByteArray method = "POST";
    QByteArray query;  // canonical query string; empty for POST
    QByteArray host;   // exactly the Host header sent, port included
    QByteArray content_type;
    QByteArray body;
    qint64 timestamp = 0;  // Unix seconds, the X-TC-Timestamp sent
    QString service;       // the host's first label
    QString secret_id;
    QString secret_key;  // keys the signature, never part of the output
};

struct Signature {
    QByteArray body_hash;  // lower-case hex SHA-256 of the body
    QByteArray canonical_request;
    QByteArray canonical_request_hash;
    QByteArray string_to_sign;
    QByteArray signature;      // lower-case hex
    QByteArray authorization;  // the Authorization header's value
};

Signature sign(const Input& input);

// The timestamp's date in UTC, "yyyy-MM-dd": the service rejects a local date.
QByteArray utc_date(qint64 timestamp);

}  // namespace tc3sign
