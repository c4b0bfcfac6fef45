// "来源 → 管理…": the list as the history keeps it, removing, and offline recognition of a PDF
// without a text layer.
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "history.h"
#include "loader.h"
#include "pdf.h"
#include "sourcesdialog.h"
#include "testutil.h"

namespace {

// PDF pages with the text drawn as glyph outlines: no text layer.
bool write_scan(const QString& path, const QString& text, int pages = 1) {
    // The writer opens with page one already started, so the loop asks for a new page only from
    // the second on: pages = 12 makes 11 newPage() calls.
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch one unit is one point, so A4 is about 595 units wide. Six glyphs of 40
    // units starting at x = 60 end near 300, well inside the page.
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(40);
    QPainterPath outline;
    // addText turns the string into curves here, and fillPath later paints only shapes. Drawing
    // with drawText instead could put real text in the PDF and spoil the case.
    outline.addText(60, 120, font, text);
    for (int page = 0; page < pages; ++page) {
        if (page > 0) writer.newPage();
        painter.fillPath(outline, Qt::black);
    }
    // end() finishes the file, so a caller may read the PDF once this has returned true.
    return painter.end();
}

// Every cell of the row must hold an item, because item() gives null for an unset one and the
// result is used directly.
QStringList row_texts(QTableWidget* list, int row) {
    QStringList out;
    for (int c = 0; c < list->columnCount(); ++c) out << list->item(row, c)->text();
    return out;
}

}  // namespace

class TestSourcesDialog : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    // Counts the databases handed out. db_path() raises it first, so the names run h-1.sqlite,
    // h-2.sqlite and so on, and no store sees rows left by an earlier test or data row.
    int dbs_ = 0;

    QString db_path() { return dir_.filePath(QStringLiteral("h-%1.sqlite").arg(++dbs_)); }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        drop_offscreen_noise();
        pdf::testing::use_module(QStringLiteral(SORVANE_PDF_MODULE));
    }

    // One row for each stored state, 0 to 3. State 1 shows its character count as a real 0, while
    // states 2 and 3 show "—" for pages and characters although the row holds 0 for both.
    void rows_data() {
        QTest::addColumn<history::SourceRow>("row");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("recognisable");
        QTest::newRow("read") << history::SourceRow{"/p/a.pdf", "a.pdf", 12, 34567, 0, "s", 1, {}}
                              << QStringList{"a.pdf", "12", "34567", "读取成功"} << false;
        QTest::newRow("no text layer")
            << history::SourceRow{"/p/b.pdf", "b.pdf", 3, 0, 1, "s", 1, "/p/b.pdf：没有文字层"}
            << QStringList{"b.pdf", "3", "0", "无文字层"} << true;
        QTest::newRow("encrypted")
            << history::SourceRow{"/p/c.pdf", "c.pdf", 0, 0, 2, "s", 1, "/p/c.pdf：已加密"}
            << QStringList{"c.pdf", "—", "—", "已加密"} << false;
        QTest::newRow("unreadable text file")
            << history::SourceRow{"/p/d.txt", "d.txt", 0, 0,
                                  3,          "s",     1, "/p/d.txt：不是有效的 UTF-8"}
            << QStringList{"d.txt", "—", "—", "无法读取"} << false;
    }

    // Each state in its words; the tip says why a file could not be read; only a PDF without
    // a text layer offers recognition.
    void rows() {
        QFETCH(history::SourceRow, row);
        QFETCH(QStringList, shown);
        QFETCH(bool, recognisable);
        history::Store store(db_path(), 100);
        // The row goes in before the dialog is built, since the checks expect the list to be
        // filled on construction.
        QVERIFY(store.keep_source(row));
        SourcesDialog dialog(store, localocr::Config());
        QCOMPARE(dialog.list->rowCount(), 1);
        QCOMPARE(row_texts(dialog.list, 0), shown);
        // A row with no error falls back to its path, so the "read" row must have the tip
        // /p/a.pdf.
        QCOMPARE(dialog.list->item(0, 0)->toolTip(), row.error.isEmpty() ? row.path : row.error);
        // Nothing has been selected by the test, so the dialog must open with its buttons already
        // set for the first row.
        QVERIFY(dialog.remove_button->isEnabled());
        QCOMPARE(dialog.recognise_button->isEnabled(), recognisable);
        QVERIFY(dialog.note->text().isEmpty());
    }

    // Both stores are empty but the note must tell them apart: a limit of 100 invites adding
    // sources, a limit of 0 says that they will not be kept.
    void empty() {
        history::Store store(db_path(), 100);
        SourcesDialog dialog(store, localocr::Config());
        QCOMPARE(dialog.list->rowCount(), 0);
        QVERIFY(!dialog.remove_button->isEnabled());
        QVERIFY(!dialog.recognise_button->isEnabled());
        QVERIFY(dialog.note->text().contains("添加"));
        history::Store off(db_path(), 0);
        SourcesDialog without(off, localocr::Config());
        QVERIFY(without.note->text().contains("不会保留"));
    }

    // Removing takes the row and its text from the history and says so.
    void remove() {
        history::Store store(db_path(), 100);
        const QString a = dir_.filePath("a.txt"), b = dir_.filePath("b.txt");
        // The two texts must differ. The lookups below go by sha256, and equal contents would give
        // both files the same hash.
        QVERIFY(write_file(a, "甲乙丙"));
        QVERIFY(write_file(b, "丁戊己"));
        sources::Options remember;
        // With remember set and the store passed along, read_all leaves both files in the history,
        // which is where the dialog finds its two rows.
        remember.remember = true;
        const sources::Loaded loaded = sources::read_all({a, b}, remember, &store);
        SourcesDialog dialog(store, localocr::Config());
        QSignalSpy changed(&dialog, &SourcesDialog::changed);
        QCOMPARE(dialog.list->rowCount(), 2);
        dialog.list->selectRow(0);
        QTest::mouseClick(dialog.remove_button, Qt::LeftButton);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(dialog.list->rowCount(), 1);
        QCOMPARE(dialog.list->item(0, 0)->text(), QStringLiteral("b.txt"));
        QCOMPARE(store.sources().size(), size_t(1));
        // The list alone could look right while the text stayed behind, so the store is asked for
        // both hashes: the first must be gone, the second untouched.
        QVERIFY(!store.source_text(loaded.sources[0].sha256));
        QVERIFY(store.source_text(loaded.sources[1].sha256));
        // The next row is chosen: a second click removes it too.
        QVERIFY(dialog.remove_button->isEnabled());
        QTest::mouseClick(dialog.remove_button, Qt::LeftButton);
        QCOMPARE(dialog.list->rowCount(), 0);
        QVERIFY(!dialog.remove_button->isEnabled());
    }

    // A PDF without a text layer, recognised from the list: its row turns 读取成功.
    void recognise() {
        // Another font might lack these characters, and the page would then hold no shapes that
        // can be recognised as the text.
        if (!QFontDatabase().families().contains("Noto Sans CJK SC")) QSKIP("no Noto Sans CJK");
        history::Store store(db_path(), 100);
        const QString scan = dir_.filePath("scan.pdf");
        QVERIFY(write_scan(scan, QStringLiteral("深度学习方法")));
        sources::Options remember;
        remember.remember = true;
        // This call also stores the source. Checking its state first proves that any text found
        // later came from recognition and not from the PDF itself.
        QCOMPARE(sources::read_all({scan}, remember, &store).sources[0].state,
                 Source::State::NoTextLayer);
        SourcesDialog dialog(store, localocr::Config());
        QSignalSpy changed(&dialog, &SourcesDialog::changed);
        dialog.list->selectRow(0);
        QVERIFY(dialog.recognise_button->isEnabled());
        // Without Tesseract a message says so; it is answered here.
        QString warned;
        // The click below returns only when the dialog's handler does, and a modal box would hold
        // it there. The timer must run before the click so that it can fire inside the box's own
        // event loop.
        QTimer answer;
        answer.setInterval(10);
        connect(&answer, &QTimer::timeout, [&] {
            // Another modal widget may be active while recognition runs; the cast lets only a
            // message box be answered.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                warned = box->text();
                box->accept();
            }
        });
        answer.start();
        QTest::mouseClick(dialog.recognise_button, Qt::LeftButton);
        answer.stop();
        // Only a message naming Tesseract or a model skips the test. Any other message is a
        // failure, and the next line prints it.
        if (warned.contains("Tesseract") || warned.contains("model")) QSKIP("no Tesseract here");
        QVERIFY2(warned.isEmpty(), qPrintable(warned));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(dialog.list->item(0, SourcesDialog::State)->text(), QStringLiteral("读取成功"));
        // toInt() gives 0 for "—" as well, so this passes only for a real, positive count.
        QVERIFY(dialog.list->item(0, SourcesDialog::Chars)->text().toInt() > 0);
        QVERIFY(!dialog.recognise_button->isEnabled());
        // The table and the history must agree, so the stored number is turned back into a state
        // and checked too.
        QCOMPARE(sources::state_from(store.sources()[0].state), Source::State::Read);
    }

    // Cancelled: the source stays as it was, and nothing is said.
    void recogniseCancelled() {
        if (!QFontDatabase().families().contains("Noto Sans CJK SC")) QSKIP("no Noto Sans CJK");
        history::Store store(db_path(), 100);
        const QString scan = dir_.filePath("long-scan.pdf");
        // Twelve pages keep the run going long enough for the poll to press the button before it
        // ends.
        QVERIFY(write_scan(scan, QStringLiteral("自然语言处理"), 12));
        sources::Options remember;
        remember.remember = true;
        sources::read_all({scan}, remember, &store);
        SourcesDialog dialog(store, localocr::Config());
        QSignalSpy changed(&dialog, &SourcesDialog::changed);
        dialog.list->selectRow(0);
        bool cancelled = false, warned = false;
        QTimer poll;
        poll.setInterval(10);
        // Runs every 10 ms inside the click below. A message box is closed so that the click can
        // return, and the progress dialog is looked up afresh each time because it may not exist
        // yet.
        connect(&poll, &QTimer::timeout, [&] {
            if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                warned = true;
                QApplication::activeModalWidget()->close();
            }
            auto* progress = dialog.findChild<QProgressDialog*>();
            auto* button = progress ? progress->findChild<QPushButton*>() : nullptr;
            // Waiting for a value of at least 1 puts the cancel in the middle of the work, not
            // before it; the flag keeps later ticks from clicking again.
            if (button && progress->value() >= 1 && !cancelled) {
                cancelled = true;
                button->click();  // as the user does: cancel() alone is no request
            }
        });
        poll.start();
        QTest::mouseClick(dialog.recognise_button, Qt::LeftButton);
        poll.stop();
        if (warned) QSKIP("no Tesseract here");
        // Without this a run that finished before the click could not be told from one that was
        // cancelled.
        QVERIFY(cancelled);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(dialog.list->item(0, SourcesDialog::State)->text(), QStringLiteral("无文字层"));
        QCOMPARE(sources::state_from(store.sources()[0].state), Source::State::NoTextLayer);
    }
};

// addColumn and QFETCH in rows() look the column's type up in Qt's meta-type system.
Q_DECLARE_METATYPE(history::SourceRow)

QTEST_MAIN(TestSourcesDialog)
#include "tst_sourcesdialog.moc"
