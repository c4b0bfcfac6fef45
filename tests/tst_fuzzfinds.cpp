#include <QtTest>

#include "jsonbody.h"
#include "ocrapi.h"
#include "reapi.h"
#include "settings.h"
#include "sourcetext.h"
#include "txapi.h"

// Answers the fuzz targets found, kept as regression tests. This suite runs under
// LeakSanitizer: an answer that leaks fails it at exit even when every check passes.
class TestFuzzFinds : public QObject {
    Q_OBJECT

private slots:
    // Qt's JSON parser leaks the value it drops when an object repeats a member name, so
    // such an answer is refused before the parser sees it.
    void repeatedName_isRefused_data() {
        QTest::addColumn<QByteArray>("body");
        // As found, one for each reader.
        QTest::newRow("translation answer") << QByteArray(
            R"({"trans_result":[{"src":"第一行","dst":"YYne"},{"-8":"行","dst":"ThY"},)"
            R"({"dst":{"trans_result":[{}]},"dst":"Ten"}]})");
        QTest::newRow("TextTranslate answer")
            << QByteArray(R"({"Response":{"Errorrror":{"Code":"Un","Message":"te"},"RequestId":)"
                          R"({"Code":"Un","Message":"te"},"RequestId":"1"}})");
        QTest::newRow("recognition answer") << QByteArray(
            R"({"log_id":6789,"wnuid":6789,"wnum":2,"words_result":[{"words":"第丌"},)"
            R"({"words":"第二行"}],"directiom":2,"words_result":[{"words":"第丌"},)"
            R"({"words":"第二行"}],"direction":0})");
        // The same name written two ways is still the same name.
        QTest::newRow("escaped") << QByteArray(
            "{\"a\":[{\"b\":[]}],\"c\":1,\"\\u0061\":[{\"b\":[]}]}");
        QTest::newRow("escaped slash") << QByteArray("{\"a/b\":{\"x\":[1]},\"y\":2,\"a\\/b\":3}");
        QTest::newRow("deep") << QByteArray(R"([[{"k":[{"z":{}},{"z":1,"y":[],"z":{"q":[]}}]}]])");
    }

    void repeatedName_isRefused() {
        QFETCH(QByteArray, body);
        QString error;
        QVERIFY(!parse_json_object(body, &error));
        QVERIFY2(error.contains("repeats"), qPrintable(error));
        QVERIFY(!reapi::read_answer(body, &error));
        QVERIFY(!txapi::read_answer(body, &error));
        QCOMPARE(ocrapi::read_recognition(body).outcome, ocrapi::Outcome::Failed);
        QVERIFY(!ocrapi::read_token(body));
    }

    // Only a name repeated within one object counts.
    void sameTextElsewhere_isAccepted_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("same name in sibling objects")
            << QByteArray(R"({"trans_result":[{"src":"a","dst":"b"},{"src":"c","dst":"d"}]})");
        QTest::newRow("same name in nested objects") << QByteArray(R"({"a":{"a":{"a":1}}})");
        QTest::newRow("a value equal to a name")
            << QByteArray(R"({"dst":"dst","src":["dst","dst"],"x":{"dst":"src"}})");
        QTest::newRow("quotes, braces and commas inside strings")
            << QByteArray("{\"a\\\"\":\"}{,\\\"a\\\":\",\"a\":\"[\\\\\",\"b,\\\"a\\\"\":1}");
        QTest::newRow("names that differ in case") << QByteArray(R"({"Error":1,"error":2})");
    }

    void sameTextElsewhere_isAccepted() {
        QFETCH(QByteArray, body);
        QString error;
        QVERIFY2(parse_json_object(body, &error), qPrintable(error));
    }

    // Qt's INI reader decodes a value "@Variant(…)" or "@DateTime(…)" from the bytes inside,
    // taking their counts on trust: a settings file could abort the program at start. Our reader
    // never decodes one: the key is ignored with a line, and the rest of the file is read.
    void serialisedSetting_isIgnored_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("ignored");  // the key of ours named; none for another key
        // As found: a list of 2^32 - 1 strings, in a key that no setting reads.
        QTest::newRow("as found") << QByteArray::fromBase64(
                                         "W2xpbmtzXQpxcl91aHR0ci5qAABggAAQizhuc2xhdGVdCmtleT1AVmFya"
                                         "WFudChcMFwwXDBcdHJhbnNs"
                                         "YXRlL2tleSkKYXBwX2lkPZ+ji6JceDRlMmQK")
                                  << QString();
        // Each of these ended in std::bad_alloc when Qt read them.
        const QByteArray list = R"(\0\0\0\t\x7f\xff\xff\xff))";
        QTest::newRow("@DateTime") << QByteArray(R"([translate]
key=@DateTime(\0\0\0\t\0\x7f\xff\xff\xff)
host=h
)") << "[translate] key";
        static const char raw[] =
            "[translate]\nkey=@DateTime(\0\0\0\t\0\x7f\xff\xff\xff)\nhost=h\n";
        QTest::newRow("@DateTime, raw bytes")
            << QByteArray(raw, sizeof raw - 1) << "[translate] key";
        QTest::newRow("after empty quotes")
            << "[translate]\nkey=\"\" @Variant(" + list + "\nhost=h\n"
            << "[translate] key";
        QTest::newRow("an empty \\x") << "[translate]\nkey=@\\xVariant(" + list + "\nhost=h\n"
                                      << "[translate] key";
        QTest::newRow("\\X, no escape") << "[translate]\nkey=@\\XVariant(" + list + "\nhost=h\n"
                                        << "[translate] key";
        QTest::newRow("plain") << "[translate]\nkey=@Variant(" + list + "\nhost=h\n"
                               << "[translate] key";
        QTest::newRow("quoted") << "[translate]\nkey = \"@Variant(" + list + "\"\nhost=h\n"
                                << "[translate] key";
        QTest::newRow("an element of a list")
            << "[translate]\nkey = a, @Variant(" + list + "\nhost=h\n"
            << "[translate] key";
        QTest::newRow("'@' as a hex escape, kept to 16 bits")
            << "[translate]\nkey=\\x10040Variant(" + list + "\nhost=h\n"
            << "[translate] key";
        QTest::newRow("'@' as an octal escape")
            << "[translate]\nkey=\\100Variant(" + list + "\nhost=h\n"
            << "[translate] key";
        QTest::newRow("on a continued line")
            << "[translate]\nkey=\\\n@Variant(" + list + "\nhost=h\n"
            << "[translate] key";
        QTest::newRow("an unknown escape vanishes")
            << "[translate]\nkey=\\k@Variant(" + list + "\nhost=h\n"
            << "[translate] key";
        QTest::newRow("a line break inside quotes")
            << "[translate]\nkey = \"x\n\", @Variant(" + list + "\nhost=h\n"
            << "[translate] key";
        QTest::newRow("'=' inside a quoted key")
            << "[translate]\n\"q=r\"=@Variant(" + list + "\nhost=h\n"
            << QString();
    }

    void serialisedSetting_isIgnored() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, ignored);
        QTemporaryDir dir;
        QFile file(dir.filePath("sorvane.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
        file.close();
        const Settings s = read_settings(file.fileName());
        QVERIFY(s.translate.key.isEmpty());
        if (ini.contains("host=h")) QCOMPARE(s.translate.host, QString("h"));
        const QStringList lines = s.problems.filter(" holds a serialised value ");
        if (ignored.isEmpty()) {
            QCOMPARE(lines, QStringList());
        } else {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines[0].startsWith(ignored + " holds a serialised value (@"),
                     qPrintable(lines[0]));
        }
    }

    // A literal text that only looks alike stays what it is.
    void escapedAt_staysText() {
        QTemporaryDir dir;
        QFile file(dir.filePath("sorvane.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[translate]\nkey=@@Variant(x)\napp_id=a@Variant(b)\n");
        file.close();
        const Settings s = read_settings(file.fileName());
        QCOMPARE(s.problems, QStringList());
        QCOMPARE(s.translate.key, QString("@Variant(x)"));
        QCOMPARE(s.translate.app_id, QString("a@Variant(b)"));
    }

    // A source's text file: a NUL byte ended the text it gave (Qt's QByteArray overload stops
    // there), and a second byte-order mark was dropped with the first.
    void sourceText_keepsEveryCharacter_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("NUL byte") << QByteArray("@\x1f\xd8\x90\x00", 5)
                                  << QString::fromUtf8("@\x1f\xd8\x90\x00", 5);
        QTest::newRow("two byte-order marks") << QByteArray(
                                                     "\xef\xbb\xbf\xef\xbb\xbf"
                                                     "0dd")
                                              << QStringLiteral("\uFEFF0dd");
    }

    void sourceText_keepsEveryCharacter() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        qint64 bad = -1;
        QCOMPARE(sourcetext::decode_utf8(bytes, &bad), std::optional<QString>(text));
        QCOMPARE(text.size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestFuzzFinds)
#include "tst_fuzzfinds.moc"
