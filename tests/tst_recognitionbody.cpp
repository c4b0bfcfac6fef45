// The recognition body is built by hand for speed; the plain composition of Qt's base64 and
// percent-encoding is its reference.
#include <QRandomGenerator>
#include <QtTest>

#include "ocrapi.h"

namespace {

QByteArray reference(const QByteArray& image) {
    return "image=" + image.toBase64().toPercentEncoding() +
           "&detect_direction=true&language_type=CHN_ENG";
}

QByteArray random_bytes(int size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& b : bytes) b = static_cast<char>(generator.bounded(256));
    return bytes;
}

}  // namespace

class TestRecognitionBody : public QObject {
    Q_OBJECT

private slots:
    void matchesPercentEncodedBase64_data() {
        QTest::addColumn<QByteArray>("image");
        QTest::newRow("empty") << QByteArray();
        // Sizes 1, 2 and 3 modulo 3: two, one and no padding characters.
        QTest::newRow("one byte") << QByteArray("\xfb", 1);
        QTest::newRow("two bytes") << QByteArray("\xff\xbf", 2);
        QTest::newRow("plus and slash") << QByteArray("\xfb\xff\xbf", 3);
        QTest::newRow("nul and line break") << QByteArray("\x00\r\n\xff\xfe", 5);
        QTest::newRow("64 KiB random") << random_bytes(65536, 1);
        QTest::newRow("1 MB + 1 random") << random_bytes(1000001, 2);
    }

    void matchesPercentEncodedBase64() {
        QFETCH(QByteArray, image);
        QCOMPARE(ocrapi::recognition_body(image), reference(image));
    }
};

QTEST_GUILESS_MAIN(TestRecognitionBody)
#include "tst_recognitionbody.moc"
