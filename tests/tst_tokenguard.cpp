#include <QPlainTextEdit>
#include <QTextEdit>
#include <QtTest>

#include <memory>

#include "tokenguard.h"

namespace {

// One box of each kind the window has, behind one face.
struct Box {
    std::unique_ptr<QWidget> widget;
    std::function<QTextCursor()> cursor;
    std::function<void(const QTextCursor&)> set;
    std::function<QString()> text;
};

Box make(bool plain, const QString& text) {
    Box box;
    if (plain) {
        auto* e = new QPlainTextEdit;
        e->setPlainText(text);
        new TokenGuard(e);
        box.widget.reset(e);
        box.cursor = [e] { return e->textCursor(); };
        box.set = [e](const QTextCursor& c) { e->setTextCursor(c); };
        box.text = [e] { return e->toPlainText(); };
    } else {
        auto* e = new QTextEdit;
        e->setPlainText(text);
        new TokenGuard(e);
        box.widget.reset(e);
        box.cursor = [e] { return e->textCursor(); };
        box.set = [e](const QTextCursor& c) { e->setTextCursor(c); };
        box.text = [e] { return e->toPlainText(); };
    }
    return box;
}

// "如⟦[12]⟧所示": the token holds positions 1 to 7.
const QString kLine = QStringLiteral("如⟦[12]⟧所示");

}  // namespace

class TestTokenGuard : public QObject {
    Q_OBJECT

private slots:
    void tokens_stayWhole_data() {
        QTest::addColumn<bool>("plain");
        QTest::newRow("input box") << true;
        QTest::newRow("output box") << false;
    }

    void tokens_stayWhole() {
        QFETCH(bool, plain);
        Box box = make(plain, kLine);
        box.widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.widget.get()));
        QTextCursor c = box.cursor();

        // The arrow keys step over a token, both ways.
        c.setPosition(1);
        box.set(c);
        QTest::keyClick(box.widget.get(), Qt::Key_Right);
        QCOMPARE(box.cursor().position(), 7);
        QTest::keyClick(box.widget.get(), Qt::Key_Left);
        QCOMPARE(box.cursor().position(), 1);

        // A click inside lands past it, coming from before it; a selection that cuts it takes it
        // whole.
        c.setPosition(3);
        box.set(c);
        QCOMPARE(box.cursor().position(), 7);
        c.setPosition(0);
        c.setPosition(4, QTextCursor::KeepAnchor);
        box.set(c);
        QCOMPARE(box.cursor().selectedText(), "如⟦[12]⟧");

        // Typing never lands inside; Backspace and Delete take the token whole.
        c.setPosition(7);
        box.set(c);
        QTest::keyClick(box.widget.get(), Qt::Key_Backspace);
        QCOMPARE(box.text(), "如所示");
    }

    void delete_takesTheTokenWhole_data() { tokens_stayWhole_data(); }

    void delete_takesTheTokenWhole() {
        QFETCH(bool, plain);
        Box box = make(plain, kLine + "\n⟦不成对");
        box.widget->show();
        QTextCursor c = box.cursor();
        c.setPosition(1);
        box.set(c);
        QTest::keyClick(box.widget.get(), Qt::Key_Delete);
        QCOMPARE(box.text(), "如所示\n⟦不成对");
        // A bracket that opens no token is a character like any other.
        c = box.cursor();
        c.setPosition(4);
        box.set(c);
        QTest::keyClick(box.widget.get(), Qt::Key_Delete);
        QCOMPARE(box.text(), "如所示\n不成对");
    }
};

QTEST_MAIN(TestTokenGuard)
#include "tst_tokenguard.moc"
