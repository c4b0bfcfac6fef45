/*
 * Checks where icons::path() finds an icon, in the working folder or in the installed one, and
 * that icons::load() yields a usable picture for the shipped formats. The lookup depends on the
 * process's current folder, so the whole run takes place in a temporary one: initTestCase() moves
 * there, cleanup() empties it between rows, and cleanupTestCase() moves back.
 */
#include <QtTest>

#include "icons.h"
#include "testutil.h"

#ifndef SORVANE_ASSETS_DIR
#error "the build names the assets folder"
#endif

class TestIcons : public QObject {
    Q_OBJECT

private:
    QTemporaryDir working_;
    QTemporaryDir data_;
    QString savedCwd_;

private slots:
    void initTestCase() {
        savedCwd_ = QDir::currentPath();
        QDir::setCurrent(working_.path());
    }
    // Moves back before the members are destroyed, so the temporary folder is not the current one
    // when it is removed.
    void cleanupTestCase() { QDir::setCurrent(savedCwd_); }
    // exit.png may be a file or a folder, depending on the row, so both removals are tried; the
    // one that does not apply just fails, and its result is ignored.
    void cleanup() {
        QFile::remove(working_.filePath("exit.png"));
        QDir(working_.path()).rmdir("exit.png");
        QFile::remove(data_.filePath("exit.png"));
    }

    void path_takesTheWorkingFolderFirst_data() {
        QTest::addColumn<QString>("inWorking");  // "file", "folder" or ""
        QTest::addColumn<bool>("inData");
        QTest::addColumn<QString>("expected");  // "working", "data" or "name"
        QTest::newRow("working folder only") << "file" << false << "working";
        QTest::newRow("both: the working folder wins") << "file" << true << "working";
        QTest::newRow("installed folder only") << "" << true << "data";
        QTest::newRow("a folder of that name is no icon") << "folder" << true << "data";
        QTest::newRow("neither: the bare name, an empty icon") << "" << false << "name";
    }

    void path_takesTheWorkingFolderFirst() {
        QFETCH(QString, inWorking);
        QFETCH(bool, inData);
        QFETCH(QString, expected);
        if (inWorking == "file") QVERIFY(write_file(working_.filePath("exit.png")));
        if (inWorking == "folder") QVERIFY(QDir(working_.path()).mkdir("exit.png"));
        if (inData) QVERIFY(write_file(data_.filePath("exit.png")));
        const QString got = icons::path("exit.png", data_.path());
        // A hit in the working folder comes back as the bare relative name, the same text as when
        // nothing is found.
        QCOMPARE(got, expected == "data" ? data_.filePath("exit.png") : QString("exit.png"));
    }

    // Every format the program ships reads as an icon (the ICO needs Qt's plugin).
    void load_readsTheShippedFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("png") << "icontool.png";
        QTest::newRow("ico") << "logo.ico";
    }

    void load_readsTheShippedFiles() {
        QFETCH(QString, name);
        // Not in the working folder, nor installed.
        QVERIFY(icons::load(name).pixmap(16, 16).isNull());
        QVERIFY(QFile::copy(QStringLiteral(SORVANE_ASSETS_DIR "/") + name, name));
        // A null pixmap means that the file could not be decoded, for instance because the plugin
        // for its format is absent.
        QVERIFY(!icons::load(name).pixmap(16, 16).isNull());
        QVERIFY(QFile::remove(name));
    }
};

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
