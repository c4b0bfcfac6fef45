/*
 * Runs the program's main window through a Qt Test suite and checks what a user would see: both
 * text boxes, the status bar, the painted marks, the dialogs, standard output and the history
 * file. A typical test builds an Example with make(), points it at a ScriptedBackend or a local
 * fake server, presses the start button and compares the result. A modal dialog blocks the click
 * or trigger that opens it, so its handler has to be armed with on_next_modal beforehand, and a
 * flag then proves that it ran. Tests share one process, and with it the working directory, PATH,
 * the clipboard, the URL handler and the data folder, so what one test changes there has to be put
 * back or renewed.
 */
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QToolBar>
#include <QtTest>
#include <functional>
#include <string>
#include <thread>

#include "brokenserver.h"
#include "capture.h"
#include "docxfixture.h"
#include "elidedlabel.h"
#include "example.h"
#include "fakeocr.h"
#include "fakeserver.h"
#include "history.h"
#include "historywindow.h"
#include "keptlines.h"
#include "limitedtranslator.h"
#include "modal.h"
#include "ocrapi.h"
#include "reapi.h"
#include "runmarks.h"
#include "settingsdialog.h"
#include "testpki.h"
#include "testutil.h"
#include "txapi.h"
#include "wx.h"

namespace {

// A back-end that records what it was asked and answers what it is told.
struct ScriptedBackend : RewriteBackend {
    // Without a value it stands for a failed rewrite: the window then empties its output box and
    // the status bar reads 翻译失败. An empty string would be a result like another.
    std::optional<QString> answer;
    // Grows by one entry for each api() call and is not cleared between clicks, so its size counts
    // the requests and last() is the newest text.
    QStringList asked;
    // Records the text before answering, so a test that scripts a failure can still check what was
    // sent. It returns at once, without a network.
    std::optional<QString> api(const QString& text) override {
        asked << text;
        return answer;
    }
    QString service() const override { return "translate"; }  // what history stores
};

// Types text as key presses, Chinese included.
void type_into(QWidget* widget, const QString& text) {
    // One key event goes out per UTF-16 unit, so a character outside the BMP would arrive as two
    // halves; the callers pass BMP text. The text travels in the event itself, because
    // QTest::keyClicks turns its string into single-byte characters and would lose Chinese.
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Searches the dialog's whole tree of children for a button with exactly this text, a mnemonic's
// ampersand included, as in "&Yes". click() is synchronous: whatever the button opens or closes
// has happened by the time this returns, so a handler for a second dialog must be armed before the
// call.
void click_button(QWidget* modal, const QString& text) {
    for (QAbstractButton* b : modal->findChildren<QAbstractButton*>()) {
        if (b->text() == text) return b->click();
    }
    // QFAIL marks the test as failed but returns from this helper alone, so the caller's own
    // statements still run afterwards.
    QFAIL(qPrintable("no button " + text));
}

// Stands in for the desktop's browser: records the addresses it is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by name through the meta-object system, so open() must stay a slot of
    // that name taking a QUrl. Addresses of other schemes than https do not come here.
    UrlRecorder() { QDesktopServices::setUrlHandler("https", this, "open"); }
    // The registration is global and holds a pointer to this object. Without this line a later
    // test that opens a link would reach a destroyed recorder.
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler("https"); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// Labels carry no object name to search by, so the style sheet identifies them. The comparison is
// exact, down to the two blanks in "border: 2px  solid black", and a miss gives null, which
// callers must check before use.
QLabel* label_with_style(const Example& w, const QString& style) {
    for (QLabel* l : w.findChildren<QLabel*>()) {
        if (l->styleSheet() == style) return l;
    }
    return nullptr;
}

// Compared with pixels for exact equality, so it has to be the very colour the window paints. A
// slightly different tint there would make marked_text report no marks.
const QColor kMark("#ffd6d6");

// The box's plain text with each stretch of characters painted in the marks' colour in
// brackets, read from what the box shows; a line break between two painted characters belongs
// to their stretch.
QString marked_text(QTextEdit* edit) {
    // The picture holds what the viewport shows now. Asking it for a pixel outside its bounds
    // gives an invalid colour, so a character scrolled out of view reads as unmarked; the helper
    // suits texts that fit the box.
    const QImage image = edit->viewport()->grab().toImage();
    const QString text = edit->toPlainText();
    // Has one flag per UTF-16 unit, false at first. Document positions and indexes into the plain
    // text coincide, which lets the same i address the string, the cursor and this vector.
    QVector<bool> painted(text.size());
    QTextCursor cursor(edit->document());
    for (int i = 0; i < text.size(); ++i) {
        // A line break has no area of its own to look at. Its flag stays false and on() decides
        // about it later from its neighbours.
        if (text[i] == '\n') continue;
        // The two halves of a surrogate pair are one glyph, measured at the high half. The low
        // half copies that answer, which works because the loop runs from left to right and
        // well-formed text has the high half first.
        if (text[i].isLowSurrogate()) {
            painted[i] = painted[i - 1];
            continue;
        }
        cursor.setPosition(i);
        // The cell runs from the cursor's place before the character over the character's own
        // advance. The cursor rectangle of the next position would not do as a right edge: at a
        // wrap it lies on the following line.
        const QRect from = edit->cursorRect(cursor);
        const int width =
            edit->fontMetrics().horizontalAdvance(text.mid(i, text[i].isHighSurrogate() ? 2 : 1));
        const QRect to(from.left() + width, from.top(), 1, from.height());
        // One pixel of the exact colour is enough, since the glyph's ink hides part of the
        // background. The outermost rows and columns are left out, so that a neighbour's mark
        // touching the edge does not count for this character.
        for (int y = from.top() + 1; y < from.bottom() && !painted[i]; ++y) {
            for (int x = from.left() + 1; x < to.left() - 1 && !painted[i]; ++x) {
                painted[i] = image.pixelColor(x, y) == kMark;
            }
        }
    }
    const auto on = [&](int i) {
        // Positions before the first and after the last character count as unpainted. The loop
        // below relies on this to ask about i - 1 and i + 1 at both ends of the text.
        if (i < 0 || i >= text.size()) return false;
        if (painted[i]) return true;
        // With both neighbours painted, "ab\ncd" comes out as one stretch, "[ab\ncd]". Two breaks
        // in a row end a stretch, because each has an unpainted break beside it.
        return text[i] == '\n' && i > 0 && i + 1 < text.size() && painted[i - 1] && painted[i + 1];
    };
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        // A bracket opens where the paint begins and closes where it ends: with characters 1 and 2
        // of "abcd" painted the result is "a[bc]d". Two runs that touch would therefore read as
        // one.
        if (on(i) && !on(i - 1)) out += '[';
        out += text[i];
        if (on(i) && !on(i + 1)) out += ']';
    }
    return out;
}

// Relies on the window having a single check box, which startup_layout asserts; with a second one,
// findChild could return either.
QCheckBox* check_box(const Example& w) {
    return w.findChild<QCheckBox*>();
}

// Renders the widget anew and stops at the first pixel that matches exactly, so "true" says only
// that the colour occurs somewhere. Text that has the colour's neighbours through anti-aliasing
// does not match.
bool shows_colour(QWidget* widget, const QColor& colour) {
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour) return true;
        }
    }
    return false;
}

// The results of the history's entries, newest first, as the file holds them now.
QStringList history_results() {
    // Opens a store of its own on the history file, so the answer is what has reached the disk and
    // not what a window still holds in memory. The path follows the data folder in force, that of
    // the window made last.
    history::Store store(history::default_path(), 1000);
    QStringList out;
    for (const history::Row& row : store.rows()) out << store.entry(row.id).value().result;
    return out;
}

// A source of about n characters, in lines of four sentences, and a rewrite that keeps every
// third sentence word for word: marked runs all through it, the first at its start.
std::pair<QString, QString> long_pair(int n) {
    // The size is tested before a sentence is added, so the source may pass n by up to one
    // sentence and its line break. Altered sentences swap character for character, which keeps
    // both strings equally long and their positions aligned.
    QString source, result;
    for (int i = 0; source.size() < n; ++i) {
        const QString sentence = QString("第%1句说明了这一章里的一个观点").arg(i);
        source += sentence + "。";
        // Sentences 0, 3, 6 and so on stay as they are, 15 characters or more without their full
        // stop. In the others the swap of 这 and 一 leaves pieces too short for a run of 13:
        // sentence 1 shares "第1句说明了", 7 characters at most with its surroundings.
        result += (i % 3 == 0 ? sentence
                              : QString(sentence).replace(u'这', u'那').replace(u'一', u'某')) +
                  "。";
        if (i % 4 == 3) {
            source += '\n';
            result += '\n';
        }
    }
    return {source, result};
}

// Looks actions up by their exact text, mnemonic ampersand and ellipsis included. It returns null
// when there is none, so a renamed menu item shows up as a null pointer at the caller.
QAction* action(const Example& w, const QString& text) {
    for (QAction* a : w.findChildren<QAction*>()) {
        if (a->text() == text) return a;
    }
    return nullptr;
}

}  // namespace

// Qt Test runs the private slots one after another in the order declared, initTestCase first and
// cleanupTestCase last. A slot whose name ends in _data fills the table for the slot named before
// the ending, which then runs once per row.
class TestExample : public QObject {
    Q_OBJECT

private:
    // Serves as the working directory for the whole run, so relative paths such as "img" end up in
    // here. It is shared: an image one test leaves behind is there when a later test builds its
    // window.
    QTemporaryDir dir_;
    QString savedCwd_;

    // Folders are kept until the suite ends, not just as long as their window. Tests read the
    // history after destroying the window, and make() with sameHome needs the last folder still
    // there.
    std::vector<std::unique_ptr<FreshDataHome>> homes_;

    // Each window keeps its history in a data folder of its own, unless it is to find the
    // previous window's, as after a restart.
    std::unique_ptr<Example> make(const Settings& s = Settings(), bool sameHome = false) {
        // The first window of a run gets a folder even when sameHome is asked for, since there is
        // none to share yet. A second window built without sameHome moves the history's path away
        // from the first one's.
        if (!sameHome || homes_.empty()) homes_.push_back(std::make_unique<FreshDataHome>());
        CaptureFd quiet;  // the start-up image check writes its line
        auto w = std::make_unique<Example>(s);
        // Windows start from the same size in each test, so wrapping and scrolling are comparable.
        // Qt raises the height to the window's minimum where that is more than 480.
        w->resize(720, 480);
        return w;
    }

private slots:
    void initTestCase() {
        drop_offscreen_noise();
        savedCwd_ = QDir::currentPath();
        // Has to happen before the first window exists, because windows look for and remove files
        // by relative path.
        QDir::setCurrent(dir_.path());
    }
    // The process leaves the temporary folder before dir_ is destroyed and deletes it.
    void cleanupTestCase() { QDir::setCurrent(savedCwd_); }

    void startup_layout() {
        auto w = make();
        QCOMPARE(w->windowTitle(), QString("Sorvane"));
        // No smaller than 720 x 480, and taller only where the status bar would cover a widget.
        QCOMPARE(w->minimumWidth(), 720);
        // make() asks for 480, and resize() cannot go below the minimum height; the larger of the
        // two is what stands.
        QCOMPARE(w->geometry(), QRect(300, 300, 720, std::max(480, w->minimumHeight())));
        // make() does not call show(), so this also pins down that the window shows itself on
        // construction.
        QVERIFY(w->isVisible());
        // capi is a plain base-class pointer, and the cast gives null for another back-end. The
        // tests use this to tell which one is chosen.
        QVERIFY(dynamic_cast<reapi::Reapi*>(w->capi));

        // The places of old, a row lower only where the bars need the room.
        const int dy = w->textboxedit->y() - 60;
        const int bars = w->menuBar()->height() + w->toolbar->height();
        // With bars of 66 pixels, for example, dy is 6 and the start button is expected at 316;
        // with 60 or less nothing moves. The radio buttons and the check box are expected at 30 in
        // either case.
        QVERIFY(dy == std::max(0, bars - 60));
        QCOMPARE(w->textboxedit->geometry(), QRect(20, 60 + dy, 330, 240));
        QVERIFY(w->textboxedit->toPlainText().isEmpty());
        QCOMPARE(w->text_browser->geometry(), QRect(360, 60 + dy, 330, 240));
        QVERIFY(w->text_browser->toPlainText().isEmpty());
        QCOMPARE(w->button->text(), QString("开始"));
        QCOMPARE(w->button->pos(), QPoint(200, 310 + dy));
        QCOMPARE(w->button->toolTip(), QString("This is an a button"));
        QCOMPARE(w->buttonocr->text(), QString("文字识别"));
        QCOMPARE(w->buttonocr->pos(), QPoint(400, 310 + dy));
        QCOMPARE(w->buttonocr->toolTip(), QString("This is an ocr button"));

        const auto checks = w->findChildren<QCheckBox*>();
        QCOMPARE(checks.size(), 1);
        QCOMPARE(checks[0]->text(), QString("高级去重"));
        QCOMPARE(checks[0]->pos(), QPoint(360, 30));
        QVERIFY(checks[0]->isChecked());

        QCOMPARE(w->cb0->text(), QString("默认接口"));
        QCOMPARE(w->cb0->pos(), QPoint(60, 30));
        QVERIFY(w->cb0->isChecked());
        QCOMPARE(w->cb1->text(), QString("高级接口"));
        QCOMPARE(w->cb1->pos(), QPoint(160, 30));
        QVERIFY(!w->cb1->isChecked());
        // These ids are what a switch prints to standard output, 1 for the default back-end and 2
        // for the advanced one, so renumbering the group changes the program's output.
        QCOMPARE(w->bg1->id(w->cb0), 1);
        QCOMPARE(w->bg1->id(w->cb1), 2);
        QVERIFY(w->bg1->exclusive());

        QLabel* notice = label_with_style(*w, "font:16px;color:red");
        QVERIFY(notice);
        // Three lines of 16 pixels need more than 50 in most fonts: the label grows to fit them.
        QCOMPARE(notice->pos(),
                 QPoint(200, std::max(350 + dy, w->button->geometry().bottom() + 10)));
        QCOMPARE(notice->width(), 400);
        QCOMPARE(notice->height(), std::max(50, notice->sizeHint().height()));
        QCOMPARE(notice->text(), QString("如果结果显示空白，请更换接口!\n"
                                         "窗口未响应属于正常情况，等待即可!\n"
                                         "关注 Dunrelle 微信公众号获取内测版本和更多软件!"));
        QLabel* qr = label_with_style(*w, "border: 2px  solid black");
        QVERIFY(qr);
        QCOMPARE(qr->geometry(), QRect(20, 310 + dy, 150, 150));
        QVERIFY(!qr->hasScaledContents());

        // Later siblings are drawn above earlier ones: the notice is the last child widget.
        QCOMPARE(w->children().indexOf(notice) > w->children().indexOf(qr), true);
        // The order of children() is the order of stacking as well, so creating these widgets in
        // another sequence would change which one covers the other where they overlap.
        QVERIFY(w->children().indexOf(qr) > w->children().indexOf(w->buttonocr));
        QVERIFY(w->children().indexOf(w->textboxedit) > w->children().indexOf(w->text_browser));
    }

    void start_showsResultAsPlainTextOrEmptiesTheBox() {
        auto w = make();
        ScriptedBackend backend;
        // The window gets the address of a local object and does not own it. The backend must stay
        // alive through each click and each event that may start a rewrite.
        w->capi = &backend;
        w->textboxedit->setPlainText(" 原文 ");

        // Markup in an answer must come out as typed. If the box took it for HTML, its plain text
        // would read "重要提示".
        backend.answer = QString("<b>重要</b>提示");
        QTest::mouseClick(w->button, Qt::LeftButton);
        // The blanks around the text arrive at the back-end: the window does not trim its input.
        QCOMPARE(backend.asked, QStringList{" 原文 "});
        QCOMPARE(w->text_browser->toPlainText(), QString("<b>重要</b>提示"));

        backend.answer.reset();
        QTest::mouseClick(w->button, Qt::LeftButton);
        // A failure must not leave the previous result standing, where it could be taken for the
        // answer to the present text.
        QVERIFY(w->text_browser->toPlainText().isEmpty());
        QCOMPARE(w->textboxedit->toPlainText(), QString(" 原文 "));

        // The check box is not read, and an empty input is passed on too.
        w->findChild<QCheckBox*>()->setChecked(false);
        w->textboxedit->clear();
        backend.answer = QString("空");
        QTest::mouseClick(w->button, Qt::LeftButton);
        QCOMPARE(backend.asked.last(), QString());
        QCOMPARE(w->text_browser->toPlainText(), QString("空"));
    }

    void switch_writesItsIdAndTheNextStartUsesTheChosenBackend() {
        // Each back-end's fake answers a text of its own.
        FakeServer plain([](httplib::Server& s) {
            // The handler ignores the request, so both legs of the round trip get the same text
            // and the output box shows the answer to the last one.
            s.Get("/api/trans/vip/translate", [](const httplib::Request&, httplib::Response& res) {
                res.set_content(R"({"trans_result":[{"dst":"默认"}]})", "application/json");
            });
        });
        FakeServer tls(
            [](httplib::Server& s) {
                // The advanced back-end talks HTTPS, so this fake needs a certificate, and
                // s.ca_file below makes the client accept it.
                s.Post("/", [](const httplib::Request&, httplib::Response& res) {
                    res.set_content(R"({"Response":{"TargetText":"高级","Source":"en","Target":)"
                                    R"("zh","RequestId":"1"}})",
                                    "application/json");
                });
            },
            test_pki().server_cert, test_pki().server_key);
        Settings s;
        s.translate.host = plain.host();
        s.tmt.host = tls.host();
        s.tmt.region = "ap-chengdu";
        s.ca_file = test_pki().ca;
        auto w = make(s);
        w->textboxedit->setPlainText("文本");

        CaptureFd out;
        QTest::mouseClick(w->cb1, Qt::LeftButton);
        QVERIFY(w->cb1->isChecked());
        QVERIFY(dynamic_cast<txapi::Txapi*>(w->capi));
        QTest::mouseClick(w->button, Qt::LeftButton);
        // Kept aside, because the rewrite through the other back-end overwrites the box before the
        // comparisons are made.
        const QString advanced = w->text_browser->toPlainText();
        QTest::mouseClick(w->cb0, Qt::LeftButton);
        QTest::mouseClick(w->cb0, Qt::LeftButton);  // the checked one again: same line again
        QVERIFY(dynamic_cast<reapi::Reapi*>(w->capi));
        QTest::mouseClick(w->button, Qt::LeftButton);
        // Clicking cb1 gives "2", and each of the two clicks on cb0 gives "1". The two rewrites in
        // between add nothing.
        QCOMPARE(out.take(), QByteArray("2\n1\n1\n"));
        QCOMPARE(advanced, QString("高级"));
        QCOMPARE(w->text_browser->toPlainText(), QString("默认"));
    }

    // The figure's share is taken over the result's counted characters, which leaves out
    // punctuation, blanks and line breaks and takes a surrogate pair as one. In the last row 𠀀, 甲,
    // 前 and the run of four make 7, and 4 of 7 is 57.1%.
    void report_data() {
        QTest::addColumn<int>("minRun");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("answer");  // the back-end's result
        QTest::addColumn<QString>("shown");   // the output box's text, its marks in brackets
        QTest::addColumn<QString>("figure");
        // x and y are 13 characters long each, just the smallest run that counts in the first
        // three rows. Taking one away must make the mark disappear.
        const QString x = "甲乙丙丁戊己庚辛壬癸子丑寅";
        const QString y = "一二三四五六七八九十百千万";
        // The separator in the source differs from the one in the answer, so the two runs cannot
        // join. Counted characters are 13 + 外 + 13 = 27, and 26 of 27 is 96.3%.
        QTest::newRow("two runs") << 13 << QString(x + "中" + y) << QString(x + "，外！" + y)
                                  << QString("[" + x + "]，外！[" + y + "]")
                                  << "与原文连续相同（≥13 字）：2 处，共 26 字，占 96.3%";
        // One below the limit: twelve characters agree and 卯 breaks the run before the thirteenth.
        QTest::newRow("12 shared: no mark")
            << 13 << x << QString(x.left(12) + "卯") << QString(x.left(12) + "卯")
            << "与原文连续相同（≥13 字）：0 处，共 0 字，占 0.0%";
        // The break cuts the 13 characters into 5 and 8, both under the limit. The whole is found
        // in the source only if one reads across the line.
        QTest::newRow("a run across a line break is not counted")
            << 13 << x << QString("前" + x.left(5) + "\n" + x.mid(5))
            << QString("前" + x.left(5) + "\n" + x.mid(5))
            << "与原文连续相同（≥13 字）：0 处，共 0 字，占 0.0%";
        // The box holds one position for "\r\n"; the marks must still sit on the run.
        QTest::newRow("line breaks and a letter outside the BMP before the run")
            << 4 << "乙丙丁戊"
            << "𠀀甲\r\n前\n乙丙丁戊。"
            << "𠀀甲\n前\n[乙丙丁戊]。"
            << "与原文连续相同（≥4 字）：1 处，共 4 字，占 57.1%";
    }

    void report() {
        QFETCH(int, minRun);
        QFETCH(QString, source);
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        QFETCH(QString, figure);
        // Captured by reference in the server's handler, so setting it later turns the same
        // running server into one that fails.
        bool fail = false;
        FakeServer tls(
            [&](httplib::Server& s) {
                s.Post("/", [&](const httplib::Request& req, httplib::Response& res) {
                    // Only the request translating back into Chinese gets the row's answer. The
                    // way to English gets a fixed word, so the result depends on the second leg
                    // alone.
                    const bool toChinese = req.body.find(R"("Target":"zh")") != std::string::npos;
                    QJsonObject response{{"TargetText", toChinese ? answer : "English"},
                                         {"RequestId", "1"}};
                    if (fail)
                        response = {
                            {"Error", QJsonObject{{"Code", "InternalError"}, {"Message", "down"}}}};
                    res.set_content(
                        QJsonDocument(QJsonObject{{"Response", response}}).toJson().toStdString(),
                        "application/json");
                });
            },
            test_pki().server_cert, test_pki().server_key);
        Settings s;
        s.tmt.host = tls.host();
        s.tmt.region = "ap-chengdu";
        s.tmt.secret_id = "id";
        s.tmt.secret_key = "key";
        s.ca_file = test_pki().ca;
        s.report.min_run = minRun;
        s.history.keep = 0;  // the same text again must reach the service, to fail there
        auto w = make(s);
        // findChild gives the first label of the status bar, the one for notes, figures and
        // failures; the character count is another label beside it. The tests that call it this
        // way depend on that order.
        auto* label = w->statusBar()->findChild<QLabel*>();
        QVERIFY(label);
        // The default back-end has no settings: the status bar says which, and where they go.
        QCOMPARE(label->text(),
                 "未设置 [translate] app_id、key 和 host，请在“设置”中填写（设置文件：" +
                     settings_path() + "）");
        w->textboxedit->setPlainText(source);

        CaptureFd out;  // the switch and the failure write their lines
        QTest::mouseClick(w->cb1, Qt::LeftButton);
        QVERIFY(label->text().isEmpty());  // the advanced one has all it needs
        QTest::mouseClick(w->button, Qt::LeftButton);
        // After the figure, what "高级去重" did: with English alone, nothing.
        const QString line = figure + "｜高级去重：" +
                             (shown.contains('[') ? "只有 en 一种中转语言，可在\"设置\"中添加"
                                                  : "没有需要再改写的行");
        // The settings name one pivot language, so the second pass has nothing else to try. A row
        // whose expected text has a bracket gets the note about the missing language, and the
        // others the note that no line needs it.
        QCOMPARE(label->text(), line);
        QCOMPARE(marked_text(w->text_browser), shown);
        // The marks are painted, and neither the text nor a copy of it carries them.
        QCOMPARE(shows_colour(w->text_browser->viewport(), QColor("#ffd6d6")), shown.contains('['));
        // The brackets belong to the test's notation. Stripping them gives the real text only
        // because these rows contain no brackets of their own.
        const QString plain = QString(shown).remove('[').remove(']');
        QCOMPARE(w->text_browser->toPlainText(), plain);
        w->text_browser->selectAll();
        w->text_browser->copy();
        QCOMPARE(QApplication::clipboard()->text(), plain);
        // A rich text box puts HTML on the clipboard beside the plain text. A mark made as a
        // character format would travel along there, which the plain text would not reveal.
        QVERIFY(!QApplication::clipboard()->mimeData()->html().contains("ffd6d6"));

        // A status tip covers the figure only while it shows.
        w->statusBar()->showMessage("Exit application");
        QVERIFY(label->isHidden());
        w->statusBar()->clearMessage();
        // Clearing the message brings the label back with its old text, so the window does not
        // have to write the figure again.
        QVERIFY(!label->isHidden());
        QCOMPARE(label->text(), line);

        fail = true;
        // The source is the same as before. With the history switched off no stored answer can
        // serve it, and the request meets the failure.
        QTest::mouseClick(w->button, Qt::LeftButton);
        QVERIFY(w->text_browser->toPlainText().isEmpty());
        QCOMPARE(label->text(), QString("翻译失败：服务出错，请重试（InternalError）"));
        // Marks are positions in a text, so they have to go together with it when the box is
        // emptied.
        QCOMPARE(marked_text(w->text_browser), QString());
    }

    void input_keepsLineBreaksAndTakesRichPastesAsPlainText() {
        auto w = make();
        const QString text = "第一段。\n\n　　第二段，\t缩进。\n";
        w->textboxedit->setPlainText(text);
        QCOMPARE(w->textboxedit->toPlainText(), text);
        // Three line breaks make four blocks; the last one is empty, after the closing break.
        QCOMPARE(w->textboxedit->document()->blockCount(), 4);
        QVERIFY(w->textboxedit->lineWrapMode() != QPlainTextEdit::NoWrap);

        // The clipboard takes over ownership in setMimeData, so this object must not be deleted
        // here. It carries both forms to see which one the paste picks.
        auto* rich = new QMimeData;
        rich->setHtml("<p><b style='color:red'>粗体</b></p><table><tr><td>格</td></tr></table>");
        rich->setText("粗体\n格");
        QApplication::clipboard()->setMimeData(rich);
        w->textboxedit->clear();
        w->textboxedit->paste();
        QCOMPARE(w->textboxedit->toPlainText(), QString("粗体\n格"));
        // The first check compares characters alone. This one makes sure that no colour came in
        // with them as formatting.
        QVERIFY(!w->textboxedit->document()->toHtml().contains("color:"));

        // What is sent is the box's text exactly, line breaks and all.
        ScriptedBackend backend;
        w->capi = &backend;
        QTest::mouseClick(w->button, Qt::LeftButton);
        QCOMPARE(backend.asked, QStringList{"粗体\n格"});
    }

    void ctrlEnter_startsARewrite() {
        auto w = make();
        ScriptedBackend backend;
        backend.answer = QString("结果");
        w->capi = &backend;
        // Focus and shortcuts work only in an active window, so the keys must wait for it.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->textboxedit->setFocus();
        QTest::keyClicks(w->textboxedit, "ab");
        QTest::keyClick(w->textboxedit, Qt::Key_Return);  // a plain Enter breaks the line
        QTest::keyClicks(w->textboxedit, "c");
        QVERIFY(backend.asked.isEmpty());
        QTest::keyClick(w->textboxedit, Qt::Key_Return, Qt::ControlModifier);
        // The shortcut consumed the key: the text sent has the one break typed before, and the
        // input box keeps just that one too.
        QCOMPARE(backend.asked, QStringList{"ab\nc"});
        QCOMPARE(w->textboxedit->toPlainText(), QString("ab\nc"));
        QCOMPARE(w->text_browser->toPlainText(), QString("结果"));
        w->text_browser->setFocus();  // from the result too
        QTest::keyClick(w->text_browser, Qt::Key_Return, Qt::ControlModifier);
        // From the output box the shortcut sends the input box's text again. The scripted back-end
        // is asked a second time even though the text has not changed.
        QCOMPARE(backend.asked.size(), 2);
    }

    // The input box has the focus at start. Tab and Shift+Tab go round the widgets in reading
    // order, through both boxes, and never type a tab; F10 opens the first menu.
    void keyboard_focusOrderAndTab() {
        auto w = make();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QCOMPARE(QApplication::focusWidget(), w->textboxedit);
        // The radio buttons are one stop, at the chosen one; the arrow keys choose.
        QList<QWidget*> order{w->textboxedit, w->button,     w->buttonocr,
                              w->cb0,         check_box(*w), w->text_browser};
        // There are six stops, and the remainder closes the circle: the sixth Tab goes from the
        // output box back to order[0], the input box.
        for (int i = 1; i <= order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), order[i % order.size()]);
        }
        // Starts from the input box, where the forward round ended. The first step back must reach
        // order[5], the last stop, and the final one returns to the input box.
        for (int i = order.size() - 1; i >= 0; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), order[i]);
        }
        // A text box may take Tab as a character. After a full round in each direction both must
        // still be empty.
        QVERIFY(w->textboxedit->toPlainText().isEmpty());
        QVERIFY(w->text_browser->toPlainText().isEmpty());
        CaptureFd quiet;  // the switch writes its line
        QTest::mouseClick(w->cb1, Qt::LeftButton);
        w->textboxedit->setFocus();
        // The group is entered at its checked button, so after the switch the fourth stop is the
        // other radio button and the rest of the round stays.
        order[3] = w->cb1;
        for (int i = 1; i <= order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), order[i % order.size()]);
        }

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10);
        QMenu* first = w->menuBar()->actions().value(0)->menu();
        // The popup may appear only after some events have been handled, so this waits instead of
        // checking once.
        QTRY_COMPARE(QApplication::activePopupWidget(), first);
        QCOMPARE(first->activeAction(), action(*w, "&作者"));
        // An open popup grabs the keyboard and mouse, so it is closed before the next test sends
        // its own events.
        QTest::keyClick(first, Qt::Key_Escape);
    }

    // F3 and Shift+F3 walk the output box's marked runs, around its ends, from either box; the
    // run is selected, in view, and typing rewords it.
    void marks_walkWithF3() {
        auto w = make();
        ScriptedBackend backend;
        w->capi = &backend;
        // Three runs, each at least 13 characters long. The text between them differs in source
        // and answer, so that they stay three separate stops.
        const QString x = "甲乙丙丁戊己庚辛壬癸子丑寅";
        const QString y = "一二三四五六七八九十百千万";
        const QString z = "天地玄黄宇宙洪荒日月盈昃辰宿";
        w->textboxedit->setPlainText(x + "中" + y + "中\n" + z);
        backend.answer = x + "，外！" + y + "，外\n" + z;
        QTest::mouseClick(w->button, Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->textboxedit->setFocus();
        // Sends the key to whichever widget has the focus at that moment. The first press goes to
        // the input box, and since it moves the focus, the later ones go to the output box.
        const auto press = [](Qt::KeyboardModifiers modifiers) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3, modifiers);
        };
        const auto selected = [&w] { return w->text_browser->textCursor().selectedText(); };
        press(Qt::NoModifier);
        QCOMPARE(selected(), x);
        QCOMPARE(QApplication::focusWidget(), w->text_browser);
        // The walk stands on x after the first press. It goes on to y and z and then wraps from
        // the last run to the first.
        const QStringList forward{y, z, x};
        for (const QString& run : forward) {
            press(Qt::NoModifier);
            QCOMPARE(selected(), run);
        }
        // The walk starts from x again, so the very first step back must wrap to z. The fourth one
        // wraps a second time.
        const QStringList backward{z, y, x, z};
        for (const QString& run : backward) {
            press(Qt::ShiftModifier);
            QCOMPARE(selected(), run);
        }

        // Through a long result, from its start back around to its last run, and on to its first.
        const auto [source, result] = long_pair(20000);
        w->textboxedit->setPlainText(source);
        backend.answer = result;
        QTest::mouseClick(w->button, Qt::LeftButton);
        auto* marks = w->text_browser->findChild<RunMarks*>();
        QVERIFY(marks);
        // A copy taken before the typing below. It keeps the old positions, which the last
        // comparison needs after the box has changed.
        const auto runs = marks->runs();
        QVERIFY(runs.size() > 100);
        press(Qt::ShiftModifier);
        QTextCursor at = w->text_browser->textCursor();
        QCOMPARE(at.selectionStart(), runs.back().begin);
        QCOMPARE(at.selectionEnd(), runs.back().end);
        // The last run lies far below the first screen of a long text. Selecting it is not enough;
        // the view has to follow the cursor there.
        QVERIFY(w->text_browser->viewport()->rect().contains(w->text_browser->cursorRect()));
        press(Qt::NoModifier);
        QCOMPARE(w->text_browser->textCursor().selectionStart(), runs.front().begin);
        QVERIFY(w->text_browser->viewport()->rect().contains(w->text_browser->cursorRect()));
        QTest::keyClicks(w->text_browser, "X");
        // Typing replaces the selection, and the first run begins at position 0. What remains is
        // the letter followed by everything after that run.
        QCOMPARE(w->text_browser->toPlainText(), "X" + result.mid(runs.front().end));
    }

    // 同步滚动, on at first: scrolling either box brings the same line to the top of the other.
    void linkedScroll_showsTheSameLine() {
        auto w = make();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        ScriptedBackend backend;
        w->capi = &backend;
        QString source, result;
        // The input's lines are short and the output's wrap, so the two scroll bars need different
        // values for the same line. Copying the value from one bar to the other would fail here.
        for (int i = 0; i < 200; ++i) {
            source += QString("第%1行原文。\n").arg(i);
            result +=
                QString("第%1行的改写长得多，长到要在框里折成两行以上才能显示完整。\n").arg(i);
        }
        w->textboxedit->setPlainText(source);
        w->textboxedit->moveCursor(QTextCursor::End);  // a paste leaves the input at its end
        backend.answer = result;
        QTest::mouseClick(w->button, Qt::LeftButton);
        // The lines at the boxes' top rows of pixels.
        const auto tops = [&w] {
            // The point one pixel below the viewport's top edge falls on the topmost visible row,
            // and the block under it is the line's number. That makes both boxes comparable
            // whatever units their scroll bars use.
            return std::make_pair(w->textboxedit->cursorForPosition(QPoint(0, 1)).blockNumber(),
                                  w->text_browser->cursorForPosition(QPoint(0, 1)).blockNumber());
        };
        // A new result shows from its start, beside the start of its source.
        QCOMPARE(tops(), std::make_pair(0, 0));
        w->textboxedit->verticalScrollBar()->setValue(120);
        QCOMPARE(tops(), std::make_pair(120, 120));
        QScrollBar* output = w->text_browser->verticalScrollBar();
        // The output box's scroll bar counts pixels, so the line reached depends on font and
        // wrapping and is read from the box rather than computed.
        output->setValue(output->maximum() / 4);
        const int line = tops().second;
        QVERIFY(line > 10 && line < 120);
        QCOMPARE(tops(), std::make_pair(line, line));

        QAction* link = action(*w, "同步滚动");
        QVERIFY(link && link->isChecked());
        link->trigger();
        w->textboxedit->verticalScrollBar()->setValue(5);
        QCOMPARE(tops(), std::make_pair(5, line));
        link->trigger();  // on again: the input box comes to the output box's line
        QCOMPARE(tops(), std::make_pair(line, line));
    }

    // The input's counted characters stand at the status bar's right as the user types; the
    // figure beside them shows whole.
    void inputCount_followsTyping() {
        auto w = make();
        QLabel* count = nullptr;
        for (QLabel* label : w->statusBar()->findChildren<QLabel*>()) {
            // No figure can be mistaken for it, as the box is empty at the start and this label is
            // found by its first text. The pointer is kept because the text changes from here on.
            if (label->text() == "0 字") count = label;
        }
        QVERIFY(count);
        type_into(w->textboxedit, "甲乙，1");
        // 甲, 乙 and the digit count; the comma does not.
        QCOMPARE(count->text(), QString("3 字"));
        w->textboxedit->insertPlainText("\n𠀀 b。");
        // The insertion adds 𠀀, one character in two units, and the letter b. The line break, the
        // blank and the full stop add nothing, so 3 becomes 5.
        QCOMPARE(count->text(), QString("5 字"));
        w->textboxedit->setPlainText(long_pair(20000).first);
        const QString many = count->text();
        // Five digits and the two characters " 字" make 7. The exact number is left open, since
        // punctuation and line breaks in the long text are not counted.
        QVERIFY(many.size() == 7 && many.endsWith(" 字"));

        ScriptedBackend backend;
        w->capi = &backend;
        backend.answer = w->textboxedit->toPlainText();
        QTest::mouseClick(w->button, Qt::LeftButton);
        auto* figure = w->statusBar()->findChild<QLabel*>();
        QVERIFY(figure->text().startsWith("与原文连续相同"));
        // The bar lays out its labels when events are handled, hence the wait. A label at least as
        // wide as its hint shows its text uncut.
        QTRY_VERIFY(figure->width() >= figure->sizeHint().width());
        QVERIFY(figure->isVisible() && count->isVisible());
        QVERIFY(figure->geometry().right() < count->geometry().left());
    }

    // The user rewords a marked run in the result: its mark goes at once, the figure follows.
    void editingAMarkedRun_dropsItsMarkAndLowersTheFigure() {
        Settings s;
        s.report.min_run = 13;
        auto w = make(s);
        ScriptedBackend backend;
        w->capi = &backend;
        const QString x = "甲乙丙丁戊己庚辛壬癸子丑寅";
        const QString y = "一二三四五六七八九十百千万";
        backend.answer = QString(x + "，外！" + y);
        w->textboxedit->setPlainText(x + "中" + y);
        QTest::mouseClick(w->button, Qt::LeftButton);
        auto* figure = w->statusBar()->findChild<QLabel*>();
        QCOMPARE(figure->text(), QString("与原文连续相同（≥13 字）：2 处，共 26 字，占 96.3%"));
        QCOMPARE(marked_text(w->text_browser), "[" + x + "]，外！[" + y + "]");

        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->text_browser->setFocus();
        QTextCursor cursor = w->text_browser->textCursor();
        // Delete at position 5 removes the sixth character, 己, and X takes its place. The rest of
        // the first run is 5 and 7 characters long, both under 13.
        cursor.setPosition(5);
        w->text_browser->setTextCursor(cursor);
        QTest::keyClick(w->text_browser, Qt::Key_Delete);
        QTest::keyClicks(w->text_browser, "X");
        const QString edited = x.left(5) + "X" + x.mid(6) + "，外！";
        // Read straight after the keys, with no waiting: the mark must go with the edit itself.
        // The figure may come later, which is why only that is waited for.
        QCOMPARE(marked_text(w->text_browser), edited + "[" + y + "]");
        // X replaced a counted character, so the total is still 27, and the one run left makes 13
        // of 27, or 48.1%.
        QTRY_COMPARE(figure->text(), QString("与原文连续相同（≥13 字）：1 处，共 13 字，占 48.1%"));
        // Checked a second time because the measuring after the pause sets the marks anew and must
        // arrive at the same ones.
        QCOMPARE(marked_text(w->text_browser), edited + "[" + y + "]");

        // Undo brings the copied run back, and with it its mark.
        w->text_browser->undo();
        // Delete and typing are two steps on the undo stack, so it takes two undos to get the
        // original run back.
        w->text_browser->undo();
        QTRY_COMPARE(figure->text(), QString("与原文连续相同（≥13 字）：2 处，共 26 字，占 96.3%"));
        QCOMPARE(marked_text(w->text_browser), "[" + x + "]，外！[" + y + "]");

        // After a failed rewrite there is no source to measure against: edits bring no figure.
        backend.answer.reset();
        QTest::mouseClick(w->button, Qt::LeftButton);
        QCOMPARE(figure->text(), QString("翻译失败"));
        // The typed text is a run that the earlier source contained. If the window still measured
        // against that source, a figure and a mark would appear.
        for (const QChar c : x) {
            QTest::sendKeyEvent(QTest::Click, w->text_browser, Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
        }
        // Proving that nothing happens needs time to pass: a delayed measurement would have had
        // the chance to replace the message by then.
        QTest::qWait(400);
        QCOMPARE(figure->text(), QString("翻译失败"));
        QCOMPARE(marked_text(w->text_browser), x);
    }

    // Each line's background used to be painted with its text, over the descender of the line
    // above it in the same paragraph (the underscore of "d_k").
    void marks_neverHideCharacters() {
        auto w = make();
        ScriptedBackend backend;
        w->capi = &backend;
        w->text_browser->setFont(QFont("DejaVu Sans", 9));  // one whose underscore reaches low
        QString text = "其中 d_k 是键向量的维度，缩放因子 sqrt(d_k) 防止点积过大，";
        // Repeats the character with the low stroke until the paragraph wraps, so that each line
        // has such strokes above another line's background.
        for (int i = 0; i < 14; ++i) text += " d_k";
        backend.answer = text;
        w->textboxedit->setPlainText("x");  // nothing in common: no marks
        QTest::mouseClick(w->button, Qt::LeftButton);
        // The same answer is shown twice, first with a source that has nothing in common with it.
        // That picture tells where the ink is when no mark can cover it.
        const QImage plain = w->text_browser->viewport()->grab().toImage();
        QVERIFY(!shows_colour(w->text_browser->viewport(), kMark));
        w->textboxedit->setPlainText(text);
        QTest::mouseClick(w->button, Qt::LeftButton);
        QVERIFY(shows_colour(w->text_browser->viewport(), kMark));
        // The overlap arises between the lines of one paragraph, so a paragraph on a single line
        // would prove nothing.
        QVERIFY(w->text_browser->document()->firstBlock().layout()->lineCount() > 2);
        const QImage marked = w->text_browser->viewport()->grab().toImage();
        // Pixels are compared by position, which makes sense only while both pictures have the
        // same size.
        QCOMPARE(marked.size(), plain.size());
        int ink = 0;
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                // Dark pixels of the unmarked picture count as ink; lighter ones, such as soft
                // edges and the background, are skipped.
                if (qGray(plain.pixel(x, y)) > 100) continue;
                ++ink;
                // The mark's colour has a grey value of 228, well over 160, so a covered pixel
                // fails. The room between 100 and 160 allows for ink blended with a pink ground
                // instead of a white one.
                QVERIFY2(qGray(marked.pixel(x, y)) <= 160,
                         qPrintable(QString("ink at %1,%2 covered").arg(x).arg(y)));
            }
        }
        // Guards against an empty comparison: if nothing were drawn at all, the loop would pass
        // without checking a pixel.
        QVERIFY(ink > 0);
    }

    // The marks of a long result are painted as it shows, before its layout has run through
    // it, with no resize: read from what the box paints, right after the result.
    void marks_paintedRightAfterALongResult_data() {
        QTest::addColumn<QString>("by");
        QTest::newRow("a rewrite") << "rewrite";
        QTest::newRow("恢复") << "恢复";
    }

    void marks_paintedRightAfterALongResult() {
        QFETCH(QString, by);
        auto w = make();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        ScriptedBackend backend;
        w->capi = &backend;
        const auto [source, result] = long_pair(20000);
        w->textboxedit->setPlainText(source);
        backend.answer = result;
        QTest::mouseClick(w->button, Qt::LeftButton);
        // To restore the long result, something else has to stand in the box first. The short
        // rewrite also pushes the long one to the second row, as the list has the newest on top.
        if (by == "恢复") {
            w->textboxedit->setPlainText("另一段。");
            backend.answer = QString("另一段。");
            QTest::mouseClick(w->button, Qt::LeftButton);
            bool restored = false;
            // on_next_modal hands back a timer, and the handler fires only while that object
            // lives. So it is held in a variable even though nothing reads it, and armed before
            // trigger(), which blocks until the history window closes.
            const auto answerer = on_next_modal(
                [](QWidget* modal) {
                    auto* window = qobject_cast<HistoryWindow*>(modal);
                    QVERIFY(window);
                    window->list->selectRow(1);  // the long one
                    click_button(window, "恢复");
                },
                &restored);
            action(*w, "历史")->trigger();
            QVERIFY(restored);
        }
        // No waiting from here on: an event loop in between would let the layout finish and hide
        // the case under test.
        QCOMPARE(w->text_browser->toPlainText(), result);
        auto* marks = w->text_browser->findChild<RunMarks*>();
        QVERIFY(marks && marks->runs().size() > 100);
        // long_pair keeps its sentence 0 unchanged, so the first run starts with the text.
        QCOMPARE(marks->runs().front().begin, 0);
        const QRect view = w->text_browser->viewport()->rect();
        // Asks for the rectangles in the part of the box on view. An empty list means that marks
        // are known but nothing is painted.
        const std::vector<QRectF> painted = marks->painted(view);
        QVERIFY(!painted.empty());
        // The first character, at the start of the first run, lies under a mark.
        QTextCursor at(w->text_browser->document());
        const QRect before = w->text_browser->cursorRect(at);
        at.setPosition(1);
        // Halfway between the cursor's places before and after the first character, at mid-height
        // of the line, is the middle of that character.
        const QPointF first((before.left() + w->text_browser->cursorRect(at).left()) / 2.0,
                            before.center().y());
        QVERIFY(std::any_of(painted.begin(), painted.end(),
                            [&](const QRectF& mark) { return mark.contains(first); }));
    }

    void failure_showsItsReason_data() {
        // An empty body has a second meaning in the test: the server is destroyed before the
        // window sends, so the connection is refused.
        QTest::addColumn<QByteArray>("body");  // the service's answer; empty: nobody listens
        QTest::addColumn<bool>("credentials");
        QTest::addColumn<QString>("reason");
        QTest::newRow("quota used up")
            << QByteArray(R"({"error_code":"54004","error_msg":"Account balance not enough"})")
            << true << "翻译失败：额度已用完（54004）";
        QTest::newRow("a code we do not know")
            << QByteArray(R"({"error_code":"99999","error_msg":"new"})") << true
            << "翻译失败：服务返回错误（99999）";
        QTest::newRow("not JSON") << QByteArray("<html>") << true << "翻译失败：无法读取服务的回答";
        // The %1 takes the host's address, which is known only once the server has started.
        QTest::newRow("connection refused")
            << QByteArray() << true << "翻译失败：无法连接 %1（连接被拒绝）";
        // The service's answer alone would be a plain refusal. Since the settings lack the
        // credentials, the status bar names the missing entries instead of the code.
        QTest::newRow("no credentials")
            << QByteArray(R"({"error_code":"52003","error_msg":"UNAUTHORIZED USER"})") << false
            << "翻译失败：未设置 [translate] app_id 和 key";
    }

    // The reason goes to the status bar; standard output keeps its line as it was.
    void failure_showsItsReason() {
        QFETCH(QByteArray, body);
        QFETCH(bool, credentials);
        QFETCH(QString, reason);
        // Held by pointer so that a row can tear it down early and still know the address it had.
        auto server = std::make_unique<FakeServer>([&](httplib::Server& s) {
            s.Get("/api/trans/vip/translate", [&](const httplib::Request&, httplib::Response& res) {
                res.set_content(body.toStdString(), "application/json");
            });
        });
        Settings s;
        s.translate.host = server->host();
        if (credentials) {
            s.translate.app_id = "20150630000000001";
            s.translate.key = "12345678";
        }
        if (body.isEmpty()) server.reset();  // its port now refuses
        auto w = make(s);
        auto* label = w->statusBar()->findChild<QLabel*>();
        w->textboxedit->setPlainText("原文");
        // Something has to stand in the output box for the check that a failure empties it.
        w->text_browser->setPlainText("上次的结果");

        CaptureFd out;
        QTest::mouseClick(w->button, Qt::LeftButton);
        const QByteArray printed = out.take();
        // For the reasons without a %1 the call leaves the text as it is.
        QCOMPARE(label->text(), reason.arg(s.translate.host));
        QVERIFY(w->text_browser->toPlainText().isEmpty());
        QCOMPARE(w->textboxedit->toPlainText(), QString("原文"));
        // One line, the service's or the transfer's own words, as before.
        QCOMPARE(printed.count('\n'), 1);
        QVERIFY(!printed.contains(reason.toUtf8()));
        // Only the bodies in JSON have a code to look for. The other rows print words of the
        // transfer, for which the checks above suffice.
        if (body.startsWith('{')) {
            QVERIFY(printed.startsWith(
                "error_code " + QJsonDocument::fromJson(body)["error_code"].toString().toUtf8()));
        }
    }

    void captureFailure_showsItsReason() {
        QTemporaryDir bin;  // no SnippingTool on the path: our own capture runs
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8());
        auto w = make();
        // A replaceable function, shared by the whole process. The empty Shot stands for a screen
        // that gave no picture.
        capture::grab = [] { return capture::Shot(); };
        CaptureFd out;
        w->toolbar->actions()[0]->trigger();
        // PATH and the grab function are put back before the first comparison, because a failing
        // QCOMPARE leaves the test at once and would pass the changes on to later tests.
        qputenv("PATH", savedPath);
        capture::grab = capture::grab_screens;
        QCOMPARE(out.take(), QString("截图失败：无法获取屏幕图像\n").toUtf8());
        QCOMPARE(w->statusBar()->findChild<QLabel*>()->text(),
                 QString("截图失败：无法获取屏幕图像"));
    }

    void menus_actionsAndTips() {
        auto w = make();
        const auto menus = w->menuBar()->actions();
        QCOMPARE(menus.size(), 8);
        QCOMPARE(menus[3]->text(), QString("历史"));
        // The entry on the bar acts directly when clicked; it opens no submenu.
        QVERIFY(!menus[3]->menu());
        QCOMPARE(menus[3]->shortcut(), QKeySequence("Ctrl+H"));
        QCOMPARE(menus[4]->text(), QString("设置"));
        QCOMPARE(menus[4]->shortcut(), QKeySequence("Ctrl+,"));
        const QStringList titles{"&关于", "&更新", "&退出"};
        const QStringList items{"&作者", "&下载", "&Exit"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(menus[i]->text(), titles[i]);
            const auto inMenu = menus[i]->menu()->actions();
            QCOMPARE(inMenu.size(), 1);
            QCOMPARE(inMenu[0]->text(), items[i]);
            // The tip says the same for all three entries, whatever they do; it is fixed here as
            // it stands.
            QCOMPARE(inMenu[0]->statusTip(), QString("Exit application"));
        }
        QCOMPARE(action(*w, "&Exit")->shortcut(), QKeySequence("Ctrl+Q"));
        // Then 视图, 文档, and 来源 last; each of their actions shows its shortcut.
        QCOMPARE(menus[6]->text(), QString("文档"));
        const auto documents = menus[6]->menu()->actions();
        QCOMPARE(documents.size(), 2);
        QCOMPARE(documents[0]->text(), QString("打开…"));
        QCOMPARE(documents[0]->shortcut(), QKeySequence("Ctrl+O"));
        QCOMPARE(documents[1]->text(), QString("保存…"));
        QCOMPARE(documents[1]->shortcut(), QKeySequence("Ctrl+S"));
        // Qt can hide shortcuts in menus on some platforms or styles, so the window has to ask for
        // them on each action.
        QVERIFY(documents[0]->isShortcutVisibleInContextMenu());
        QCOMPARE(menus[5]->text(), QString("视图"));
        const auto view = menus[5]->menu()->actions();
        QCOMPARE(view.size(), 3);
        const QStringList viewItems{"同步滚动", "下一处", "上一处"};
        const QList<QKeySequence> keys{QKeySequence("Ctrl+L"), QKeySequence("F3"),
                                       QKeySequence("Shift+F3")};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(view[i]->text(), viewItems[i]);
            QCOMPARE(view[i]->shortcut(), keys[i]);
            QVERIFY(view[i]->isShortcutVisibleInContextMenu());
        }
        QVERIFY(view[0]->isCheckable() && view[0]->isChecked());
        QCOMPARE(menus[7]->text(), QString("来源"));
        QStringList sourceItems;
        for (const QAction* a : menus[7]->menu()->actions()) {
            // Separators are actions as well, with no text, and would disturb the comparison.
            if (!a->isSeparator()) sourceItems << a->text();
        }
        QCOMPARE(sourceItems, (QStringList{"添加…", "添加文件夹…", "管理…", "查重报告…",
                                           "只改写与来源相同的段落"}));
        // On from the start: with sources added, paragraphs outside them stay untouched unless the
        // user switches this off.
        QVERIFY(action(*w, "只改写与来源相同的段落")->isCheckable());
        QVERIFY(action(*w, "只改写与来源相同的段落")->isChecked());
        QCOMPARE(w->toolbar->windowTitle(), QString("截图"));
        QCOMPARE(w->toolbar->actions().size(), 1);
        QCOMPARE(w->toolbar->actions()[0]->text(), QString("截图"));
        QCOMPARE(w->toolbar->actions()[0]->shortcut(), QKeySequence("Ctrl+J"));
        QVERIFY(w->statusBar());

        // Hovering an item of an open menu shows its tip in the status bar.
        QMenu* about = menus[0]->menu();
        // popup() returns at once, unlike exec(), so the test can go on while the menu is open.
        about->popup(w->mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(about));
        // The move event is made by hand and sent straight to the menu. The result does not depend
        // on where the real pointer is.
        QMouseEvent move(QEvent::MouseMove, about->actionGeometry(action(*w, "&作者")).center(),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(about, &move);
        QTRY_COMPARE(w->statusBar()->currentMessage(), QString("Exit application"));
        about->close();
    }

    void aboutBox_data() {
        QTest::addColumn<QString>("answer");  // a button's text, or "Escape"
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<QString>("blog");
        QTest::newRow("博客") << "博客" << QByteArray() << "https://blog.example/home";
        // With no address set, the button must close the box without asking the browser for an
        // empty one.
        QTest::newRow("博客, no link set") << "博客" << QByteArray() << "";
        QTest::newRow("知道了") << "知道了" << QByteArray("不退出\n")
                                << "https://blog.example/home";
        // Escape has the same effect as 知道了: it prints the line and opens nothing.
        QTest::newRow("Escape") << "Escape" << QByteArray("不退出\n")
                                << "https://blog.example/home";
    }

    void aboutBox() {
        QFETCH(QString, answer);
        QFETCH(QByteArray, printed);
        QFETCH(QString, blog);
        Settings settings;
        settings.links.blog_url = blog;
        settings.links.update_url = "https://blog.example/update";
        auto w = make(settings);
        UrlRecorder browser;
        bool answered = false;
        QString title, text;
        // The icon and the parent start with values the box must not have, so the checks below
        // cannot pass unless the handler has read them.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget* parent = w.get();
        const auto answerer = on_next_modal(
            [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                QVERIFY(box);
                title = box->windowTitle();
                text = box->text();
                icon = box->icon();
                parent = box->parentWidget();
                // The first button has the Yes role and the second the No role. The answer follows
                // from that role, so swapping the buttons would swap what a click does.
                QCOMPARE(box->buttonRole(box->buttons()[0]), QMessageBox::YesRole);
                QCOMPARE(box->buttons()[0]->text(), QString("博客"));
                QCOMPARE(box->buttonRole(box->buttons()[1]), QMessageBox::NoRole);
                QCOMPARE(box->buttons()[1]->text(), QString("知道了"));
                if (answer == "Escape") {
                    QTest::keyClick(box, Qt::Key_Escape);
                } else {
                    click_button(box, answer);
                }
            },
            &answered);
        // Set up before the trigger, which returns only after the box has been answered; the line
        // printed for the answer falls inside.
        CaptureFd out;
        action(*w, "&作者")->trigger();
        QCOMPARE(out.take(), printed);
        QVERIFY(answered);
        QCOMPARE(title, QString("关于"));
        QCOMPARE(text, QString("By:Pellacor \n version==V1.2"));
        QCOMPARE(icon, QMessageBox::Question);
        QCOMPARE(parent, nullptr);
        QVERIFY(w->box);  // kept until the next opening replaces it
        // A link is opened in one case alone. The separate update address in the settings shows up
        // here if the two links get mixed up.
        const bool opens = answer == "博客" && !blog.isEmpty();
        QCOMPARE(browser.opened, opens ? QList<QUrl>{QUrl(blog)} : QList<QUrl>{});
    }

    void downloadMenu_opensTheUpdatePage() {
        Settings settings;
        settings.links.update_url = "https://blog.example/update";
        auto w = make(settings);
        UrlRecorder browser;
        // This action opens its page without a dialog, so no handler is armed.
        action(*w, "&下载")->trigger();
        QCOMPARE(browser.opened, QList<QUrl>{QUrl("https://blog.example/update")});
    }

    void closeConfirmation_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Yes") << "Yes" << true;
        QTest::newRow("No") << "No" << false;
        QTest::newRow("Escape") << "Escape" << false;
    }

    void closeConfirmation() {
        QFETCH(QString, answer);
        QFETCH(bool, closes);
        QDir().mkpath("img");
        // Puts an image in place for the clean-up to find. Without it the check that a confirmed
        // close deletes the file would pass for nothing.
        QVERIFY(write_file(wx::shown_file));
        auto w = make();
        w->textboxedit->setPlainText("保留");
        bool answered = false;
        const auto answerer = on_next_modal(
            [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                QVERIFY(box);
                QCOMPARE(box->windowTitle(), QString("Sorvane"));
                QCOMPARE(box->text(), QString("真的要走吗"));
                QCOMPARE(box->parentWidget(), w.get());
                // With No as the default, a hasty Enter keeps the window and its text.
                QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
                QVERIFY(box->button(QMessageBox::Yes));
                if (answer == "Escape") {
                    QTest::keyClick(box, Qt::Key_Escape);
                } else {
                    box->button(answer == "Yes" ? QMessageBox::Yes : QMessageBox::No)->click();
                }
            },
            &answered);
        // close() runs the question and returns after the answer, true only if the window accepted
        // the close.
        QCOMPARE(w->close(), closes);
        QVERIFY(answered);
        QCOMPARE(w->isVisible(), !closes);
        QCOMPARE(w->textboxedit->toPlainText(), QString("保留"));
        // The clean-up of a confirmed close removes the image, never the folder.
        QCOMPARE(QFile::exists(wx::shown_file), !closes);
        QVERIFY(QDir("img").exists());
    }

    void exitShortcut_endsTheLoopWithoutAskingOrCleaningUp() {
        QDir().mkpath("img");
        QVERIFY(write_file(wx::shown_file));
        auto w = make();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        bool asked = false;
        // Timers bound to the window die with it, so none can fire into a later test.
        QTimer::singleShot(0, w.get(), [&] {
            // Runs once exec() has started, because a quit requested before the loop runs would
            // have nothing to end.
            QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier);
            // Looks for a question right after the key. Ctrl+Q leaves the loop without passing
            // through the window's close.
            asked = QApplication::activeModalWidget() != nullptr;
        });
        QTimer::singleShot(5000, w.get(), [] { qApp->exit(99); });  // a watchdog
        // The code tells the two endings apart: 0 is the shortcut's, 99 the watchdog's, if the
        // shortcut did nothing.
        QCOMPARE(qApp->exec(), 0);
        QVERIFY(!asked);
        QVERIFY(w->isVisible());
        // The image is still there, since deleting it is the business of a confirmed close. It
        // remains in the shared folder for the tests that follow.
        QVERIFY(QFile::exists(wx::shown_file));
    }

    void screenshotShortcut_runsTheToolThroughTheShell() {
        QTemporaryDir bin;
        const QString marker = bin.filePath("ran");
        QFile tool(bin.filePath("SnippingTool"));
        // The script writes to standard output and ends with an error code on purpose. Neither may
        // reach the program's own output; the marker file is the one trace that it ran.
        QVERIFY(write_file(
            tool.fileName(),
            ("#!/bin/sh\necho output-is-ignored\ntouch '" + marker + "'\nexit 3\n").toUtf8()));
        // The shell skips a file on the path that may not be executed.
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray savedPath = qgetenv("PATH");
        // Put in front of the old path, not in its place, because the script itself needs touch.
        qputenv("PATH", bin.path().toUtf8() + ":" + savedPath);
        auto w = make();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        CaptureFd out;
        QTest::keyClick(w.get(), Qt::Key_J, Qt::ControlModifier);
        // Restored before the checks, so that a failing one cannot leave the altered path behind.
        qputenv("PATH", savedPath);
        QVERIFY(QFile::exists(marker));  // it waited for the shell to finish
        QCOMPARE(out.take(), QByteArray());
    }

    void qrLabel_showsTheStoredImageUnscaled() {
        QDir().mkpath("img");
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        QVERIFY(image.save(wx::shown_file, "JPG"));
        auto w = make();
        QLabel* qr = label_with_style(*w, "border: 2px  solid black");
        QVERIFY(qr);
        // The picture keeps its 40 by 30 pixels inside the label's 150 by 150, so it is neither
        // stretched nor shrunk.
        QCOMPARE(qr->pixmap(Qt::ReturnByValue).size(), QSize(40, 30));
        QCOMPARE(qr->size(), QSize(150, 150));
    }

    void openfile_data() {
        QTest::addColumn<QString>("pick");  // a file name, or "" to cancel the dialog
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("printed");
        QTest::addColumn<QString>("status");
        // The log_id is larger than a signed 64-bit number can hold. It is not used, but it must
        // not stop the lines after it from being read.
        const QByteArray lines = R"({"log_id":12345678901234567890,"words_result_num":2,)"
                                 R"("words_result":[{"words":"第一行"},{"words":"第二行"}]})";
        // The lines are joined with nothing between them, both in the input box and in the printed
        // line.
        QTest::newRow("recognised lines, joined")
            << "page.jpeg" << lines << "第一行第二行" << QByteArray("第一行第二行\n") << "";
        // A cancelled dialog is no failure: the box, standard output and the status bar all stay
        // as they were.
        QTest::newRow("cancelled") << "" << lines << "before" << QByteArray() << "";
        QTest::newRow("service error")
            << "page.png" << QByteArray(R"({"error_code":216201,"error_msg":"image format error"})")
            << "before" << QByteArray() << "识别失败：图片格式错误（216201）";
        // An answer with no words is a success with an empty text. It empties the box and prints a
        // bare line end, unlike an error, which leaves the box alone.
        QTest::newRow("nothing recognised: empty text")
            << "page.jpg" << QByteArray(R"({"log_id":1,"words_result_num":0,"words_result":[]})")
            << "" << QByteArray("\n") << "";
    }

    void openfile() {
        QFETCH(QString, pick);
        QFETCH(QByteArray, answer);
        QFETCH(QString, input);
        QFETCH(QByteArray, printed);
        QFETCH(QString, status);
        const FakeOcr ocr(answer);

        QTemporaryDir images;
        if (!pick.isEmpty()) {
            // The content need not be a picture: the window passes the file on, and the fake
            // answers with the row's text whatever it gets.
            QVERIFY(write_file(images.filePath(pick), "\xff\xd8 not really an image"));
        }
        // Every back-end has its settings: no note stands in the status bar.
        Settings s = ocr.settings();
        s.translate.app_id = s.translate.key = s.translate.host = "set";
        auto w = make(s);
        w->textboxedit->setPlainText("before");
        bool answered = false;
        const auto answerer = on_next_modal(
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                QVERIFY(dialog);
                QCOMPARE(dialog->windowTitle(), QString("选择文件"));
                QCOMPARE(dialog->nameFilters(), QStringList{"img files(*.jpg *.jpeg *.png)"});
                QCOMPARE(dialog->parentWidget(), w.get());
                if (pick.isEmpty()) return dialog->reject();
                // Accepting the dialog starts the recognition inside the same button click, so
                // everything is finished when mouseClick returns.
                choose_file(dialog, images.filePath(pick));
            },
            &answered);
        CaptureFd out;
        QTest::mouseClick(w->buttonocr, Qt::LeftButton);
        QCOMPARE(out.take(), printed);
        QVERIFY(answered);
        QCOMPARE(w->textboxedit->toPlainText(), input);
        QCOMPARE(w->statusBar()->findChild<QLabel*>()->text(), status);
        // The recognised text replaced the box's as an edit of its own: undo takes it back.
        w->textboxedit->undo();
        // In the rows where nothing was put in the box there is nothing to undo either, since
        // setPlainText clears the undo history, and "before" simply stays.
        QCOMPARE(w->textboxedit->toPlainText(), QString("before"));
    }

    // Up to 32,767 characters is a line edit's default: a paper's section must arrive whole.
    void input_takesALongPasteWhole() {
        auto w = make();
        QString text = QString(40000, QChar(u'文'));
        // The break in the middle makes sure that the second half arrives as well and that the
        // paste is not cut at the first line.
        text[20000] = QLatin1Char('\n');
        QApplication::clipboard()->setText(text);
        w->textboxedit->paste();
        QCOMPARE(w->textboxedit->toPlainText(), text);
    }

    void longPassage_underTheDefaultLimits_data() {
        QTest::addColumn<bool>("advanced");
        QTest::newRow("default back-end") << false;
        QTest::newRow("advanced back-end") << true;
    }

    // A section of a paper: a blank line, an indented paragraph, a sentence of 1,200 characters
    // and a run of 1,100 without punctuation, 4,000 characters in all, through each back-end at
    // its default limits (1000 characters and 1 a second, 2000 and 5 a second).
    void longPassage_underTheDefaultLimits() {
        QFETCH(bool, advanced);
        const Settings defaults;
        // The fake is given the same limits the window uses by default and counts each breach, so
        // the checks at the end compare the client with the service's own rules.
        LimitedTranslator fake(
            advanced ? LimitedTranslator::Kind::Txapi : LimitedTranslator::Kind::Reapi,
            advanced ? defaults.tmt.max_chars : defaults.translate.max_chars,
            advanced ? defaults.tmt.rate : defaults.translate.rate);
        Settings s;
        s.translate.host = fake.reapi_config().host;
        s.tmt.host = fake.txapi_config().host;
        s.tmt.region = "ap-chengdu";
        s.ca_file = test_pki().ca;
        auto w = make(s);
        if (advanced) {
            CaptureFd quiet;  // the switch writes its line
            QTest::mouseClick(w->cb1, Qt::LeftButton);
        }
        QString text = QString("　　引言段落。");
        for (int i = 0; text.size() < 600; ++i) text += QString("第%1句陈述了一个观点。").arg(i);
        text += QString("\n\n　　");
        for (int i = 0; i < 120; ++i) text += QString("长句的第%1部分，").arg(i % 10);
        text += QString("结束。\n");
        // Longer than one request of the default back-end may be, with no sentence end to cut at.
        // It has to be split in the middle and joined again with nothing lost.
        text += QString(1100, QChar(u'无'));
        text += QString("\n　　");
        while (text.size() < 4000) text += QString("结尾的段落继续说明。");
        w->textboxedit->setPlainText(text);

        bool answered = false;
        // The handler leaves the dialog alone, so it closes by itself when the work is done. Its
        // only purpose is to prove that the dialog came.
        const auto answerer = on_next_modal(
            [&](QWidget* modal) { QVERIFY(qobject_cast<QProgressDialog*>(modal)); }, &answered);
        CaptureFd out;
        QTest::mouseClick(w->button, Qt::LeftButton);
        QCOMPARE(out.take(), QByteArray());
        QVERIFY(answered);
        // unmarked() takes out what the fake adds to each text. What is left equals the source
        // only if every piece came back in order, with its blank line and indents.
        QCOMPARE(LimitedTranslator::unmarked(w->text_browser->toPlainText()), text);
        QCOMPARE(fake.over_limit(), 0);
        QCOMPARE(fake.too_fast(), 0);
        QCOMPARE(fake.blank_lines(), 0);
    }

    void shortRewrite_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("how");  // "finish", or "取消" with a click on "开始" after it
        QTest::addColumn<bool>("dialog");
        // One request to English and one back: the user gets no dialog even though the second one
        // is slow here.
        QTest::newRow("two requests: no dialog, as always")
            << QString("一二三。") << "finish" << false;
        // The fake's marks make the English two characters longer than the Chinese.
        QTest::newRow("an English of two requests: the way back behind the dialog")
            << QString(100, QChar(u'字')) << "finish" << true;
        QTest::newRow("the way back cancelled, and a click meanwhile runs after it")
            << QString(100, QChar(u'字')) << "取消" << true;
    }

    // A text within the limit keeps the window waiting unseen, unless its way back takes more
    // than one request: then that runs behind the dialog, and can be cancelled.
    void shortRewrite() {
        QFETCH(QString, text);
        QFETCH(QString, how);
        QFETCH(bool, dialog);
        LimitedTranslator fake(LimitedTranslator::Kind::Reapi, 100, 1000);
        // The requests after the first are held back for 300 ms, so that a dialog, where one
        // comes, stands long enough to be read and clicked.
        fake.set_override([](int index, const QString&) {
            if (index > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return std::string();
        });
        Settings s;
        s.translate.host = fake.reapi_config().host;
        // The window and the fake share the limit of 100. A hundred characters just fit in one
        // request, and the two that the fake adds push the way back over it.
        s.translate.max_chars = 100;
        s.translate.rate = 1000;
        auto w = make(s);
        w->textboxedit->setPlainText(text);
        w->text_browser->setPlainText("上次的结果");

        bool answered = false;
        QString label;
        const auto answerer = on_next_modal(
            [&](QWidget* modal) {
                auto* progress = qobject_cast<QProgressDialog*>(modal);
                QVERIFY(progress);
                // Waits for the first finished request, by which time the label names the step
                // that is under way.
                QTRY_VERIFY(progress->value() >= 1);
                label = progress->labelText();
                if (how != "取消") return;
                click_button(progress, how);
                w->textboxedit->setPlainText("新的一句。");
                // The click falls while the cancelled rewrite is still on the stack. It must
                // neither be lost nor run inside the first one.
                QTest::mouseClick(w->button, Qt::LeftButton);
            },
            &answered);
        CaptureFd out;
        QTest::mouseClick(w->button, Qt::LeftButton);
        // The handler is armed for the row without a dialog too. There the flag staying false is
        // the proof that none appeared.
        QCOMPARE(answered, dialog);
        if (dialog) QCOMPARE(label.section('\n', 0, 0), QString("正在译回中文……"));
        if (how == "取消") {
            // When the first click returns, the cancelled rewrite has left the old result in
            // place. The second rewrite starts later from the event loop, so its text is waited
            // for.
            QCOMPARE(w->text_browser->toPlainText(), QString("上次的结果"));
            QTRY_COMPARE(LimitedTranslator::unmarked(w->text_browser->toPlainText()),
                         QString("新的一句。"));
        } else {
            QCOMPARE(LimitedTranslator::unmarked(w->text_browser->toPlainText()), text);
        }
        QCOMPARE(out.take(), QByteArray());
        QCOMPARE(fake.over_limit() + fake.too_fast(), 0);
    }

    // Headings, captions and table rows are left as they are, and the status line says how
    // many after the figure, while the result is measured again after edits; the history keeps
    // the figure alone. With keep_structure off they are sent.
    void structureLines_countedAfterTheFigure() {
        // A heading, a sentence, a caption and a table row with tabs. Three of the four lines are
        // kept, which is the number in the note.
        const QString text =
            "3.2 实验结果\n这是正文的第一句话。\n图 3-1 系统结构\n召回率/%\t85\t90";
        const QString note = "｜原样保留 3 行标题、图表题与表格";
        for (const bool on : {true, false}) {
            LimitedTranslator fake(LimitedTranslator::Kind::Reapi, 1000, 1000);
            Settings s;
            s.translate.host = fake.reapi_config().host;
            s.translate.rate = 1000;
            s.rewrite.keep_structure = on;
            auto w = make(s);
            w->textboxedit->setPlainText(text);
            CaptureFd out;
            QTest::mouseClick(w->button, Qt::LeftButton);
            QCOMPARE(out.take(), QByteArray());
            QCOMPARE(LimitedTranslator::unmarked(w->text_browser->toPlainText()), text);
            // Looks at the first request itself, since the result reads the same whether the
            // caption was sent or not.
            QCOMPARE(fake.seen().front().text.contains("图 3-1"), !on);
            auto* label = w->statusBar()->findChild<QLabel*>();
            QVERIFY(label->text().startsWith("与原文连续相同"));
            QCOMPARE(label->text().contains(note), on);
            // With the switch off there is no note, so the checks on its place and its survival do
            // not apply.
            if (!on) continue;
            // The pass's own sentence may follow; the history keeps the figure alone.
            const QString shown = label->text();
            // The stored figure is the beginning of the line shown, and the note comes directly
            // after it.
            QVERIFY(shown.startsWith(
                history::Store(history::default_path(), 1000).rows().front().figure + note));
            QTextCursor end(w->text_browser->document());
            end.movePosition(QTextCursor::End);
            end.insertText("这里是补上的字");
            // Waits for the measuring after the edit. Then the remark about the second pass is
            // gone, so the note about kept lines has moved to the end.
            QTRY_VERIFY(label->text() != shown);
            QVERIFY(label->text().endsWith(note));
        }
    }

    void secondPass_data() {
        QTest::addColumn<QString>("how");  // "checked", "unchecked", or "取消" during the pass
        QTest::newRow("高级去重 checked") << "checked";
        QTest::newRow("高级去重 unchecked: nothing through Japanese") << "unchecked";
        QTest::newRow("cancelled in the second pass: the main result stays") << "取消";
    }

    // With a second pivot, "高级去重" sends the lines that keep runs through it behind the
    // dialog, and the figure and marks are those of the final text.
    void secondPass() {
        QFETCH(QString, how);
        LimitedTranslator fake(LimitedTranslator::Kind::Reapi, 1000, 1000);
        // Through English a line comes back as it was; through Japanese, every Han character
        // is the next one.
        fake.set_translator([](const QString& line, const QString& target) {
            // Towards a pivot the fake puts the language code in front, "en:" or "jp:", so that
            // the way back can tell which language a line came through.
            if (target != "zh") return target + ":" + line;
            // Takes everything after the first colon, which removes the prefix even when the line
            // itself has a colon.
            QString back = line.section(':', 1);
            if (line.startsWith("jp:")) {
                // Moving each character to the next code point leaves nothing in common with the
                // source. Punctuation such as 。 lies below 0x4e00 and stays.
                for (QChar& c : back) c = c.unicode() >= 0x4e00 ? QChar(c.unicode() + 1) : c;
            }
            return back;
        });
        // The second pass takes a while, as a service's answers do: the dialog, and its label,
        // stay long enough to be read.
        fake.set_delay([](int index) { return std::chrono::milliseconds(index >= 2 ? 100 : 0); });
        if (how == "取消") {
            fake.set_override([](int index, const QString&) {
                // Requests 0 and 1 are the main round trip; from index 2 on it is the second pass.
                // The longer sleep leaves time to cancel while its first request is open.
                if (index >= 2) std::this_thread::sleep_for(std::chrono::milliseconds(500));
                return std::string();
            });
        }
        Settings s;
        s.translate.host = fake.reapi_config().host;
        s.translate.rate = 1000;
        // The setting says "ja" while the service is asked for "jp", so the back-end translates
        // the code.
        s.rewrite.pivots = QStringList{"en", "ja"};
        auto w = make(s);
        w->findChild<QCheckBox*>()->setChecked(how != "unchecked");
        // Has 21 characters before its full stop, well over the limit of 13. It is the line the
        // second pass must pick up, and the short one after it is not.
        const QString kept = "这一段文字在英文往返之后原样留在了结果里面。";
        w->textboxedit->setPlainText(kept + "\n另一段。");

        bool answered = false;
        QString label;
        const auto answerer = on_next_modal(
            [&](QWidget* modal) {
                auto* progress = qobject_cast<QProgressDialog*>(modal);
                QVERIFY(progress);
                label = progress->labelText();
                if (how != "取消") return;
                // Once the pass's first request has reached the service.
                const auto japanese = [&fake] {
                    for (const auto& seen : fake.seen()) {
                        if (seen.target == "jp") return true;
                    }
                    return false;
                };
                // Cancelling earlier would stop the main rewrite instead of the second pass.
                QTRY_VERIFY(japanese());
                click_button(progress, how);
            },
            &answered);
        CaptureFd out;
        QTest::mouseClick(w->button, Qt::LeftButton);
        const QByteArray printed = out.take();
        auto* figure = w->statusBar()->findChild<QLabel*>();
        // The main round trip takes two short requests and stays without a dialog. One appears
        // only because of the second pass.
        QCOMPARE(answered, how != "unchecked");
        bool japanese = false;
        for (const auto& seen : fake.seen()) japanese |= seen.target == "jp";
        QCOMPARE(japanese, how != "unchecked");
        if (how == "checked") {
            QVERIFY(label.startsWith("高级去重："));
            QVERIFY(!w->text_browser->toPlainText().startsWith(kept));
            const QString said = "高级去重：1 行经 ja 改写，相同 21 → 0 字";
            QCOMPARE(printed, (said + "\n").toUtf8());
            QCOMPARE(figure->text(), "与原文连续相同（≥13 字）：0 处，共 0 字，占 0.0%｜" + said);
            // The helper adds brackets where it finds paint, so equality with the bare text means
            // that the box shows no mark.
            QCOMPARE(marked_text(w->text_browser), w->text_browser->toPlainText());
            // The line belongs to the rewrite's own text: the first edit takes it away.
            w->text_browser->moveCursor(QTextCursor::End);
            type_into(w->text_browser, "好");
            QTRY_COMPARE(figure->text(),
                         QString("与原文连续相同（≥13 字）：0 处，共 0 字，占 0.0%"));
        } else {
            // With the pass left out or cancelled, the main result stands, and since English gives
            // each line back unchanged, it equals the source.
            QCOMPARE(w->text_browser->toPlainText(), kept + "\n另一段。");
            QCOMPARE(printed, QByteArray());
            QVERIFY(figure->text().contains("：1 处"));
            // The remark about cancelling tells a pass that was stopped from one that was switched
            // off, where no remark is shown at all.
            QCOMPARE(figure->text().endsWith("｜高级去重：已取消，未改写"), how == "取消");
            QVERIFY(how != "unchecked" || !figure->text().contains("｜"));
            // Each line is counted alone: the second is too short to keep a run.
            QCOMPARE(marked_text(w->text_browser), "[" + kept.chopped(1) + "]。\n另一段。");
        }
    }

    // The box's state is kept in the settings file, in place, for the next start; the
    // settings dialog leaves it as the box set it. A file that cannot be written says so, and
    // the box stays as the user set it.
    void secondPassBox_isRememberedInTheSettingsFile() {
        QTemporaryDir folder;
        const QString path = folder.filePath("sorvane.ini");
        // Has a comment of its own, one after a value and uneven blanks, to show that saving the
        // box's state does not rewrite the file.
        const QByteArray mine = "; mine\n[rewrite]\npivots = en, ja ; then Japanese\n";
        QVERIFY(write_file(path, mine));
        auto w = make(read_settings(path));
        // Without this the window would write to the user's usual settings file instead of the one
        // in the temporary folder.
        w->setSettingsFile(path);
        auto* box = w->findChild<QCheckBox*>();
        QVERIFY(box->isChecked());
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(!box->isChecked());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The new key goes to the end of its section, and the rest stays byte for byte.
        QCOMPARE(file.readAll(), mine + "second_pass=false\n");
        file.close();
        // Stands for the next start: a fresh window that knows nothing but what the file says.
        auto again = make(read_settings(path));
        again->setSettingsFile(path);
        auto* unchecked = again->findChild<QCheckBox*>();
        QVERIFY(!unchecked->isChecked());

        bool saved = false;
        const auto saver = on_next_modal(
            [](QWidget* modal) {
                auto* dialog = qobject_cast<SettingsDialog*>(modal);
                QVERIFY(dialog);
                // Changes a setting that has nothing to do with the check box. Saving must take
                // the new value and still not bring second_pass back to true.
                dialog->field("history/keep")->setText("5");
                dialog->save->click();
            },
            &saved);
        action(*again, "设置")->trigger();
        QVERIFY(saved);
        const Settings back = read_settings(path);
        QCOMPARE(back.history.keep, 5);
        QVERIFY(!back.rewrite.second_pass);
        QVERIFY(!unchecked->isChecked());

        // A folder cannot be opened for writing as a file, which gives a dependable failure to
        // save.
        QVERIFY(QDir(folder.path()).mkdir("a folder"));
        again->setSettingsFile(folder.filePath("a folder"));
        QTest::mouseClick(unchecked, Qt::LeftButton);
        // The box follows the click although it could not be saved. The failure is reported, not
        // undone.
        QVERIFY(unchecked->isChecked());
        QVERIFY2(again->statusBar()->findChild<QLabel*>()->text().startsWith("无法保存设置文件"),
                 qPrintable(again->statusBar()->findChild<QLabel*>()->text()));
        QVERIFY(!read_settings(path).rewrite.second_pass);
    }

    void longRewrite_data() {
        QTest::addColumn<QString>("how");  // "finish", or how the user cancels
        QTest::addColumn<double>("rate");
        QTest::newRow("runs to its end") << "finish" << 20.0;
        QTest::newRow("cancel button") << "取消" << 20.0;
        QTest::newRow("Escape") << "Escape" << 20.0;
        // Each request half a second apart: many seconds are left after the first.
        QTest::newRow("the time left, at two requests a second") << "取消" << 2.0;
    }

    // A text over the limit runs behind a progress dialog that counts the requests and says
    // how long is left; cancel leaves both boxes as they were and writes nothing.
    void longRewrite() {
        QFETCH(QString, how);
        QFETCH(double, rate);
        LimitedTranslator fake(LimitedTranslator::Kind::Reapi, 40, rate);
        Settings s;
        s.translate.host = fake.reapi_config().host;
        // A limit of 40 characters cuts the text of 30 short sentences into many requests, so the
        // dialog has something to count.
        s.translate.max_chars = 40;
        s.translate.rate = rate;
        auto w = make(s);
        QString text = QString("　　");
        for (int i = 0; i < 30; ++i) text += QString("第%1句话在这里。").arg(i);
        text += QString("\n\n　　最后一段。");
        // A short rewrite first, so that a figure stands in the status bar.
        auto* figure = w->statusBar()->findChild<QLabel*>();
        QVERIFY(figure);
        w->textboxedit->setPlainText("上次的原文。");
        QTest::mouseClick(w->button, Qt::LeftButton);
        QVERIFY(!figure->text().isEmpty());
        w->textboxedit->setPlainText(text);
        // setPlainText does not count as an edit by hand, so the rewrite starts without asking
        // whether the text may be replaced.
        w->text_browser->setPlainText("上次的结果");

        bool answered = false;
        QString label;
        int maximum = 0;
        const auto answerer = on_next_modal(
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<QProgressDialog*>(modal);
                QVERIFY(dialog);
                QCOMPARE(dialog->parentWidget(), w.get());
                // The estimate of the time left needs one finished request to go by.
                QTRY_VERIFY(dialog->value() >= 1);
                label = dialog->labelText();
                auto* bar = dialog->findChild<QProgressBar*>();
                QVERIFY(bar);
                // The bar's text has the form "3 / 16 次请求". The second number is kept, to compare
                // it later with what the service received.
                const auto count =
                    QRegularExpression("^(\\d+) / (\\d+) 次请求$").match(bar->text());
                QVERIFY2(count.hasMatch(), qPrintable(bar->text()));
                maximum = count.captured(2).toInt();
                QVERIFY(count.captured(1).toInt() <= maximum);
                // In the "finish" row neither key nor click follows, and the dialog runs to its
                // end.
                if (how == "取消") click_button(dialog, how);
                if (how == "Escape") QTest::keyClick(dialog, Qt::Key_Escape);
            },
            &answered);
        CaptureFd out;
        QTest::mouseClick(w->button, Qt::LeftButton);
        QCOMPARE(out.take(), QByteArray());
        QVERIFY(answered);
        QCOMPARE(label.section('\n', 0, 0), QString("正在译为英文……"));
        const QString left = label.section('\n', 1);
        // At two requests a second, seconds must be left after the first one. At twenty the rest
        // may take less than one, so both wordings are allowed.
        QVERIFY2(QRegularExpression(rate < 10 ? "^剩余约 \\d+ 秒$" : "^剩余(约 \\d+ 秒|不到 1 秒)$")
                     .match(left)
                     .hasMatch(),
                 qPrintable(label));
        QVERIFY(maximum > 2);
        QCOMPARE(w->textboxedit->toPlainText(), text);
        if (how == "finish") {
            QCOMPARE(LimitedTranslator::unmarked(w->text_browser->toPlainText()), text);
            QCOMPARE(fake.over_limit() + fake.too_fast() + fake.blank_lines(), 0);
            QVERIFY(figure->text().startsWith("与原文连续相同"));
        } else {
            QCOMPARE(w->text_browser->toPlainText(), QString("上次的结果"));
            // Fewer requests arrived than planned, so the cancel ended the sending and did not
            // merely hide the dialog.
            QVERIFY(int(fake.seen().size()) < maximum + 2);  // the short rewrite took two
            // The earlier figure described another text and is removed as well, although the old
            // result stays.
            QVERIFY(figure->text().isEmpty());
        }
    }

    void handEditedOutput_data() {
        QTest::addColumn<QString>("by");      // "rewrite", "failure" or "恢复"
        QTest::addColumn<QString>("answer");  // to the question
        QTest::newRow("a new rewrite, 替换") << "rewrite"
                                             << "替换";
        QTest::newRow("a new rewrite, 取消: nothing is sent") << "rewrite"
                                                              << "取消";
        QTest::newRow("a failure, 替换") << "failure"
                                         << "替换";
        QTest::newRow("恢复, 替换") << "恢复"
                                    << "替换";
        QTest::newRow("恢复, 取消") << "恢复"
                                    << "取消";
    }

    // The output box's text, once edited by hand, is replaced only when the user agrees, and
    // then as one step that undo takes back. History keeps the wording and the new result both:
    // the box's text after an undo past the new result is not written over that result.
    void handEditedOutput() {
        QFETCH(QString, by);
        QFETCH(QString, answer);
        auto w = make();
        ScriptedBackend backend;
        w->capi = &backend;
        auto* label = w->statusBar()->findChild<QLabel*>();
        bool asked = false;
        // Nothing edited by hand: nothing is asked.
        auto answerer =
            on_next_modal([](QWidget* m) { QTest::keyClick(m, Qt::Key_Escape); }, &asked);
        w->textboxedit->setPlainText("旧的原文。");
        backend.answer = QString("旧的结果。");
        QTest::mouseClick(w->button, Qt::LeftButton);
        // A second rewrite gives the history two entries, so 恢复 can pick one that is not on show.
        w->textboxedit->setPlainText("新的原文。");
        backend.answer = QString("新的结果。");
        QTest::mouseClick(w->button, Qt::LeftButton);
        QCOMPARE(w->text_browser->toPlainText(), QString("新的结果。"));
        QVERIFY(!asked);

        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->text_browser->setFocus();
        w->text_browser->moveCursor(QTextCursor::End);
        // Real key presses are needed here: they count as editing by hand, which setting the text
        // does not.
        type_into(w->text_browser, "我改的");
        const QString mine = "新的结果。我改的";
        QCOMPARE(w->text_browser->toPlainText(), mine);

        QString title, question;
        QStringList buttons;
        // Shared by both ways of replacing the text. It notes what the box says before it clicks,
        // because the box is gone afterwards.
        const auto ask = [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            title = box->windowTitle();
            question = box->text();
            for (QAbstractButton* b : box->buttons()) buttons << b->text();
            click_button(box, answer);
        };
        if (by == "恢复") {
            bool restored = false;
            // Assigning destroys the timer armed at the start, which was still waiting for a
            // dialog, so that it cannot answer this one.
            answerer = on_next_modal(
                [&](QWidget* modal) {
                    auto* window = qobject_cast<HistoryWindow*>(modal);
                    QVERIFY(window);
                    window->list->selectRow(1);  // the older one
                    // The question opens on top of the history window, inside the click on 恢复. Its
                    // handler is therefore armed within the first one, just before that click.
                    const auto asker = on_next_modal(ask, &asked);
                    click_button(window, "恢复");
                },
                &restored);
            action(*w, "历史")->trigger();
            QVERIFY(restored);
        } else {
            answerer = on_next_modal(ask, &asked);
            // For the failure the back-end has no answer at all. The user is asked all the same,
            // because the box would be emptied.
            backend.answer =
                by == "rewrite" ? std::optional<QString>("第三次的结果。") : std::nullopt;
            QTest::mouseClick(w->button, Qt::LeftButton);
        }
        QVERIFY(asked);
        QCOMPARE(title, QString("Sorvane"));
        QCOMPARE(question, QString("右侧的文字已手动修改，要替换它吗？"));
        // The platform decides the order of the buttons, so they are sorted before comparing.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"取消", "替换"}));
        if (answer == "取消") {
            QCOMPARE(w->text_browser->toPlainText(), mine);
            QCOMPARE(w->textboxedit->toPlainText(), QString("新的原文。"));
            // Two requests from the preparation and no third: the question comes before anything
            // is sent.
            QCOMPARE(backend.asked.size(), 2);
            QVERIFY(label->text().startsWith("与原文连续相同"));
            w.reset();  // a closing window writes the edit that waits for its pause
            // The wording typed by hand has taken the place of the result in its own entry; no
            // extra entry was made for it.
            QCOMPARE(history_results(), (QStringList{mine, "旧的结果。"}));
            return;
        }
        const QString replaced = by == "rewrite"   ? "第三次的结果。"
                                 : by == "failure" ? ""
                                                   : "旧的结果。";
        QCOMPARE(w->text_browser->toPlainText(), replaced);
        if (by == "failure") QCOMPARE(label->text(), QString("翻译失败"));
        w->text_browser->undo();
        // A single undo brings the edited text back, so the replacement must not be made of a
        // removal and an insertion as two steps.
        QCOMPARE(w->text_browser->toPlainText(), mine);
        type_into(w->text_browser, "再改");
        w.reset();
        // The words typed after the undo appear in no entry. The entry edited earlier keeps the
        // wording it had when the text was replaced.
        QStringList results{mine, "旧的结果。"};
        // Only a rewrite that succeeded adds an entry, at the top; a failure and a restore add
        // none.
        if (by == "rewrite") results.prepend("第三次的结果。");
        QCOMPARE(history_results(), results);
    }

    void historyEntry_followsTheEdits_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("after a pause") << "pause";
        QTest::newRow("Ctrl+Q right after the edit") << "Ctrl+Q";
        QTest::newRow("the entry 恢复 brought back") << "恢复";
    }

    // The entry of the result shown holds the user's wording and its figure: after a pause in
    // the editing, and when Ctrl+Q ends the program at once.
    void historyEntry_followsTheEdits() {
        QFETCH(QString, how);
        Settings s;
        s.report.min_run = 13;
        auto w = make(s);
        ScriptedBackend backend;
        w->capi = &backend;
        const QString x = "甲乙丙丁戊己庚辛壬癸子丑寅";
        const QString y = "一二三四五六七八九十百千万";
        // Leaves two entries, the one for y on top and the one for x below, each with one run of
        // 13 characters.
        for (const QString& run : {x, y}) {
            w->textboxedit->setPlainText(run + "。");
            backend.answer = run + "，外！";
            QTest::mouseClick(w->button, Qt::LeftButton);
        }
        auto* label = w->statusBar()->findChild<QLabel*>();
        QVERIFY(label->text().contains("：1 处"));
        // X goes between the fifth and the sixth character and splits the run into 5 and 8, so no
        // run of 13 is left and the figure falls to zero.
        const QString edited =
            (how == "恢复" ? x : y).left(5) + "X" + (how == "恢复" ? x : y).mid(5) + "，外！";
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        if (how == "恢复") {
            bool restored = false;
            const auto answerer = on_next_modal(
                [&](QWidget* modal) {
                    auto* window = qobject_cast<HistoryWindow*>(modal);
                    QVERIFY(window);
                    window->list->selectRow(1);
                    click_button(window, "恢复");
                },
                &restored);
            action(*w, "历史")->trigger();
            QVERIFY(restored);
        }

        w->text_browser->setFocus();
        QTextCursor cursor = w->text_browser->textCursor();
        cursor.setPosition(5);
        w->text_browser->setTextCursor(cursor);
        QTest::keyClicks(w->text_browser, "X");
        QCOMPARE(w->text_browser->toPlainText(), edited);
        const QString figure = "与原文连续相同（≥13 字）：0 处，共 0 字，占 0.0%";
        // Restoring neither adds an entry nor moves one, so the edited entry is the second in the
        // list there and the first otherwise.
        const int at = how == "恢复" ? 1 : 0;
        // Opens the file afresh on each call, so a waiting check sees the moment when the edit is
        // written.
        const auto stored = [&] {
            history::Store store(history::default_path(), 1000);
            return store.entry(store.rows().at(size_t(at)).id).value();
        };
        if (how == "Ctrl+Q") {
            // Sent from inside the event loop, right after the typing. The pause that normally
            // triggers the saving has no time to pass.
            QTimer::singleShot(0, w.get(),
                               [&] { QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier); });
            QTimer::singleShot(5000, w.get(), [] { qApp->exit(99); });  // a watchdog
            QCOMPARE(qApp->exec(), 0);
        } else {
            // The saving waits for a pause in the typing, hence the longer limit than usual.
            QTRY_COMPARE_WITH_TIMEOUT(stored().result, edited, 10000);
            QCOMPARE(label->text(), figure);
        }
        QCOMPARE(stored().result, edited);
        QCOMPARE(stored().figure, figure);
        // The entry beside it must keep its text. An edit written to the newest entry instead of
        // the one shown would be noticed here.
        QCOMPARE(history_results().at(1 - at), (how == "恢复" ? y : x) + "，外！");
    }

    void silentService_data() {
        QTest::addColumn<bool>("rewrite");  // else a cloud recognition
        QTest::newRow("a rewrite of one request each way") << true;
        QTest::newRow("cloud recognition") << false;
    }

    // A service that takes the request and never answers: within a moment the dialog offers
    // 取消, which ends the work with both boxes as they were.
    void silentService() {
        QFETCH(bool, rewrite);
        BrokenServer::Tls tls;
        // The recognition goes over HTTPS and needs the certificate; the rewrite in this test uses
        // the plain connection.
        if (!rewrite) tls = {test_pki().server_cert, test_pki().server_key};
        BrokenServer server({{BrokenServer::Fault::Silent, {}, {}}}, tls);
        Settings s;
        s.translate.host = server.host();
        s.ocr.api_key = "AK";
        s.ocr.secret_key = "SK";
        s.ocr.host = server.host();
        s.ca_file = test_pki().ca;
        // The recognition takes its settings from this call, not just from the window, so it has
        // to know the fake's address before the button is pressed.
        ocrapi::init(ocrapi::config_from(s));
        auto w = make(s);
        w->textboxedit->setPlainText("原文。");
        w->text_browser->setPlainText("上次的结果");
        QTemporaryDir images;
        const QString image = images.filePath("page.png");
        QVERIFY(write_file(image, "\x89PNG not really an image"));

        bool cancelled = false, chosen = false;
        QString label;
        const auto cancel = [&](QWidget* modal) {
            auto* progress = qobject_cast<QProgressDialog*>(modal);
            QVERIFY(progress);
            label = progress->labelText();
            click_button(progress, "取消");
        };
        // Declared outside the handlers, because the second one is armed inside the first and must
        // outlive it.
        std::unique_ptr<QTimer> canceller, chooser;
        CaptureFd out;
        if (rewrite) {
            canceller = on_next_modal(cancel, &cancelled);
            QTest::mouseClick(w->button, Qt::LeftButton);
        } else {
            chooser = on_next_modal(
                [&](QWidget* modal) {
                    // Choosing the file starts the recognition at once, so the handler for its
                    // progress dialog has to be ready before the choice.
                    canceller = on_next_modal(cancel, &cancelled);
                    choose_file(modal, image);
                },
                &chosen);
            QTest::mouseClick(w->buttonocr, Qt::LeftButton);
            QVERIFY(chosen);
        }
        QVERIFY(cancelled);
        QCOMPARE(label.section('\n', 0, 0), QString(rewrite ? "正在译为英文……" : "正在识别文字……"));
        QCOMPARE(w->textboxedit->toPlainText(), QString("原文。"));
        QCOMPARE(w->text_browser->toPlainText(), QString("上次的结果"));
        QCOMPARE(out.take(), QByteArray());
        // One connection in all: cancelling must not be followed by another attempt.
        QCOMPARE(server.connections(), 1);
    }

    // A rewrite is in the history after a restart; choosing it puts back both boxes, the figure
    // and the marks. The same text again sends nothing, until the cache is emptied.
    void history_restoresAfterRestartAndSavesRequests() {
        LimitedTranslator fake(LimitedTranslator::Kind::Txapi, 2000, 50);
        Settings s;
        s.tmt.host = fake.txapi_config().host;
        s.ca_file = test_pki().ca;
        s.report.min_run = 4;
        const QString source = "甲乙丙丁戊己。\n第二行。";
        QString result, figure, marks;
        {
            // The inner block destroys the first window before the second is built, as a restart
            // would.
            auto w = make(s);
            {
                CaptureFd quiet;  // the switch writes its line
                QTest::mouseClick(w->cb1, Qt::LeftButton);
            }
            w->textboxedit->setPlainText(source);
            QTest::mouseClick(w->button, Qt::LeftButton);
            result = w->text_browser->toPlainText();
            // The history keeps the figure alone, without what "高级去重" did.
            const QString line = w->statusBar()->findChild<QLabel*>()->text();
            QVERIFY(line.endsWith("｜高级去重：只有 en 一种中转语言，可在\"设置\"中添加"));
            // Cuts at the first "｜" and keeps the figure alone, the form in which the history
            // stores and restores it.
            figure = line.section("｜", 0, 0);
            marks = marked_text(w->text_browser);
            QVERIFY(marks.contains('['));
        }
        // One request each way. This number is the base for the later checks on what the cache
        // saves.
        QCOMPARE(fake.seen().size(), size_t(2));
        // Uses the same data folder, so the new window finds the entry of the old one.
        auto w = make(s, true);
        QVERIFY(w->text_browser->toPlainText().isEmpty());
        QAction* open = action(*w, "历史");
        QVERIFY(open);

        bool answered = false;
        QStringList row;
        QString month;
        auto answerer = on_next_modal(
            [&](QWidget* modal) {
                auto* window = qobject_cast<HistoryWindow*>(modal);
                QVERIFY(window);
                const QAbstractItemModel* m = window->list->model();
                QCOMPARE(m->rowCount(), 1);
                for (int c = 0; c < m->columnCount(); ++c) row << m->index(0, c).data().toString();
                month = window->month->text();
                click_button(window, "恢复");
            },
            &answered);
        open->trigger();
        QVERIFY(answered);
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(row.value(0))
                    .hasMatch());
        // The list shows the source on one line, its break as a blank, followed by the back-end,
        // the pivot and the figure.
        QCOMPARE(row.mid(1), (QStringList{"甲乙丙丁戊己。 第二行。", "高级接口", "en", figure}));
        // The source's 12 code points to English, the fake's 16 back.
        QCOMPARE(month, QString("本月已发送：高级接口 28 字"));
        QCOMPARE(w->textboxedit->toPlainText(), source);
        QCOMPARE(w->text_browser->toPlainText(), result);
        QCOMPARE(w->statusBar()->findChild<QLabel*>()->text(), figure);
        // The history keeps no picture of the marks; they have to come out the same when measured
        // again from the two texts.
        QCOMPARE(marked_text(w->text_browser), marks);

        {
            CaptureFd quiet;
            // A new window starts with the default back-end. The same text counts as known only
            // when it goes through the service that answered it before.
            QTest::mouseClick(w->cb1, Qt::LeftButton);
        }
        w->text_browser->clear();
        QTest::mouseClick(w->button, Qt::LeftButton);
        QCOMPARE(w->text_browser->toPlainText(), result);
        // The count has not moved: both legs came from the stored answers.
        QCOMPARE(fake.seen().size(), size_t(2));

        // Emptying the cache sends the text again; deleting leaves no entry.
        answered = false;
        answerer = on_next_modal(
            [&](QWidget* modal) {
                auto* window = qobject_cast<HistoryWindow*>(modal);
                // The rewrite served from the cache has an entry of its own, beside the one from
                // before the restart.
                QCOMPARE(window->list->model()->rowCount(), 2);
                click_button(window, "清除缓存");
                click_button(window, "删除");
                QCOMPARE(window->list->model()->rowCount(), 1);
                bool confirmed = false;
                // Armed before 全部删除 is clicked, since the confirmation opens inside that click.
                const auto yes =
                    on_next_modal([](QWidget* box) { click_button(box, "&Yes"); }, &confirmed);
                click_button(window, "全部删除");
                QVERIFY(confirmed);
                QCOMPARE(window->list->model()->rowCount(), 0);
                window->reject();
            },
            &answered);
        open->trigger();
        QVERIFY(answered);
        QTest::mouseClick(w->button, Qt::LeftButton);
        // Two more requests, one each way: after the cache was emptied nothing could be answered
        // from it.
        QCOMPARE(fake.seen().size(), size_t(4));
    }

    // A chapter through the window: the menu, a drop on the input box, the kept paragraphs
    // shown but not sent, the save beside it with the status line, and the history's entry.
    void document_opensRewritesAndSaves() {
        auto w = make();

        QTemporaryDir folder;
        QVector<docxfixture::Part> parts = docxfixture::other_parts();
        parts << docxfixture::Part{"word/document.xml",
                                   docxfixture::document_xml(docxfixture::chapter_body())};
        const QString in = folder.filePath("chapter.docx");
        QVERIFY(docxfixture::write_zip(in, parts));
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(in)});
        QWidget* viewport = w->textboxedit->viewport();
        // A drop needs an accepted enter event first. Both are sent to the viewport, the part of a
        // scrolling widget that receives them.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        // The opening may go on after the drop event has returned, so the text is waited for.
        QTRY_VERIFY(w->textboxedit->toPlainText().startsWith("第一章 绪论\n本研究讨论了"));
        auto* label = w->statusBar()->findChild<QLabel*>();
        // A file that is no document says so, and leaves the box as it was.
        const QString notDocx = folder.filePath("notes.docx");
        QVERIFY(write_file(notDocx, "只是文字"));
        const QString shown = w->textboxedit->toPlainText();
        w->openDocument(notDocx);
        QCOMPARE(label->text(), "notes.docx 不是 .docx 文档（不是 zip 格式）");
        QCOMPARE(w->textboxedit->toPlainText(), shown);
        w->openDocument(in);
        const QString counts =
            "文档：chapter.docx · 8 段改写 · 6 段保留（标题 2、图表题 1、表格 2、修订 1）";
        QCOMPARE(label->text(), counts);
        // The kept lines are grey in the input box, with a tip saying why; body lines are not.
        const auto kept = [](QWidget* box) {
            QStringList notes;
            KeptLines* lines = box->findChild<KeptLines*>();
            // The chapter has 14 paragraphs, 8 to rewrite and 6 kept, one per line of the box. An
            // empty note stands for a line that is sent.
            for (int i = 0; i < 14; ++i) notes << lines->note(i);
            return notes;
        };
        const QStringList notes{"标题：原样保留，不发送",
                                "",
                                "",
                                "",
                                "",
                                "",
                                "",
                                "图表题：原样保留，不发送",
                                "",
                                "表格：原样保留，不发送",
                                "表格：原样保留，不发送",
                                "已有修订：原样保留，不发送（请先在 Word 中接受或拒绝）",
                                "标题：原样保留，不发送",
                                ""};
        QCOMPARE(kept(w->textboxedit), notes);
        // One grey selection per kept line. Selections of this kind lie over the text and change
        // neither it nor what is sent.
        QCOMPARE(w->textboxedit->extraSelections().size(), 6);
        // The output box has no notes yet, since nothing has been rewritten.
        QCOMPARE(kept(w->text_browser), QVector<QString>(14).toList());

        LimitedTranslator fake(LimitedTranslator::Kind::Reapi, 1000, 1000);
        // On the way to English lines come back unchanged, and two phrases are replaced on the way
        // to Chinese. So just the paragraphs holding them can differ.
        fake.set_translator([](const QString& line, const QString& target) {
            if (target != "zh") return line;
            return QString(line).replace("多种方法", "多种手段").replace("研究表明", "研究显示");
        });
        Settings settings;
        settings.translate.host = fake.reapi_config().host;
        settings.translate.rate = 1000;
        // Almost the whole text comes back unchanged, and the second pass would otherwise try
        // those lines again and blur the counts.
        settings.rewrite.second_pass = false;
        settings.document.author = "学生甲";
        auto rewriter = make(settings);
        rewriter->openDocument(in);
        CaptureFd out;
        QTest::mouseClick(rewriter->button, Qt::LeftButton);
        out.take();
        for (const auto& seen : fake.seen()) {
            // The boxes show a protected piece such as a citation between ⟦ and ⟧. These signs are
            // for the reader and must not reach the service.
            QVERIFY2(!seen.text.contains(QChar(0x27E6)), qPrintable(seen.text));
            for (const QString& line : seen.text.split('\n')) {
                // Requests are checked line by line against the texts of kept paragraphs. In the
                // joined text a short cell such as 城市 could also occur inside a sentence.
                QVERIFY2(line != "第一章 绪论" && line != "城市" && line != "流量" &&
                             !line.startsWith("原有的方法") && !line.startsWith("图 1"),
                         qPrintable(line));
            }
        }
        const QString result = rewriter->text_browser->toPlainText();
        // The second half shows that the citation is back at its place, though it was not sent in
        // that form.
        QVERIFY(result.contains("多种手段") &&
                result.contains("前人的研究显示交通流量与时间有关⟦[1]⟧"));
        label = rewriter->statusBar()->findChild<QLabel*>();
        QVERIFY2(label->text().endsWith("｜" + counts), qPrintable(label->text()));
        QVERIFY2(!label->text().contains("行标题、图表题与表格"), qPrintable(label->text()));
        // Too long for the window's 720 pixels: the cut shows, and the tip holds it whole.
        auto* elided = qobject_cast<ElidedLabel*>(label);
        QVERIFY(elided);
        // 0x2026 is the ellipsis. The label is cut once the window is laid out, so this waits for
        // it.
        QTRY_VERIFY2(elided->shown().endsWith(QChar(0x2026)), qPrintable(elided->shown()));
        QVERIFY(label->text().startsWith(elided->shown().chopped(1)));
        QCOMPARE(label->toolTip(), label->text());
        // The result's kept lines are grey too, until another text takes the box.
        QCOMPARE(kept(rewriter->text_browser), notes);
        QCOMPARE(rewriter->text_browser->extraSelections().size(), 6);
        // The history's list names the document and its counts where a source's head stands.
        const QString head = history::Store(history::default_path(), 1000).rows().front().head;
        QVERIFY2(head.size() >= 20 && counts.startsWith(head), qPrintable(head));

        // Saving onto the opened file is refused with a message, so the original stays the user's
        // reference.
        rewriter->saveDocumentAs(in);
        QVERIFY(label->text().contains("不会覆盖打开的文件"));
        const QString target = folder.filePath("chapter.改写.docx");
        rewriter->saveDocumentAs(target);
        // Two paragraphs contain a phrase the fake replaces; the other six to be rewritten came
        // back as they were and get no revision.
        QCOMPARE(label->text(), "已保存 chapter.改写.docx：2 段有修订");
        const QByteArray part = docxfixture::entry(target, "word/document.xml");
        // The changes are stored as tracked revisions, and the name from the settings is the
        // author Word shows for them.
        QVERIFY(part.contains("w:author=\"学生甲\""));
        QVERIFY(part.contains("<w:t xml:space=\"preserve\">我们采用了多种手段进行分析。</w:t>"));
    }

    void history_cacheLimitFromTheSettings_data() {
        QTest::addColumn<int>("cacheMb");
        QTest::addColumn<int>("sent");  // requests for the same text twice
        QTest::newRow("default: the second time from the cache") << 64 << 2;
        QTest::newRow("0: no answer kept") << 0 << 4;
    }

    // [history] cache_mb reaches the store, at start and when the dialog saves it.
    void history_cacheLimitFromTheSettings() {
        QFETCH(int, cacheMb);
        QFETCH(int, sent);
        LimitedTranslator fake(LimitedTranslator::Kind::Reapi, 1000, 1000);
        Settings s;
        s.translate.host = fake.reapi_config().host;
        // The window starts with the opposite of the row's value, so the expected count can come
        // only from what applySettings passes on.
        s.history.cache_mb = cacheMb == 0 ? 64 : 0;
        auto w = make(s);
        Settings saved = s;
        saved.history.cache_mb = cacheMb;
        w->applySettings(saved);
        w->textboxedit->setPlainText("同一段文字。");
        for (int i = 0; i < 2; ++i) QTest::mouseClick(w->button, Qt::LeftButton);
        // A round trip is two requests. With the cache the second click adds none, and without it
        // the total is four.
        QCOMPARE(int(fake.seen().size()), sent);
    }

    // A damaged file costs one line and never the rewrite.
    void history_brokenFileNeverStopsARewrite() {
        FakeServer plain([](httplib::Server& s) {
            s.Get("/api/trans/vip/translate", [](const httplib::Request&, httplib::Response& res) {
                res.set_content(R"({"trans_result":[{"dst":"好"}]})", "application/json");
            });
        });
        Settings s;
        s.translate.host = plain.host();
        // The folder is made here by hand, so that the file can be put in it before the window
        // opens its history; make() with sameHome then takes this folder.
        homes_.push_back(std::make_unique<FreshDataHome>());
        QVERIFY(QDir(homes_.back()->path()).mkpath("Sorvane"));
        const QString file = homes_.back()->path() + "/Sorvane/history.sqlite";
        // 4096 times the letter x has no SQLite header, so the file exists but cannot be opened as
        // a database.
        QVERIFY(write_file(file, QByteArray(4096, 'x')));
        auto w = make(s, true);
        w->textboxedit->setPlainText("文本");
        CaptureFd out;
        QTest::mouseClick(w->button, Qt::LeftButton);
        QCOMPARE(w->text_browser->toPlainText(), QString("好"));
        const QByteArray printed = out.take();
        // One line for the whole course of opening, rewriting and storing, not one for each
        // attempt to use the file.
        QCOMPARE(printed.count('\n'), 1);
        QVERIFY(printed.contains("damaged"));
    }
};

// Creates the QApplication and runs the slots. The include after it is needed because UrlRecorder
// and TestExample declare Q_OBJECT in a source file, where their generated code has to be pulled
// in by hand.
QTEST_MAIN(TestExample)
#include "tst_example.moc"
