/*
 * Checks that textfile::decode accepts well-formed UTF-8 and refuses everything else, reporting
 * the byte offset where the bad sequence starts. decode_data lists inputs with the offset and text
 * expected, and decode runs once for each of them. An offset of -1 marks input that must decode;
 * for the others the text column is left empty and is not compared.
 */
#include <QtTest>

#include "textfile.h"

class TestTextfile : public QObject {
    Q_OBJECT

private slots:
    void decode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("badAt");  // -1: well-formed
        QTest::addColumn<QString>("text");  // when well-formed
        QTest::newRow("empty") << QByteArray() << qint64(-1) << QString();
        // The length is given because a plain C string would end at the NUL and leave only "a".
        QTest::newRow("ASCII, a NUL and controls")
            << QByteArray("a\0b\r\n\t", 6) << qint64(-1) << QString::fromLatin1("a\0b\r\n\t", 6);
        QTest::newRow("two, three and four bytes")
            << QByteArray("\xc3\xa9\xe4\xb8\xad\xf0\xa0\x80\x80") << qint64(-1)
            << QString::fromUtf8("é中𠀀");
        QTest::newRow("the edges: U+0080, U+07FF, U+0800, U+D7FF, U+E000, U+FFFF, U+10FFFF")
            << QByteArray(
                   "\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf"
                   "\xf4\x8f\xbf\xbf")
            << qint64(-1)
            << QString::fromUtf8(
                   "\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf"
                   "\xf4\x8f\xbf\xbf");
        QTest::newRow("a byte-order mark is dropped")
            << QByteArray("\xef\xbb\xbf中") << qint64(-1) << QString::fromUtf8("中");
        QTest::newRow("only the mark") << QByteArray("\xef\xbb\xbf") << qint64(-1) << QString();
        QTest::newRow("a mark later is a character")
            << QByteArray("a\xef\xbb\xbf") << qint64(-1) << QString::fromUtf8("a\xef\xbb\xbf");
        // A decoder that took U+FFFD in its output as a sign of failure would wrongly refuse this.
        QTest::newRow("U+FFFD written in the file")
            << QByteArray("\xef\xbf\xbd") << qint64(-1) << QString(QChar::ReplacementCharacter);
        QTest::newRow("lone continuation byte") << QByteArray("ab\x80") << qint64(2) << QString();
        QTest::newRow("overlong two bytes") << QByteArray("\xc0\xaf") << qint64(0) << QString();
        // 中 takes three bytes, so the bad sequence starts at 3. E0 80 AF would spell U+002F, which
        // fits in one byte.
        QTest::newRow("overlong three bytes")
            << QByteArray("中\xe0\x80\xaf") << qint64(3) << QString();
        QTest::newRow("overlong four bytes")
            << QByteArray("\xf0\x8f\xbf\xbf") << qint64(0) << QString();
        QTest::newRow("a surrogate") << QByteArray("\xed\xa0\x80") << qint64(0) << QString();
        QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << qint64(0) << QString();
        QTest::newRow("F5 and above") << QByteArray("x\xf5\x80\x80\x80") << qint64(1) << QString();
        // The offset is that of the lead byte E4, at 3, not the end of the input at 5.
        QTest::newRow("cut at the end") << QByteArray("中\xe4\xb8") << qint64(3) << QString();
        QTest::newRow("cut four bytes") << QByteArray("\xf0\xa0\x80") << qint64(0) << QString();
        // The literal is split because "\xe4a" would be read as one longer hex escape.
        QTest::newRow("a lead byte before ASCII") << QByteArray(
                                                         "\xe4"
                                                         "a\xb8")
                                                  << qint64(0) << QString();
        // The mark is dropped from the text but its three bytes still count, so FF is at 3, not 0.
        QTest::newRow("the offset counts the mark")
            << QByteArray("\xef\xbb\xbf\xff") << qint64(3) << QString();
        // Windows' Chinese code page: the usual mistake.
        QTest::newRow("GBK") << QByteArray("\xd6\xd0\xce\xc4") << qint64(0) << QString();
    }

    void decode() {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, badAt);
        QFETCH(QString, text);
        qint64 bad = -1;
        const std::optional<QString> got = textfile::decode(bytes, &bad);
        QCOMPARE(bool(got), badAt < 0);
        // Holds for good input too: bad must still be -1 after a successful decode.
        QCOMPARE(bad, badAt);
        if (got) QCOMPARE(*got, text);
    }
};

QTEST_GUILESS_MAIN(TestTextfile)
#include "tst_textfile.moc"
