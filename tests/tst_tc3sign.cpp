/*
 * Checks the TC3-HMAC-SHA256 signing of tc3sign::sign and the date from tc3sign::utc_date.
 * Published requests are signed and compared stage by stage: body hash, canonical request hash,
 * signature and finally the whole Authorization value. Another test changes the case and outer
 * blanks of header values and expects the same signature. The date test moves the process to a
 * zone 14 hours ahead and puts the old zone back before it checks anything.
 */
#include <QtTest>
#include <ctime>

#include "tc3sign.h"

namespace {

const char* const kSecretId = "AKQXu4ujftB4fLGJOee93XAohUXv9MFCBPQF";
const char* const kSecretKey = "Gu4r6hREGApq02yv19foEAPJ2RIWQRRG";

// Holds what the published examples share; the caller sets the method, query, content type, body
// and timestamp as its test needs.
tc3sign::Input published_common() {
    tc3sign::Input in;
    in.host = "cvm.tencentcloudapi.com";
    in.service = "cvm";
    in.secret_id = kSecretId;
    in.secret_key = kSecretKey;
    return in;
}

}  // namespace

class TestTc3sign : public QObject {
    Q_OBJECT

private slots:
    // The service's published examples; an empty expected hash is not published for that row.
    void sign_matchesPublishedExamples_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("timestamp");
        QTest::addColumn<QByteArray>("bodyHash");
        QTest::addColumn<QByteArray>("requestHash");
        QTest::addColumn<QByteArray>("signature");
        QTest::addColumn<QByteArray>("date");

        const QByteArray body =
            R"({"Limit": 1, "Filters": [{"Values": ["\u672a\u547d\u540d"], "Name": "instance-name"}]})";
        // The timestamp is 16:44:25 UTC on 25 February. At UTC+8 it is already the 26th, so a date
        // taken from local time there would fail this row.
        QTest::newRow("POST with JSON body")
            << QByteArray("POST") << QByteArray() << QByteArray("application/json; charset=utf-8")
            << body << qint64(1551113065)
            << QByteArray("35e9c5b0e3ae67532d3c9f17ead6c90222632e5b1ff7f6e89887f1398934f064")
            << QByteArray("5ffe6a04c0664d6b969fab9a13bdab201d63ee709638e2749d62a09ca18d7031")
            << QByteArray("72e494ea809ad7a8c8f7a4507b9bddcbaa8e581f516e8da2f66e2c5a96525168")
            << QByteArray("2019-02-25");
        QTest::newRow("GET with query")
            << QByteArray("GET") << QByteArray("Limit=10&Offset=0")
            << QByteArray("application/x-www-form-urlencoded") << QByteArray() << qint64(1539084154)
            << QByteArray()
            << QByteArray("91c9c192c14460df6c1ffc69e34e6c5e90708de2a6d282cccf957dbf1aa7f3a7")
            << QByteArray("5da7a33f6993f0614b047e5df4582db9e9bf4672ba50567dba16c6ccf174c474")
            << QByteArray("2018-10-09");
    }

    void sign_matchesPublishedExamples() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(qint64, timestamp);
        QFETCH(QByteArray, bodyHash);
        QFETCH(QByteArray, requestHash);
        QFETCH(QByteArray, signature);
        QFETCH(QByteArray, date);

        tc3sign::Input in = published_common();
        in.method = method;
        in.query = query;
        in.content_type = contentType;
        in.body = body;
        in.timestamp = timestamp;
        const tc3sign::Signature out = tc3sign::sign(in);

        // The order follows the signing, and QCOMPARE leaves the test at the first failure, so the
        // failing line shows the first stage that went wrong.
        if (!bodyHash.isEmpty()) QCOMPARE(out.body_hash, bodyHash);
        QCOMPARE(out.canonical_request_hash, requestHash);
        QCOMPARE(out.signature, signature);
        // The date is part of the credential scope and must be the UTC day of the timestamp.
        QCOMPARE(out.authorization, "TC3-HMAC-SHA256 Credential=" + QByteArray(kSecretId) + "/" +
                                        date +
                                        "/cvm/tc3_request, SignedHeaders=content-type;host, "
                                        "Signature=" +
                                        signature);
        // The secret key goes into the signature, but must never appear in the header itself.
        QVERIFY(!out.authorization.contains(kSecretKey));
    }

    // The headers are signed lower-cased and trimmed, so a differently written Host or
    // Content-Type must sign the same as the published form.
    void sign_normalisesHeaderValues() {
        tc3sign::Input in = published_common();
        in.content_type = "application/json; charset=utf-8";
        in.timestamp = 1551113065;
        // The method, query and body keep their defaults. That is enough here, since the two
        // signatures are compared with each other and not with a published one.
        const QByteArray expected = tc3sign::sign(in).signature;
        in.host = " CVM.TencentCloudAPI.com ";
        in.content_type = "Application/JSON; charset=UTF-8";
        QCOMPARE(tc3sign::sign(in).signature, expected);
    }

    // Far east of UTC the local date is a day ahead for half of every UTC day.
    void utcDate_ignoresTheLocalZone_data() {
        QTest::addColumn<qint64>("timestamp");
        QTest::addColumn<QByteArray>("date");
        // At +14 hours this moment is still the same day, so the row catches an offset applied the
        // other way, which would give the 24th.
        QTest::newRow("start of a UTC day") << qint64(1551052800) << QByteArray("2019-02-25");
        // 86399 seconds after the row above, the day's last second. The local date is already the
        // 26th.
        QTest::newRow("late in a UTC day") << qint64(1551139199) << QByteArray("2019-02-25");
        QTest::newRow("new year's eve") << qint64(1546300799) << QByteArray("2018-12-31");
    }

    void utcDate_ignoresTheLocalZone() {
        QFETCH(qint64, timestamp);
        QFETCH(QByteArray, date);
        // qgetenv returns an empty array both for an unset and for an empty variable, so this flag
        // is needed to restore the right one of the two.
        const bool wasSet = qEnvironmentVariableIsSet("TZ");
        const QByteArray saved = qgetenv("TZ");
        qputenv("TZ", "UTC-14");  // POSIX form: 14 hours ahead, needs no zone files
        // The C library keeps its zone data; tzset makes it read TZ again.
        tzset();
        // The result is kept and checked after the zone is restored: QCOMPARE returns on failure,
        // which would leave the changed zone to the tests that follow, as TZ belongs to the whole
        // process.
        const QByteArray got = tc3sign::utc_date(timestamp);
        if (wasSet) {
            qputenv("TZ", saved);
        } else {
            qunsetenv("TZ");
        }
        tzset();
        QCOMPARE(got, date);
    }
};

QTEST_GUILESS_MAIN(TestTc3sign)
#include "tst_tc3sign.moc"
