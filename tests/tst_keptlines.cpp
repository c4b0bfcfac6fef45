#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolTip>
#include <QtTest>

#include <memory>

#include "keptlines.h"

namespace {

const QString kText =
    QStringLiteral("第一章 绪论\n本研究讨论了城市交通。\n\n城市\n数据来源于年鉴。");
const QStringList kNotes{"标题：原样保留，不发送", "", "没有可改写的文字：原样保留，不发送",
                         "表格：原样保留，不发送", ""};

// One box of each kind the window has, behind one face.
struct Box {
    std::unique_ptr<QWidget> widget;
    KeptLines* kept = nullptr;
    QWidget* viewport = nullptr;
    QTextDocument* document = nullptr;
    std::function<QList<QTextEdit::ExtraSelection>()> marks;
    std::function<QRect(const QTextCursor&)> place;
};

Box make(bool plain) {
    Box box;
    if (plain) {
        auto* e = new QPlainTextEdit;
        e->setPlainText(kText);
        e->setCursorWidth(0);  // a caret would be the darkest of its line
        box.kept = new KeptLines(e);
        box.widget.reset(e);
        box.viewport = e->viewport();
        box.document = e->document();
        box.marks = [e] { return e->extraSelections(); };
        box.place = [e](const QTextCursor& c) { return e->cursorRect(c); };
    } else {
        auto* e = new QTextEdit;
        e->setPlainText(kText);
        e->setCursorWidth(0);  // a caret would be the darkest of its line
        box.kept = new KeptLines(e);
        box.widget.reset(e);
        box.viewport = e->viewport();
        box.document = e->document();
        box.marks = [e] { return e->extraSelections(); };
        box.place = [e](const QTextCursor& c) { return e->cursorRect(c); };
    }
    box.widget->resize(400, 300);
    return box;
}

// The lines whose whole text is drawn in the grey colour.
QList<int> grey(const Box& box) {
    QList<int> lines;
    for (const QTextEdit::ExtraSelection& s : box.marks()) {
        if (s.format.foreground().color() != box.kept->colour()) continue;
        const QTextBlock block = box.document->findBlock(s.cursor.selectionStart());
        if (s.cursor.selectionStart() != block.position() ||
            s.cursor.selectionEnd() != block.position() + block.length() - 1)
            return {-1};  // a part of a line
        lines << block.blockNumber();
    }
    return lines;
}

// The middle of a line's first character, in the viewport.
QPoint on(const Box& box, int line) {
    QTextCursor c(box.document->findBlockByNumber(line));
    return box.place(c).center() + QPoint(4, 0);
}

// The tip shown for a point of the viewport; empty for none.
QString tipAt(const Box& box, const QPoint& at) {
    // QToolTip hides a tip after a delay: the last one must not pass for the next.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel")) w->hide();
    }
    QHelpEvent help(QEvent::ToolTip, at, box.viewport->mapToGlobal(at));
    QApplication::sendEvent(box.viewport, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// The darkest grey of the pixels of a line, as drawn.
int darkest(const Box& box, int line) {
    const QImage shot = box.viewport->grab().toImage();
    QTextCursor first(box.document->findBlockByNumber(line));
    const QRect r = box.place(first);
    int least = 255;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            least = std::min(least, qGray(shot.pixel(x, y)));
        }
    }
    return least;
}

}  // namespace

class TestKeptLines : public QObject {
    Q_OBJECT

private slots:
    void box_data() {
        QTest::addColumn<bool>("plain");
        QTest::newRow("input box") << true;
        QTest::newRow("output box") << false;
    }

    // A kept line is grey, whole, as drawn, with its note as a tip; a body line is as it was.
    void box() {
        QFETCH(bool, plain);
        Box box = make(plain);
        box.widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.widget.get()));
        const int body = darkest(box, 1);
        QCOMPARE(darkest(box, 0), body);

        box.kept->setNotes(kNotes);
        QCOMPARE(grey(box), (QList<int>{0, 3}));  // the empty line has nothing to grey
        QCOMPARE(box.document->toPlainText(), kText);
        QVERIFY(box.document->begin().charFormat().foreground() == QBrush());
        QVERIFY2(darkest(box, 0) > body + 60, qPrintable(QString::number(darkest(box, 0))));
        QCOMPARE(darkest(box, 1), body);

        QCOMPARE(tipAt(box, on(box, 0)), "标题：原样保留，不发送");
        QCOMPARE(tipAt(box, on(box, 3)), "表格：原样保留，不发送");
        QCOMPARE(tipAt(box, on(box, 1)), QString());
        QCOMPARE(tipAt(box, on(box, 4) + QPoint(0, 80)), QString());  // below the last line

        // An edit inside a kept line keeps it grey to its end.
        QTextCursor end(box.document->findBlockByNumber(0));
        end.movePosition(QTextCursor::EndOfBlock);
        end.insertText("（修改）");
        QCOMPARE(grey(box), (QList<int>{0, 3}));

        // Another count of lines than the document's paragraphs: nothing is left alone then.
        QTextCursor split(box.document->findBlockByNumber(1));
        split.insertText("新的一行\n");
        QCOMPARE(grey(box), QList<int>());
        QCOMPARE(box.kept->note(0), QString());
        QCOMPARE(tipAt(box, on(box, 0)), QString());
        box.document->undo();
        QCOMPARE(box.document->blockCount(), kNotes.size());
        QCOMPARE(grey(box), (QList<int>{0, 3}));

        box.kept->setNotes({});
        QCOMPARE(grey(box), QList<int>());
        QCOMPARE(darkest(box, 0), body);
    }
};

QTEST_MAIN(TestKeptLines)
#include "tst_keptlines.moc"
