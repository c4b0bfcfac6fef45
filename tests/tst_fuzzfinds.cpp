#include <QtTest>

#include "jsonbody.h"
#include "ocrapi.h"
#include "reapi.h"
#include "settings.h"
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

    // Qt's INI reader decodes a value "@Variant(…)" from the bytes inside, taking their counts
    // on trust: a settings file could abort the program at start. Such values are dropped,
    // each with a line, and the rest of the file is read.
    void serialisedSetting_isDropped_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("dropped");
        // As found: a list of 2^32 - 1 strings.
        QTest::newRow("as found") << QByteArray::fromBase64(
                                         "W2xpbmtzXQpxcl91aHR0ci5qAABggAAQizhuc2xhdGVdCmtleT1AVmFya"
                                         "WFudChcMFwwXDBcdHJhbnNs"
                                         "YXRlL2tleSkKYXBwX2lkPZ+ji6JceDRlMmQK")
                                  << "[links] key";
        const QByteArray list = R"(@Variant(\0\0\0\t\xff\xff\xff\xff))";
        QTest::newRow("plain") << "[translate]\nkey=" + list + "\nhost=h\n"
                               << "[translate] key";
        QTest::newRow("quoted") << "[translate]\nkey = \"" + list + "\"\nhost=h\n"
                                << "[translate] key";
        QTest::newRow("an element of a list") << "[translate]\nkey = a, " + list + "\nhost=h\n"
                                              << "[translate] key";
        QTest::newRow("'@' as a hex escape, kept to 16 bits") << QByteArray(R"([translate]
key=\x10040Variant(\0\0\0\t\xff\xff\xff\xff)
host=h
)") << "[translate] key";
        QTest::newRow("'@' as an octal escape") << QByteArray(R"([translate]
key=\100Variant(\0\0\0\t\xff\xff\xff\xff)
host=h
)") << "[translate] key";
        QTest::newRow("on a continued line") << "[translate]\nkey=\\\n" + list + "\nhost=h\n"
                                             << "[translate] key";
        // Where the reader splits a line otherwise than by its line breaks and first '='.
        QTest::newRow("a line break inside quotes")
            << "[translate]\nkey = \"x\n\", " + list + "\nhost=h\n"
            << "[translate] key";
        QTest::newRow("'=' inside a quoted key") << "[translate]\n\"q=r\"=" + list + "\nhost=h\n"
                                                 << "[translate] \"q=r\"";
        QTest::newRow("'#' is no comment") << "[translate]\n#k=" + list + "\nhost=h\n"
                                           << "[translate] #k";
        QTest::newRow("an unknown escape vanishes") << "[translate]\nkey=\\k" + list + "\nhost=h\n"
                                                    << "[translate] key";
    }

    void serialisedSetting_isDropped() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, dropped);
        QTemporaryDir dir;
        QFile file(dir.filePath("sorvane.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
        file.close();
        const Settings s = read_settings(file.fileName());
        QVERIFY(!s.problems.isEmpty());
        QVERIFY2(s.problems.first().startsWith(dropped + " holds a serialised value"),
                 qPrintable(s.problems.first()));
        if (ini.contains("host=h")) QCOMPARE(s.translate.host, QString("h"));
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
};

QTEST_GUILESS_MAIN(TestFuzzFinds)
#include "tst_fuzzfinds.moc"
