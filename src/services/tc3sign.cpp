#include "tc3sign.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>

namespace tc3sign {
namespace {

const QByteArray kAlgorithm = "TC3-HMAC-SHA256";
const QByteArray kSignedHeaders = "content-type;host";

QByteArray sha256_hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QByteArray hmac(const QByteArray& key, const QByteArray& message) {
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

QByteArray header_value(const QByteArray& value) {
    return value.trimmed().toLower();
}

}  // namespace

QByteArray utc_date(qint64 timestamp) {
    return QDateTime::fromSecsSinceEpoch(timestamp, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd"))
        .toLatin1();
}

Signature sign(const Input& input) {
    Signature out;
    out.body_hash = sha256_hex(input.body);
    // Headers in name order; the block ends in its own line break, hence the blank line.
    out.canonical_request = input.method + "\n/\n" + input.query + "\n" +
                            "content-type:" + header_value(input.content_type) + "\n" +
                            "host:" + header_value(input.host) + "\n\n" + kSignedHeaders + "\n" +
                            out.body_hash;
    out.canonical_request_hash = sha256_hex(out.canonical_request);

    const QByteArray date = utc_date(input.timestamp);
    const QByteArray service = input.service.toUtf8();
    const QByteArray scope = date + "/" + service + "/tc3_request";
    out.string_to_sign = kAlgorithm + "\n" + QByteArray::number(input.timestamp) + "\n" + scope +
                         "\n" + out.canonical_request_hash;

    const QByteArray kDate = hmac("TC3" + input.secret_key.toUtf8(), date);
    const QByteArray kService = hmac(kDate, service);
    const QByteArray kSigning = hmac(kService, "tc3_request");
    out.signature = hmac(kSigning, out.string_to_sign).toHex();

    out.authorization = kAlgorithm + " Credential=" + input.secret_id.toUtf8() + "/" + scope +
                        ", SignedHeaders=" + kSignedHeaders + ", Signature=" + out.signature;
    return out;
}

}  // namespace tc3sign
