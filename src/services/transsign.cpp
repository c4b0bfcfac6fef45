#include "transsign.h"

#include <QCryptographicHash>

namespace transsign {

int draw_salt(QRandomGenerator& generator) {
    return static_cast<int>(generator.bounded(32768, 65536 + 1));
}

QString sign(const QString& app_id, const QString& q, const QString& salt, const QString& key) {
    const QByteArray input = (app_id + q + salt + key).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Md5).toHex());
}

QByteArray encode_query(const QString& q) {
    return q.toUtf8().toPercentEncoding("/");
}

}  // namespace transsign
