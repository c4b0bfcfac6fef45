/*
 * Checks the parsing of the pivot-language setting, the code each service uses for a language, the
 * choice between two rewrites of a line, and the replacement of lines that stayed too close to
 * their source. Parsing is tested on plain strings first, then through an INI file and
 * read_settings. Slots with a `_data` partner run once per row of its table. The tests share no
 * state; each builds its own input.
 */
#include <QtTest>

#include "pivots.h"
#include "settings.h"

class TestPivots : public QObject {
    Q_OBJECT

private slots:
    void parse_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QStringList>("pivots");
        QTest::addColumn<QStringList>("dropped");  // named by the problem lines, in order
        QTest::newRow("empty: English") << "" << QStringList{"en"} << QStringList{};
        QTest::newRow("English alone") << "en" << QStringList{"en"} << QStringList{};
        // Entries are trimmed and lower-cased, and the full-width comma separates like the ASCII
        // one; none of this adds a problem line.
        QTest::newRow("upper case, blanks, full-width comma")
            << " EN，ja , fr" << QStringList{"en", "ja", "fr"} << QStringList{};
        QTest::newRow("Japanese leads") << "ja, en" << QStringList{"ja", "en"} << QStringList{};
        // The first entry is the main pivot. With `xx` dropped, `ja` does not move up: English
        // takes first place and `ja` stays second.
        QTest::newRow("a main pivot dropped becomes English")
            << "xx, ja" << QStringList{"en", "ja"} << QStringList{"xx"};
        // `zh` and `th` add a problem line each, but the second `ja` goes silently, so dropped
        // holds two codes, not three.
        QTest::newRow("Chinese is no pivot, and a code once")
            << "en, zh, ja, ja, th" << QStringList{"en", "ja"} << QStringList{"zh", "th"};
    }

    void parse() {
        QFETCH(QString, setting);
        QFETCH(QStringList, pivots);
        QFETCH(QStringList, dropped);
        QStringList problems;
        QCOMPARE(pivots::parse(setting, problems), pivots);
        // A mismatch returns here, which keeps problems[i] in the loop within range.
        QCOMPARE(problems.size(), dropped.size());
        for (int i = 0; i < dropped.size(); ++i) {
            QVERIFY(problems[i].startsWith("[rewrite] pivots: " + dropped[i] + " "));
        }
    }

    // The INI reader splits an unquoted list at its commas; the setting is read whole.
    void setting_isReadFromTheFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("sorvane.ini");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[rewrite]\npivots = en, ja, qq\n");
        // Closing flushes QFile's buffer; before that, read_settings could find the file empty.
        f.close();
        const Settings s = read_settings(path);
        // The extra parentheses keep the preprocessor from splitting the list at its comma into
        // two macro arguments.
        QCOMPARE(s.rewrite.pivots, (QStringList{"en", "ja"}));
        QCOMPARE(s.problems.size(), 1);
        QCOMPARE(Settings().rewrite.pivots, QStringList{"en"});
    }

    void code_data() {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("translate");  // empty: not taken
        QTest::addColumn<QString>("tmt");
        QTest::newRow("en") << "en"
                            << "en"
                            << "en";
        QTest::newRow("zh") << "zh"
                            << "zh"
                            << "zh";
        // Translate has its own codes for ja, ko, fr and es, while Tmt takes the ISO code
        // unchanged.
        QTest::newRow("ja") << "ja"
                            << "jp"
                            << "ja";
        QTest::newRow("ko") << "ko"
                            << "kor"
                            << "ko";
        QTest::newRow("fr") << "fr"
                            << "fra"
                            << "fr";
        QTest::newRow("es") << "es"
                            << "spa"
                            << "es";
        QTest::newRow("de, ru, pt, it as they are") << "de"
                                                    << "de"
                                                    << "de";
        QTest::newRow("ru") << "ru"
                            << "ru"
                            << "ru";
        QTest::newRow("pt") << "pt"
                            << "pt"
                            << "pt";
        QTest::newRow("it") << "it"
                            << "it"
                            << "it";
        QTest::newRow("unknown") << "xx"
                                 << ""
                                 << "";
    }

    void code() {
        QFETCH(QString, iso);
        QFETCH(QString, translate);
        QFETCH(QString, tmt);
        // An unknown language gives no value; value_or turns that into a null QString, which Qt
        // compares equal to the table's empty one.
        QCOMPARE(pivots::code(pivots::Service::Translate, iso).value_or(QString()), translate);
        QCOMPARE(pivots::code(pivots::Service::Tmt, iso).value_or(QString()), tmt);
    }

    void better_data() {
        QTest::addColumn<int>("copied");   // the candidate's
        QTest::addColumn<int>("counted");  // the candidate's
        QTest::addColumn<bool>("better");  // against a line of 20 counted, 15 copied
        QTest::newRow("fewer copied") << 5 << 20 << true;
        QTest::newRow("a tie keeps the line") << 15 << 20 << false;
        QTest::newRow("more copied") << 16 << 20 << false;
        // With a source length of 20, a candidate may count from 10 to 40, both ends included.
        // Outside that range it loses even with nothing copied.
        QTest::newRow("half the source's length") << 0 << 10 << true;
        QTest::newRow("under half") << 0 << 9 << false;
        QTest::newRow("twice the source's length") << 0 << 40 << true;
        QTest::newRow("over twice") << 0 << 41 << false;
    }

    void better() {
        QFETCH(int, copied);
        QFETCH(int, counted);
        QFETCH(bool, better);
        // The braces take counted before copied, the reverse of the table's columns.
        QCOMPARE(pivots::better({counted, copied}, {20, 15}, 20), better);
    }

    // Only lines that keep a run are pending; a candidate replaces a line's content and keeps
    // its outer whitespace; a wrong count of candidates, or a candidate of two lines, changes
    // nothing.
    void lines_pendAndReplace() {
        const QString kept = "这一句话原样留在了结果里面没有改动。";
        // Three lines: one kept whole behind two full-width blanks, an empty one, and one sharing
        // only the five-character run 一句话已经 with its source, too short for the limit of 13.
        const QString source = "　　" + kept + "\n\n另一句话已经被改写过了。";
        const QString result = "　　" + kept + " \n\n别的一句话已经改过。";
        pivots::Lines lines(source, result, 13);
        QVERIFY(lines.aligned());
        QCOMPARE(lines.pending(), std::vector<int>{0});
        QCOMPARE(lines.pending_sources(), kept);
        const int before = lines.copied();
        QVERIFY(before > 13);
        // Two candidates for one pending line: the counts differ, so none is used.
        QCOMPARE(lines.offer({"甲", "乙"}), 0);
        QCOMPARE(lines.offer({"这句话换了一种说法\n来表达相同意思。"}), 0);
        QCOMPARE(lines.result(), result);
        QCOMPARE(lines.offer({"这句话换了一种说法来表达相同意思。"}), 1);
        QCOMPARE(lines.replaced(), 1);
        QVERIFY(lines.pending().empty());
        // The short run still shared by the last line does not count as copied.
        QCOMPARE(lines.copied(), 0);
        // The leading blanks and the trailing blank both survive; the trailing one exists only in
        // the result, so the outer whitespace comes from there and not from the source.
        QCOMPARE(lines.result(), "　　这句话换了一种说法来表达相同意思。 \n\n别的一句话已经改过。");
        // One result line against three source lines cannot be paired.
        QVERIFY(!pivots::Lines(source, "一行", 13).aligned());
    }
};

// No application object is created, so tests added here must not need one. The .moc include below
// supplies the meta-object code for a Q_OBJECT class defined in a .cpp file.
QTEST_APPLESS_MAIN(TestPivots)
#include "tst_pivots.moc"
