#pragma once

#include <unistd.h>
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <utility>

#include "settings.h"
#include "testutil.h"

// Secret values no real one could be mistaken for, so that any of them in what the program
// writes can only be a leak. Letters and digits only, like the real ones, so that no encoding
// on the way changes them.
namespace secrets {

inline const char signing_key[] = "SigningKeyLEAKEDa00000000000001";
inline const char tmt_secret_id[] = "AKIDSecretIdLEAKEDb0000000000000001";
inline const char tmt_secret_key[] = "TmtSecretKeyLEAKEDc000000000001";
inline const char ocr_api_key[] = "OcrApiKeyLEAKEDd00000001";
inline const char ocr_secret_key[] = "OcrSecretKeyLEAKEDe000000000001";
// The access token the fake services hand out.
inline const char token[] = "24.TokenLEAKEDf0000000000000001.2592000.1700000000.100000-1";

// What must never reach standard output or standard error. The secret id is the public half
// of a credential, sent in every request's Authorization header; it is listed all the same,
// since the program itself has no reason to write it.
inline QList<QByteArray> all() {
    return {signing_key, tmt_secret_id, tmt_secret_key, ocr_api_key, ocr_secret_key, token};
}

// Settings that carry every secret; the tests point the hosts at their own servers.
inline Settings settings() {
    Settings s;
    s.translate.app_id = QStringLiteral("20150630000000011");
    s.translate.key = QLatin1String(signing_key);
    s.tmt.secret_id = QLatin1String(tmt_secret_id);
    s.tmt.secret_key = QLatin1String(tmt_secret_key);
    s.tmt.region = QStringLiteral("ap-chengdu");
    s.ocr.app_id = QStringLiteral("12345678");
    s.ocr.api_key = QLatin1String(ocr_api_key);
    s.ocr.secret_key = QLatin1String(ocr_secret_key);
    return s;
}

// The first of these secrets that occurs in text, or an empty array.
inline QByteArray found_in(const QByteArray& text, const QList<QByteArray>& which = all()) {
    for (const QByteArray& secret : which) {
        if (text.contains(secret)) return secret;
    }
    return QByteArray();
}

}  // namespace secrets

// What a call wrote to standard output and standard error, and how long it took.
struct Streams {
    QByteArray out, err;
    qint64 ms = 0;
};

template <class Call>
Streams captured(Call&& call) {
    Streams s;
    CaptureFd out;
    CaptureFd err(STDERR_FILENO);
    QElapsedTimer timer;
    timer.start();
    std::forward<Call>(call)();
    s.ms = timer.elapsed();
    s.err = err.take();
    s.out = out.take();
    return s;
}
