/*
 * Checks which lines count as structure, meaning headings, captions and table rows, as opposed to
 * prose. One table of single lines goes through structure::is_structure, and its rows come largely
 * in pairs of an accepted form and a near miss. A second test passes whole texts to
 * structure::lines, which gives one flag for each line, or an empty vector when no line is
 * structure.
 */
#include <QtTest>

#include "structure.h"

class TestStructure : public QObject {
    Q_OBJECT

private slots:
    void isStructure_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("structure");
        // Headings.
        QTest::newRow("section") << "3.2 实验结果与分析" << true;
        // A one-part number is enough here, while the year below is refused in spite of its blank.
        QTest::newRow("one part") << "3 实验" << true;
        QTest::newRow("three parts") << "3.2.1 召回率" << true;
        QTest::newRow("full-width blank") << "3.2　实验结果" << true;
        QTest::newRow("full-width digits") << "３．２ 实验结果" << true;
        // Outer blanks are ignored, including the full-width one and the '\r' that splitting at
        // '\n' leaves behind.
        QTest::newRow("outer whitespace") << "\t　3.2 实验结果 \r" << true;
        QTest::newRow("chapter") << "第三章" << true;
        QTest::newRow("chapter and title") << "第十二章 结论与展望" << true;
        QTest::newRow("section in Arabic numerals") << "第3节：方法" << true;
        QTest::newRow("no blank after the number") << "3.2实验" << false;
        QTest::newRow("four parts") << "3.2.1.4 细节" << false;
        QTest::newRow("a year") << "2023 年度总结" << false;
        QTest::newRow("list item") << "1. 打开文件" << false;
        QTest::newRow("chapter-section") << "第三章节" << false;
        QTest::newRow("chapter and prose") << "第三章讲的是方法" << false;
        QTest::newRow("paragraph") << "第一段" << false;
        QTest::newRow("count") << "3 个苹果。" << false;
        QTest::newRow("count without a blank") << "3个人去了。" << false;
        // Captions.
        QTest::newRow("figure") << "图 3-1 系统总体结构" << true;
        QTest::newRow("figure, dotted") << "图3.1" << true;
        QTest::newRow("table") << "表2" << true;
        QTest::newRow("table with a colon") << "表 2：参数设置" << true;
        QTest::newRow("library") << "图书馆很大" << false;
        QTest::newRow("means") << "表示方法如下" << false;
        QTest::newRow("figure and prose") << "图3所示的曲线" << false;
        // The limit and the marks.
        QTest::newRow("40 code points") << "3.2 " + QString(35, QChar(u'字')) + "𠀀" << true;
        // 4 + 37 = 41 code points, one over the limit.
        QTest::newRow("41 code points") << "3.2 " + QString(37, QChar(u'字')) << false;
        QTest::newRow("ends in 。") << "3.2 实验结果与分析。" << false;
        QTest::newRow("a question inside") << "图 1 为什么？结构" << false;
        // A full stop at the end marks prose, but the point in "0.5" below does not.
        QTest::newRow("final full stop") << "3 Results." << false;
        QTest::newRow("decimal inside") << "表 1 精度 0.5 以上" << true;
        // Table rows.
        QTest::newRow("table row") << "召回率/%\t85.2\t90.1" << true;
        // A tab between cells outweighs both limits: the line has 3 + 60 + 1 = 64 code points and
        // ends in a mark.
        QTest::newRow("long row with marks") << "方法\t" + QString(60, QChar(u'字')) + "。" << true;
        // Outer tabs separate no cells, so they do not make a row.
        QTest::newRow("tab only around it") << "\t召回率/%\t" << false;
        QTest::newRow("empty") << "" << false;
    }

    void isStructure() {
        QFETCH(QString, line);
        // QFETCH finds a column by the variable's name, so the name must stay that of the column.
        // It does not hide the namespace, since a name before :: is looked up among namespaces and
        // types alone.
        QFETCH(bool, structure);
        QCOMPARE(structure::is_structure(line), structure);
    }

    void lines_byIndexOrNone() {
        // The empty line keeps its flag, so an index into the vector is the line's index in the
        // text.
        QCOMPARE(structure::lines(u"一段话。\n\n3.2 实验\r\n表2"),
                 (std::vector<bool>{false, false, true, true}));
        // Without any structure the vector is empty rather than full of false, so a caller must
        // test for that before indexing.
        QVERIFY(structure::lines(u"一段话。\n3个人去了。").empty());
        QVERIFY(structure::lines(u"").empty());
    }
};

QTEST_APPLESS_MAIN(TestStructure)
#include "tst_structure.moc"
