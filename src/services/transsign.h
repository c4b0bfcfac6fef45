#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

// Signing of the general translation service's requests.
namespace transsign {

// A salt drawn uniformly from 32768 to 65536, both ends included.
int draw_salt(QRandomGenerator& generator = *QRandomGenerator::global());

// MD5 of the UTF-8 of app_id + q + salt + key, in lower-case hex. q is signed raw.
QString sign(const QString& app_id, const QString& q, const QString& salt, const QString& key);

// q's UTF-8 with every byte but A-Z a-z 0-9 _ . - ~ / as %XX, upper-case hex.
QByteArray encode_query(const QString& q);

}  // namespace transsign
