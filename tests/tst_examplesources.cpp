#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QTextBrowser>
#include <QToolTip>
#include <QtTest>

#include "example.h"
#include "history.h"
#include "limitedtranslator.h"
#include "modal.h"
#include "reapi.h"
#include "runmarks.h"
#include "settings.h"
#include "sourcesdialog.h"
#include "testutil.h"

namespace {

const QString X = QStringLiteral("甲乙丙丁戊己庚辛壬癸子丑寅");  // 13
const QString Y = QStringLiteral("一二三四五六七八九十百千万");  // 13

QAction* action(const Example& w, const QString& text) {
    for (QAction* a : w.findChildren<QAction*>()) {
        if (a->text() == text) return a;
    }
    return nullptr;
}

// The status bar's label that holds text, by its start.
QString status_with(const Example& w, const QString& start) {
    for (const QLabel* l : w.statusBar()->findChildren<QLabel*>()) {
        if (l->text().startsWith(start)) return l->text();
    }
    return QString();
}

}  // namespace

// The window's "来源": runs found in a source marked in both boxes, with their tooltips, the
// status bar's share, F3 through them, and rewriting only what they flag.
class TestExampleSources : public QObject {
    Q_OBJECT

    std::unique_ptr<FreshDataHome> home_;
    QTemporaryDir dir_;

    QString write(const QString& name, const QString& text) {
        QFile file(dir_.filePath(name));
        if (!file.open(QIODevice::WriteOnly)) return QString();
        file.write(text.toUtf8());
        return file.fileName();
    }

    std::unique_ptr<Example> make() {
        home_ = std::make_unique<FreshDataHome>();
        CaptureFd quiet;
        auto w = std::make_unique<Example>(Settings());
        w->setSettingsFile(dir_.filePath("sorvane.ini"));
        w->resize(720, 480);
        return w;
    }

private slots:
    void initTestCase() { drop_offscreen_noise(); }

    void marks_inBothBoxesWithTooltips() {
        auto w = make();
        const QString input = QString("前言：" + X + "。\n自己写的一句话。");
        w->textboxedit->setPlainText(input);
        QVERIFY(w->loadSources({write("甲文.txt", "另有" + X + "。"), write("乙文.txt", Y)}));
        auto* inputMarks = w->textboxedit->findChild<RunMarks*>();
        QVERIFY(inputMarks);
        QTRY_COMPARE(inputMarks->sourceRuns().size(), size_t(1));
        const similarity::Run run = inputMarks->sourceRuns()[0];
        QCOMPARE(input.mid(run.begin, run.end - run.begin), X);
        QCOMPARE(inputMarks->tipAt(run.begin + 2), QString("来源：甲文.txt"));
        QCOMPARE(inputMarks->tipAt(0), QString());
        // The status bar's share; the largest source named.
        QCOMPARE(status_with(*w, "｜与来源相同"),
                 QString("｜与来源相同：13 字，占 59.1%（最多：甲文.txt 59.1%）"));

        // The tooltip shows over the run.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTextCursor at(w->textboxedit->document());
        at.setPosition(run.begin + 3);
        const QPoint inside = w->textboxedit->cursorRect(at).center();
        QHelpEvent help(QEvent::ToolTip, inside, w->textboxedit->viewport()->mapToGlobal(inside));
        QApplication::sendEvent(w->textboxedit->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), QString("来源：甲文.txt"));
        // Painted where the run stands.
        const auto painted = inputMarks->painted(w->textboxedit->viewport()->rect());
        QCOMPARE(painted.size(), size_t(1));
        QVERIFY(painted[0].contains(QPointF(inside)));

        // F3 in the input box selects it.
        w->textboxedit->setFocus();
        w->textboxedit->moveCursor(QTextCursor::Start);
        w->nextMark();
        QCOMPARE(w->textboxedit->textCursor().selectedText(), X);

        // The output box's copy of it is marked too, once it stands there.
        w->text_browser->setPlainText(QString("结果：" + X + Y));
        auto* outputMarks = w->text_browser->findChild<RunMarks*>();
        QTRY_COMPARE(outputMarks->sourceRuns().size(), size_t(1));
        QCOMPARE(outputMarks->sourceRuns()[0].end - outputMarks->sourceRuns()[0].begin, 26);
        // One mark where two runs meet: its tooltip names both sources.
        QCOMPARE(outputMarks->tipAt(20), QString("来源：甲文.txt\n来源：乙文.txt"));

        // An edit inside the run drops its mark until the check has run again.
        QTextCursor edit(w->textboxedit->document());
        edit.setPosition(run.begin + 4);
        edit.insertText("外");
        QVERIFY(inputMarks->sourceRuns().empty());
    }

    // With "只改写与来源相同的段落" checked, a line no source flags is never sent and comes back
    // as written; the status bar says how many were left.
    void onlyFlagged_sendsFlaggedLinesAlone() {
        for (const bool only : {true, false}) {
            auto w = make();
            LimitedTranslator fake(LimitedTranslator::Kind::Reapi, 1000, 1000);
            reapi::Reapi backend(fake.reapi_config());
            w->capi = &backend;
            QVERIFY(w->loadSources({write("来源.txt", X + Y)}));
            QTRY_VERIFY(!w->findChildren<RunMarks*>().isEmpty());
            const QString own = "这一段是自己写的。";
            w->textboxedit->setPlainText(QString(X + Y + "。\n" + own));
            action(*w, "只改写与来源相同的段落")->setChecked(only);
            QTRY_VERIFY(!status_with(*w, "｜与来源相同").isEmpty());
            CaptureFd quiet;
            QTest::mouseClick(w->button, Qt::LeftButton);
            QTRY_VERIFY(!w->text_browser->toPlainText().isEmpty());
            QString sent;
            for (const auto& s : fake.seen()) sent += s.text;
            QVERIFY(sent.contains(X));
            QCOMPARE(sent.contains(own), !only);
            const QStringList lines = w->text_browser->toPlainText().split('\n');
            QCOMPARE(lines.size(), 2);
            if (only) QCOMPARE(lines[1], own);
            QTRY_COMPARE(status_with(*w, "｜与来源相同").contains("1 段未标出，保持原样"), only);
            // The line left is no heading: the figure's line does not count it with them.
            QVERIFY(!status_with(*w, "与原文").isEmpty());
            QVERIFY(!status_with(*w, "与原文").contains("原样保留"));
        }
    }

    // 开始 right after the start, before any check has read the kept list, still sends only
    // the lines that a kept source flags.
    void onlyFlagged_waitsForTheKeptList() {
        home_ = std::make_unique<FreshDataHome>();
        const QString own = "这一段是自己写的。";
        const QString text = QString(X + Y + "。\n" + own);
        {
            CaptureFd quiet;
            Example first{Settings()};
            first.setSettingsFile(dir_.filePath("sorvane.ini"));
            QVERIFY(first.loadSources({write("来源.txt", X + Y)}));
            QTRY_VERIFY(!first.findChildren<RunMarks*>().isEmpty());
            first.textboxedit->setPlainText(text);
            QTRY_VERIFY(!status_with(first, "｜与来源相同").isEmpty());
        }
        CaptureFd quiet;
        Example next{Settings()};
        next.setSettingsFile(dir_.filePath("sorvane.ini"));
        LimitedTranslator fake(LimitedTranslator::Kind::Reapi, 1000, 1000);
        reapi::Reapi backend(fake.reapi_config());
        next.capi = &backend;
        action(next, "只改写与来源相同的段落")->setChecked(true);
        next.textboxedit->setPlainText(text);
        QTest::mouseClick(next.button, Qt::LeftButton);  // before the check's pause has passed
        QTRY_VERIFY(!next.text_browser->toPlainText().isEmpty());
        QString sent;
        for (const auto& s : fake.seen()) sent += s.text;
        QVERIFY(sent.contains(X));
        QVERIFY(!sent.contains(own));
        QCOMPARE(next.text_browser->toPlainText().split('\n').value(1), own);
    }

    // The sources kept from the last time come back once there is text to check; a window
    // closed while they are read ends cleanly (the reading never outlives the history).
    void listed_readAgainAtTheFirstCheck() {
        home_ = std::make_unique<FreshDataHome>();
        CaptureFd quiet;
        const QString source = write("丙文.txt", X);
        const QString text = QString("前言：" + X + "。");
        {
            Example first{Settings()};
            first.setSettingsFile(dir_.filePath("sorvane.ini"));
            QVERIFY(first.loadSources({source}));
            first.textboxedit->setPlainText(text);
            QTRY_VERIFY(!first.textboxedit->findChild<RunMarks*>()->sourceRuns().empty());
        }
        {
            Example next{Settings()};
            next.setSettingsFile(dir_.filePath("sorvane.ini"));
            next.textboxedit->setPlainText(text);
            QTRY_VERIFY(!next.textboxedit->findChild<RunMarks*>()->sourceRuns().empty());
        }
        for (int i = 0; i < 5; ++i) {
            Example closing{Settings()};
            closing.setSettingsFile(dir_.filePath("sorvane.ini"));
            QVERIFY(closing.loadSources({}));
        }
    }

    // "查重报告…" shows the report of the output (the input while it is empty), and "保存…"
    // writes it as one HTML file.
    void report_shownAndSaved() {
        auto w = make();
        w->textboxedit->setPlainText(QString("他写道：" + X + "。"));
        QVERIFY(w->loadSources({write("甲文.txt", X)}));
        QTRY_VERIFY(!w->textboxedit->findChild<RunMarks*>()->sourceRuns().empty());
        const QString path = dir_.filePath("报告.html");
        QString shown;
        bool answered = false;
        // The report, then the file dialog its 保存… opens, then the report closed.
        QTimer poll;
        poll.setInterval(10);
        int step = 0;
        connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            if (step == 0 && !qobject_cast<QFileDialog*>(modal)) {
                step = 1;
                auto* view = modal->findChild<QTextBrowser*>();
                if (view) shown = view->toPlainText();
                for (QPushButton* b : modal->findChildren<QPushButton*>()) {
                    if (b->text() == "保存…")
                        QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
                }
            } else if (step == 1 && qobject_cast<QFileDialog*>(modal)) {
                step = 2;
                choose_file(modal, path);
            } else if (step == 2 && !qobject_cast<QFileDialog*>(modal) && QFile::exists(path)) {
                answered = true;
                poll.stop();
                qobject_cast<QDialog*>(modal)->reject();
            }
        });
        poll.start();
        action(*w, "查重报告…")->trigger();
        QVERIFY(answered);
        QVERIFY(shown.contains("查重报告"));
        QVERIFY(shown.contains("甲文.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        QVERIFY(html.startsWith("<!DOCTYPE html>"));
        QVERIFY(html.contains("<mark>" + X + "</mark>"));
    }

    void onlyFlagged_writtenToTheSettingsFile() {
        auto w = make();
        QAction* only = action(*w, "只改写与来源相同的段落");
        only->trigger();
        QVERIFY(!only->isChecked());
        QCOMPARE(read_settings(dir_.filePath("sorvane.ini")).rewrite.only_flagged, false);
        only->trigger();
        QCOMPARE(read_settings(dir_.filePath("sorvane.ini")).rewrite.only_flagged, true);
    }
    // With no history kept ([history] keep = 0) the sources added stay for the session: their
    // marks show, 管理… lists them and removes one, and nothing is written.
    void sessionSources_withoutHistory() {
        home_.reset();  // the last one's end would set the data folder back after this one's start
        home_ = std::make_unique<FreshDataHome>();
        Settings settings;
        settings.history.keep = 0;
        std::unique_ptr<Example> w;
        {
            CaptureFd quiet;
            w = std::make_unique<Example>(settings);
        }
        w->setSettingsFile(dir_.filePath("sorvane.ini"));
        w->textboxedit->setPlainText(X + "\n" + Y);
        const QString a = write("session-a.txt", X);
        bool answered = false;
        {
            auto answer = on_next_modal([&](QWidget* modal) { choose_file(modal, a); }, &answered);
            action(*w, "添加…")->trigger();
        }
        QVERIFY(answered);
        auto* marks = w->textboxedit->findChild<RunMarks*>();
        QTRY_COMPARE(marks->sourceRuns().size(), size_t(1));
        QVERIFY(w->loadSources({write("session-b.txt", Y)}));
        QTRY_COMPARE(marks->sourceRuns().size(), size_t(2));

        QStringList listed;
        answered = false;
        {
            auto answer = on_next_modal(
                [&](QWidget* modal) {
                    auto* dialog = qobject_cast<SourcesDialog*>(modal);
                    QVERIFY(dialog);
                    for (int r = 0; r < dialog->list->rowCount(); ++r) {
                        listed << dialog->list->item(r, SourcesDialog::Name)->text();
                    }
                    dialog->list->selectRow(0);
                    dialog->remove_button->click();
                    dialog->reject();
                },
                &answered);
            action(*w, "管理…")->trigger();
        }
        QVERIFY(answered);
        QCOMPARE(listed, QStringList({"session-a.txt", "session-b.txt"}));
        // The one left still marks its run.
        QTRY_COMPARE(marks->sourceRuns().size(), size_t(1));
        QCOMPARE(marks->sourceRuns()[0].begin, X.size() + 1);
        QVERIFY(!QFileInfo::exists(history::default_path()));
    }
};

QTEST_MAIN(TestExampleSources)
#include "tst_examplesources.moc"
