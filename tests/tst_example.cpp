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
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QToolBar>
#include <QtTest>
#include <functional>
#include <string>

#include "example.h"
#include "fakeocr.h"
#include "fakeserver.h"
#include "limitedtranslator.h"
#include "modal.h"
#include "ocrapi.h"
#include "reapi.h"
#include "testpki.h"
#include "testutil.h"
#include "txapi.h"
#include "wx.h"

namespace {

// A back-end that records what it was asked and answers what it is told.
struct ScriptedBackend : RewriteBackend {
    std::optional<QString> answer;
    QStringList asked;
    std::optional<QString> api(const QString& text) override {
        asked << text;
        return answer;
    }
};

void click_button(QWidget* modal, const QString& text) {
    for (QAbstractButton* b : modal->findChildren<QAbstractButton*>()) {
        if (b->text() == text) return b->click();
    }
    QFAIL(qPrintable("no button " + text));
}

// Stands in for the desktop's browser: records the addresses it is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder() { QDesktopServices::setUrlHandler("https", this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler("https"); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

QLabel* label_with_style(const Example& w, const QString& style) {
    for (QLabel* l : w.findChildren<QLabel*>()) {
        if (l->styleSheet() == style) return l;
    }
    return nullptr;
}

// The document's plain text with each stretch painted #ffd6d6 in brackets; a line break
// between two painted characters belongs to their stretch. Any other format is a fault.
QString marked_text(QTextDocument* document) {
    const QString text = document->toPlainText();
    QVector<bool> painted(text.size());
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
        for (const QTextLayout::FormatRange& r : b.layout()->formats()) {
            if (r.format.background().color() != QColor("#ffd6d6")) return "unexpected format";
            std::fill_n(painted.begin() + b.position() + r.start, r.length, true);
        }
    }
    const auto on = [&](int i) {
        if (i < 0 || i >= text.size()) return false;
        if (painted[i]) return true;
        return text[i] == '\n' && i > 0 && i + 1 < text.size() && painted[i - 1] && painted[i + 1];
    };
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (on(i) && !on(i - 1)) out += '[';
        out += text[i];
        if (on(i) && !on(i + 1)) out += ']';
    }
    return out;
}

bool shows_colour(QWidget* widget, const QColor& colour) {
    const QImage image = widget->grab().toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour) return true;
        }
    }
    return false;
}

QAction* action(const Example& w, const QString& text) {
    for (QAction* a : w.findChildren<QAction*>()) {
        if (a->text() == text) return a;
    }
    return nullptr;
}

}  // namespace

class TestExample : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString savedCwd_;

    static std::unique_ptr<Example> make(const Settings& s = Settings()) {
        CaptureFd quiet;  // the start-up image check writes its line
        auto w = std::make_unique<Example>(s);
        w->resize(720, 480);
        return w;
    }

private slots:
    void initTestCase() {
        drop_offscreen_noise();
        savedCwd_ = QDir::currentPath();
        QDir::setCurrent(dir_.path());
    }
    void cleanupTestCase() { QDir::setCurrent(savedCwd_); }

    void startup_layout() {
        auto w = make();
        QCOMPARE(w->windowTitle(), QString("Sorvane"));
        QCOMPARE(w->geometry(), QRect(300, 300, 720, 480));
        QVERIFY(w->isVisible());
        QVERIFY(dynamic_cast<reapi::Reapi*>(w->capi));

        QCOMPARE(w->textboxedit->geometry(), QRect(20, 60, 330, 240));
        QVERIFY(w->textboxedit->text().isEmpty());
        QCOMPARE(w->text_browser->geometry(), QRect(360, 60, 330, 240));
        QVERIFY(w->text_browser->toPlainText().isEmpty());
        QCOMPARE(w->button->text(), QString("开始"));
        QCOMPARE(w->button->pos(), QPoint(200, 310));
        QCOMPARE(w->button->toolTip(), QString("This is an a button"));
        QCOMPARE(w->buttonocr->text(), QString("文字识别"));
        QCOMPARE(w->buttonocr->pos(), QPoint(400, 310));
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
        QCOMPARE(w->bg1->id(w->cb0), 1);
        QCOMPARE(w->bg1->id(w->cb1), 2);
        QVERIFY(w->bg1->exclusive());

        QLabel* notice = label_with_style(*w, "font:16px;color:red");
        QVERIFY(notice);
        QCOMPARE(notice->geometry(), QRect(200, 350, 400, 50));
        QCOMPARE(notice->text(), QString("如果结果显示空白，请更换接口!\n"
                                         "窗口未响应属于正常情况，等待即可!\n"
                                         "关注 Dunrelle 微信公众号获取内测版本和更多软件!"));
        QLabel* qr = label_with_style(*w, "border: 2px  solid black");
        QVERIFY(qr);
        QCOMPARE(qr->geometry(), QRect(20, 310, 150, 150));
        QVERIFY(!qr->hasScaledContents());

        // Later siblings are drawn above earlier ones: the notice is the last child widget.
        QCOMPARE(w->children().indexOf(notice) > w->children().indexOf(qr), true);
        QVERIFY(w->children().indexOf(qr) > w->children().indexOf(w->buttonocr));
        QVERIFY(w->children().indexOf(w->textboxedit) > w->children().indexOf(w->text_browser));
    }

    void start_showsResultAsPlainTextOrEmptiesTheBox() {
        auto w = make();
        ScriptedBackend backend;
        w->capi = &backend;
        w->textboxedit->setText(" 原文 ");

        backend.answer = QString("<b>重要</b>提示");
        QTest::mouseClick(w->button, Qt::LeftButton);
        QCOMPARE(backend.asked, QStringList{" 原文 "});
        QCOMPARE(w->text_browser->toPlainText(), QString("<b>重要</b>提示"));

        backend.answer.reset();
        QTest::mouseClick(w->button, Qt::LeftButton);
        QVERIFY(w->text_browser->toPlainText().isEmpty());
        QCOMPARE(w->textboxedit->text(), QString(" 原文 "));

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
            s.Get("/api/trans/vip/translate", [](const httplib::Request&, httplib::Response& res) {
                res.set_content(R"({"trans_result":[{"dst":"默认"}]})", "application/json");
            });
        });
        FakeServer tls(
            [](httplib::Server& s) {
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
        w->textboxedit->setText("文本");

        CaptureFd out;
        QTest::mouseClick(w->cb1, Qt::LeftButton);
        QVERIFY(w->cb1->isChecked());
        QVERIFY(dynamic_cast<txapi::Txapi*>(w->capi));
        QTest::mouseClick(w->button, Qt::LeftButton);
        const QString advanced = w->text_browser->toPlainText();
        QTest::mouseClick(w->cb0, Qt::LeftButton);
        QTest::mouseClick(w->cb0, Qt::LeftButton);  // the checked one again: same line again
        QVERIFY(dynamic_cast<reapi::Reapi*>(w->capi));
        QTest::mouseClick(w->button, Qt::LeftButton);
        QCOMPARE(out.take(), QByteArray("2\n1\n1\n"));
        QCOMPARE(advanced, QString("高级"));
        QCOMPARE(w->text_browser->toPlainText(), QString("默认"));
    }

    void report_data() {
        QTest::addColumn<int>("minRun");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("answer");  // the back-end's result
        QTest::addColumn<QString>("shown");   // the output box's text, its marks in brackets
        QTest::addColumn<QString>("figure");
        const QString x = "甲乙丙丁戊己庚辛壬癸子丑寅";
        const QString y = "一二三四五六七八九十百千万";
        QTest::newRow("two runs") << 13 << QString(x + "中" + y) << QString(x + "，外！" + y)
                                  << QString("[" + x + "]，外！[" + y + "]")
                                  << "与原文连续相同（≥13 字）：2 处，共 26 字，占 96.3%";
        QTest::newRow("12 shared: no mark")
            << 13 << x << QString(x.left(12) + "卯") << QString(x.left(12) + "卯")
            << "与原文连续相同（≥13 字）：0 处，共 0 字，占 0.0%";
        QTest::newRow("a run across a line break")
            << 13 << x << QString("前" + x.left(5) + "\n" + x.mid(5))
            << QString("前[" + x.left(5) + "\n" + x.mid(5) + "]")
            << "与原文连续相同（≥13 字）：1 处，共 13 字，占 92.9%";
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
        bool fail = false;
        FakeServer tls(
            [&](httplib::Server& s) {
                s.Post("/", [&](const httplib::Request& req, httplib::Response& res) {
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
        s.ca_file = test_pki().ca;
        s.report.min_run = minRun;
        auto w = make(s);
        auto* label = w->statusBar()->findChild<QLabel*>();
        QVERIFY(label);
        QVERIFY(label->text().isEmpty());
        w->textboxedit->setText(source);

        CaptureFd out;  // the switch and the failure write their lines
        QTest::mouseClick(w->cb1, Qt::LeftButton);
        QTest::mouseClick(w->button, Qt::LeftButton);
        QCOMPARE(label->text(), figure);
        QCOMPARE(marked_text(w->text_browser->document()), shown);
        // The marks are painted, and neither the text nor a copy of it carries them.
        QCOMPARE(shows_colour(w->text_browser->viewport(), QColor("#ffd6d6")), shown.contains('['));
        const QString plain = QString(shown).remove('[').remove(']');
        QCOMPARE(w->text_browser->toPlainText(), plain);
        w->text_browser->selectAll();
        w->text_browser->copy();
        QCOMPARE(QApplication::clipboard()->text(), plain);
        QVERIFY(!QApplication::clipboard()->mimeData()->html().contains("ffd6d6"));

        // A status tip covers the figure only while it shows.
        w->statusBar()->showMessage("Exit application");
        QVERIFY(label->isHidden());
        w->statusBar()->clearMessage();
        QVERIFY(!label->isHidden());
        QCOMPARE(label->text(), figure);

        fail = true;
        QTest::mouseClick(w->button, Qt::LeftButton);
        QVERIFY(w->text_browser->toPlainText().isEmpty());
        QVERIFY(label->text().isEmpty());
        QCOMPARE(marked_text(w->text_browser->document()), QString());
    }

    void menus_actionsAndTips() {
        auto w = make();
        const auto menus = w->menuBar()->actions();
        QCOMPARE(menus.size(), 3);
        const QStringList titles{"&关于", "&更新", "&退出"};
        const QStringList items{"&作者", "&下载", "&Exit"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(menus[i]->text(), titles[i]);
            const auto inMenu = menus[i]->menu()->actions();
            QCOMPARE(inMenu.size(), 1);
            QCOMPARE(inMenu[0]->text(), items[i]);
            QCOMPARE(inMenu[0]->statusTip(), QString("Exit application"));
        }
        QCOMPARE(action(*w, "&Exit")->shortcut(), QKeySequence("Ctrl+Q"));
        QCOMPARE(w->toolbar->windowTitle(), QString("截图"));
        QCOMPARE(w->toolbar->actions().size(), 1);
        QCOMPARE(w->toolbar->actions()[0]->text(), QString("截图"));
        QCOMPARE(w->toolbar->actions()[0]->shortcut(), QKeySequence("Ctrl+J"));
        QVERIFY(w->statusBar());

        // Hovering an item of an open menu shows its tip in the status bar.
        QMenu* about = menus[0]->menu();
        about->popup(w->mapToGlobal(QPoint(10, 10)));
        QVERIFY(QTest::qWaitForWindowExposed(about));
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
        QTest::newRow("博客, no link set") << "博客" << QByteArray() << "";
        QTest::newRow("知道了") << "知道了" << QByteArray("不退出\n")
                                << "https://blog.example/home";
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
        CaptureFd out;
        action(*w, "&作者")->trigger();
        QCOMPARE(out.take(), printed);
        QVERIFY(answered);
        QCOMPARE(title, QString("关于"));
        QCOMPARE(text, QString("By:Pellacor \n version==V1.2"));
        QCOMPARE(icon, QMessageBox::Question);
        QCOMPARE(parent, nullptr);
        QVERIFY(w->box);  // kept until the next opening replaces it
        const bool opens = answer == "博客" && !blog.isEmpty();
        QCOMPARE(browser.opened, opens ? QList<QUrl>{QUrl(blog)} : QList<QUrl>{});
    }

    void downloadMenu_opensTheUpdatePage() {
        Settings settings;
        settings.links.update_url = "https://blog.example/update";
        auto w = make(settings);
        UrlRecorder browser;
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
        QVERIFY(write_file(wx::shown_file));
        auto w = make();
        w->textboxedit->setText("保留");
        bool answered = false;
        const auto answerer = on_next_modal(
            [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                QVERIFY(box);
                QCOMPARE(box->windowTitle(), QString("Sorvane"));
                QCOMPARE(box->text(), QString("真的要走吗"));
                QCOMPARE(box->parentWidget(), w.get());
                QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
                QVERIFY(box->button(QMessageBox::Yes));
                if (answer == "Escape") {
                    QTest::keyClick(box, Qt::Key_Escape);
                } else {
                    box->button(answer == "Yes" ? QMessageBox::Yes : QMessageBox::No)->click();
                }
            },
            &answered);
        QCOMPARE(w->close(), closes);
        QVERIFY(answered);
        QCOMPARE(w->isVisible(), !closes);
        QCOMPARE(w->textboxedit->text(), QString("保留"));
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
            QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier);
            asked = QApplication::activeModalWidget() != nullptr;
        });
        QTimer::singleShot(5000, w.get(), [] { qApp->exit(99); });  // a watchdog
        QCOMPARE(qApp->exec(), 0);
        QVERIFY(!asked);
        QVERIFY(w->isVisible());
        QVERIFY(QFile::exists(wx::shown_file));
    }

    void screenshotShortcut_runsTheToolThroughTheShell() {
        QTemporaryDir bin;
        const QString marker = bin.filePath("ran");
        QFile tool(bin.filePath("SnippingTool"));
        QVERIFY(write_file(
            tool.fileName(),
            ("#!/bin/sh\necho output-is-ignored\ntouch '" + marker + "'\nexit 3\n").toUtf8()));
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8() + ":" + savedPath);
        auto w = make();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        CaptureFd out;
        QTest::keyClick(w.get(), Qt::Key_J, Qt::ControlModifier);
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
        QCOMPARE(qr->pixmap(Qt::ReturnByValue).size(), QSize(40, 30));
        QCOMPARE(qr->geometry(), QRect(20, 310, 150, 150));
    }

    void openfile_data() {
        QTest::addColumn<QString>("pick");  // a file name, or "" to cancel the dialog
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("printed");
        const QByteArray lines = R"({"log_id":12345678901234567890,"words_result_num":2,)"
                                 R"("words_result":[{"words":"第一行"},{"words":"第二行"}]})";
        QTest::newRow("recognised lines, joined")
            << "page.jpeg" << lines << "第一行第二行" << QByteArray("第一行第二行\n");
        QTest::newRow("cancelled") << "" << lines << "before" << QByteArray();
        QTest::newRow("service error")
            << "page.png" << QByteArray(R"({"error_code":216201,"error_msg":"image format error"})")
            << "before" << QByteArray();
        QTest::newRow("nothing recognised: empty text")
            << "page.jpg" << QByteArray(R"({"log_id":1,"words_result_num":0,"words_result":[]})")
            << "" << QByteArray("\n");
    }

    void openfile() {
        QFETCH(QString, pick);
        QFETCH(QByteArray, answer);
        QFETCH(QString, input);
        QFETCH(QByteArray, printed);
        const FakeOcr ocr(answer);

        QTemporaryDir images;
        if (!pick.isEmpty()) {
            QVERIFY(write_file(images.filePath(pick), "\xff\xd8 not really an image"));
        }
        auto w = make(ocr.settings());
        w->textboxedit->setText("before");
        bool answered = false;
        const auto answerer = on_next_modal(
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<QFileDialog*>(modal);
                QVERIFY(dialog);
                QCOMPARE(dialog->windowTitle(), QString("选择文件"));
                QCOMPARE(dialog->nameFilters(), QStringList{"img files(*.jpg *.jpeg *.png)"});
                QCOMPARE(dialog->parentWidget(), w.get());
                if (pick.isEmpty()) return dialog->reject();
                choose_file(dialog, images.filePath(pick));
            },
            &answered);
        CaptureFd out;
        QTest::mouseClick(w->buttonocr, Qt::LeftButton);
        QCOMPARE(out.take(), printed);
        QVERIFY(answered);
        QCOMPARE(w->textboxedit->text(), input);
    }

    // Up to 32,767 characters is a line edit's default: a paper's section must arrive whole.
    void input_takesALongPasteWhole() {
        auto w = make();
        QString text = QString(40000, QChar(u'文'));
        text[20000] = QLatin1Char('\n');
        QApplication::clipboard()->setText(text);
        w->textboxedit->paste();
        QCOMPARE(w->textboxedit->text(), text);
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
        text += QString(1100, QChar(u'无'));
        text += QString("\n　　");
        while (text.size() < 4000) text += QString("结尾的段落继续说明。");
        w->textboxedit->setText(text);

        bool answered = false;
        const auto answerer = on_next_modal(
            [&](QWidget* modal) { QVERIFY(qobject_cast<QProgressDialog*>(modal)); }, &answered);
        CaptureFd out;
        QTest::mouseClick(w->button, Qt::LeftButton);
        QCOMPARE(out.take(), QByteArray());
        QVERIFY(answered);
        QCOMPARE(LimitedTranslator::unmarked(w->text_browser->toPlainText()), text);
        QCOMPARE(fake.over_limit(), 0);
        QCOMPARE(fake.too_fast(), 0);
        QCOMPARE(fake.blank_lines(), 0);
    }

    void longRewrite_data() {
        QTest::addColumn<QString>("how");  // "finish", or how the user cancels
        QTest::newRow("runs to its end") << "finish";
        QTest::newRow("cancel button") << "取消";
        QTest::newRow("Escape") << "Escape";
    }

    // A text over the limit runs behind a progress dialog; cancel leaves both boxes as they
    // were and writes nothing.
    void longRewrite() {
        QFETCH(QString, how);
        LimitedTranslator fake(LimitedTranslator::Kind::Reapi, 40, 20);
        Settings s;
        s.translate.host = fake.reapi_config().host;
        s.translate.max_chars = 40;
        s.translate.rate = 20;
        auto w = make(s);
        QString text = QString("　　");
        for (int i = 0; i < 30; ++i) text += QString("第%1句话在这里。").arg(i);
        text += QString("\n\n　　最后一段。");
        // A short rewrite first, so that a figure stands in the status bar.
        auto* figure = w->statusBar()->findChild<QLabel*>();
        QVERIFY(figure);
        w->textboxedit->setText("上次的原文。");
        QTest::mouseClick(w->button, Qt::LeftButton);
        QVERIFY(!figure->text().isEmpty());
        w->textboxedit->setText(text);
        w->text_browser->setPlainText("上次的结果");

        bool answered = false;
        QString label;
        int maximum = 0;
        const auto answerer = on_next_modal(
            [&](QWidget* modal) {
                auto* dialog = qobject_cast<QProgressDialog*>(modal);
                QVERIFY(dialog);
                QCOMPARE(dialog->parentWidget(), w.get());
                QTRY_VERIFY(dialog->value() >= 1);
                label = dialog->labelText();
                maximum = dialog->maximum();
                if (how == "取消") click_button(dialog, how);
                if (how == "Escape") QTest::keyClick(dialog, Qt::Key_Escape);
            },
            &answered);
        CaptureFd out;
        QTest::mouseClick(w->button, Qt::LeftButton);
        QCOMPARE(out.take(), QByteArray());
        QVERIFY(answered);
        QCOMPARE(label, QString("正在译为英文……"));
        QVERIFY(maximum > 2);
        QCOMPARE(w->textboxedit->text(), text);
        if (how == "finish") {
            QCOMPARE(LimitedTranslator::unmarked(w->text_browser->toPlainText()), text);
            QCOMPARE(fake.over_limit() + fake.too_fast() + fake.blank_lines(), 0);
            QVERIFY(figure->text().startsWith("与原文连续相同"));
        } else {
            QCOMPARE(w->text_browser->toPlainText(), QString("上次的结果"));
            QVERIFY(int(fake.seen().size()) < maximum + 2);  // the short rewrite took two
            QVERIFY(figure->text().isEmpty());
        }
    }
};

QTEST_MAIN(TestExample)
#include "tst_example.moc"
