#include "example.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <limits>

#include "capture.h"
#include "diag.h"
#include "icons.h"
#include "localocr.h"
#include "longrewrite.h"
#include "ocrapi.h"
#include "reapi.h"
#include "runmarks.h"
#include "similarity.h"
#include "txapi.h"
#include "wx.h"

namespace {

void open_link(const QString& url) {
    if (!url.isEmpty()) QDesktopServices::openUrl(QUrl(url));
}

}  // namespace

Example::Example(const Settings& settings, QWidget* parent)
    : QMainWindow(parent),
      settings_(settings),
      reapi_(std::make_unique<reapi::Reapi>(reapi::config_from(settings))),
      txapi_(std::make_unique<txapi::Txapi>(txapi::config_from(settings))) {
    initUI();
}

Example::~Example() = default;

void Example::initUI() {
    initBars();
    initBackends();
    initCore();
    initQr();

    auto* notice = new QLabel(this);
    notice->setText(
        QStringLiteral("如果结果显示空白，请更换接口!\n"
                       "窗口未响应属于正常情况，等待即可!\n"
                       "关注 Dunrelle 微信公众号获取内测版本和更多软件!"));
    notice->setGeometry(200, 350, 400, 50);
    notice->setStyleSheet(QStringLiteral("font:16px;color:red"));

    setGeometry(300, 300, 300, 200);
    setWindowIcon(icons::load(QStringLiteral("logo.ico")));
    setWindowTitle(QStringLiteral("Sorvane"));
    show();
}

void Example::initBars() {
    const QIcon exitIcon = icons::load(QStringLiteral("exit.png"));
    const QString tip = QStringLiteral("Exit application");

    auto* author = new QAction(exitIcon, QStringLiteral("&作者"), this);
    author->setStatusTip(tip);
    connect(author, &QAction::triggered, this, &Example::msg);

    auto* download = new QAction(exitIcon, QStringLiteral("&下载"), this);
    download->setStatusTip(tip);
    connect(download, &QAction::triggered, this, &Example::update);

    auto* exitAction = new QAction(exitIcon, QStringLiteral("&Exit"), this);
    exitAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    exitAction->setStatusTip(tip);
    // Ends the loop without a close event: no confirmation and no clean-up.
    connect(exitAction, &QAction::triggered, qApp, &QCoreApplication::quit);

    auto* shot =
        new QAction(icons::load(QStringLiteral("icontool.png")), QStringLiteral("截图"), this);
    shot->setShortcut(QKeySequence(QStringLiteral("Ctrl+J")));
    connect(shot, &QAction::triggered, this, &Example::stool);

    report_ = new QLabel(this);
    statusBar()->addWidget(report_);
    QMenuBar* bar = menuBar();
    bar->addMenu(QStringLiteral("&关于"))->addAction(author);
    bar->addMenu(QStringLiteral("&更新"))->addAction(download);
    bar->addMenu(QStringLiteral("&退出"))->addAction(exitAction);
    toolbar = addToolBar(QStringLiteral("截图"));
    toolbar->addAction(shot);
}

void Example::initBackends() {
    cb0 = new QRadioButton(QStringLiteral("默认接口"), this);
    cb0->move(60, 30);
    cb0->setChecked(true);
    cb1 = new QRadioButton(QStringLiteral("高级接口"), this);
    cb1->move(160, 30);
    bg1 = new QButtonGroup(this);
    bg1->addButton(cb0, 1);
    bg1->addButton(cb1, 2);
    capi = reapi_.get();
    connect(bg1, qOverload<QAbstractButton*>(&QButtonGroup::buttonClicked), this,
            &Example::changeapi);
}

void Example::initCore() {
    auto* check = new QCheckBox(QStringLiteral("高级去重"), this);
    check->move(360, 30);
    check->setChecked(true);

    text_browser = new QTextBrowser(this);
    text_browser->setGeometry(360, 60, 330, 240);

    textboxedit = new QLineEdit(this);
    textboxedit->setGeometry(20, 60, 330, 240);
    // A line edit keeps 32,767 characters by default and drops the rest of a paste unseen.
    textboxedit->setMaxLength(std::numeric_limits<int>::max());

    button = new QPushButton(QStringLiteral("开始"), this);
    button->move(200, 310);
    button->setToolTip(QStringLiteral("This is an a button"));
    connect(button, &QPushButton::clicked, this, &Example::on_click);

    buttonocr = new QPushButton(QStringLiteral("文字识别"), this);
    buttonocr->move(400, 310);
    buttonocr->setToolTip(QStringLiteral("This is an ocr button"));
    connect(buttonocr, &QPushButton::clicked, this, &Example::openfile);
}

void Example::initQr() {
    wx::run(wx::config_from(settings_));
    auto* qr = new QLabel(this);
    qr->setGeometry(20, 310, 150, 150);
    qr->setStyleSheet(QStringLiteral("border: 2px  solid black"));
    qr->setPixmap(QPixmap(QString::fromLatin1(wx::shown_file)));
}

void Example::on_click() {
    // The progress dialog's loop could deliver another click while a rewrite runs.
    if (busy_) return;
    busy_ = true;
    const QString source = textboxedit->text();
    std::optional<QString> result;
    bool cancelled = false;
    if (capi->requests_needed(source) > 1) {
        result = longrewrite::run(this, *capi, source, &cancelled);
    } else {
        result = capi->api(source);
    }
    busy_ = false;
    if (cancelled) return clearReport();  // both boxes stay as they were
    // Plain text: a result that looks like markup must reach the user as written.
    text_browser->setPlainText(result.value_or(QString()));
    if (!result) return clearReport();
    showReport(source);
}

void Example::showReport(const QString& source) {
    // The box's own text, not the result: its positions are the document's (a "\r\n" of the
    // result is one position there), and its counted characters are the same.
    const QString shown = text_browser->toPlainText();
    const int minRun = settings_.report.min_run;
    similarity::Comparison c = similarity::compare(source, shown, minRun);
    report_->setText(similarity::figure(c, minRun));
    if (!marks_) marks_ = new RunMarks(text_browser->document(), QColor(0xff, 0xd6, 0xd6));
    marks_->setRuns(std::move(c.runs));
}

void Example::clearReport() {
    report_->clear();
    if (marks_) marks_->setRuns({});
}

void Example::changeapi() {
    if (bg1->checkedId() == 1) {
        capi = reapi_.get();
        diag::line(QStringLiteral("1"));
    } else if (bg1->checkedId() == 2) {
        capi = txapi_.get();
        diag::line(QStringLiteral("2"));
    }
}

void Example::openfile() {
    if (busy_) return;
    recognise(QFileDialog::getOpenFileName(this, QStringLiteral("选择文件"), QString(),
                                           QStringLiteral("img files(*.jpg *.jpeg *.png)")));
}

void Example::recognise(const QString& path) {
    // A recognition on the worker runs the window's events: a second one could start.
    if (busy_) return;
    std::optional<QString> text;
    if (localocr::chosen(settings_.ocr)) {
        busy_ = true;
        bool cancelled = false;
        localocr::Result local;  // local.error: the reason of a failure, in one line
        longrewrite::run_busy(
            this, QStringLiteral("正在识别文字……"),
            [&local, path](const std::atomic<bool>& cancel) {
                local = localocr::api(localocr::Config(), path, &cancel);
            },
            &cancelled);
        busy_ = false;
        if (cancelled) return;
        text = local.text;
    } else {
        ocrapi::filePath = path;
        text = ocrapi::api();
    }
    if (text) textboxedit->setText(*text);
}

void Example::msg() {
    box = std::make_unique<QMessageBox>();
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(QStringLiteral("关于"));
    box->setText(QStringLiteral("By:Pellacor \n version==V1.2"));
    QPushButton* blog = box->addButton(QStringLiteral("博客"), QMessageBox::YesRole);
    box->addButton(QStringLiteral("知道了"), QMessageBox::NoRole);
    box->exec();
    if (box->clickedButton() == blog) {
        open_link(settings_.links.blog_url);
    } else {
        diag::line(QStringLiteral("不退出"));
    }
}

void Example::update() {
    open_link(settings_.links.update_url);
}

void Example::stool() {
    if (busy_) return;
    if (!capture::system_tool()) {
        const std::optional<QImage> cut = capture::take(this);
        const std::optional<QString> file =
            cut ? capture::save(*cut, QDateTime::currentDateTime()) : std::nullopt;
        if (file) recognise(*file);
        return;
    }
    // A fixed command line: nothing from outside reaches the shell.
    QProcess shell;
#ifdef Q_OS_WIN
    shell.start(QStringLiteral("cmd.exe"), {QStringLiteral("/c"), QStringLiteral("SnippingTool")});
#else
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("SnippingTool")});
#endif
    shell.waitForFinished(-1);
}

void Example::closeEvent(QCloseEvent* event) {
    const auto answer =
        QMessageBox::question(this, QStringLiteral("Sorvane"), QStringLiteral("真的要走吗"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    event->accept();
    cleanup();
}

void Example::cleanup() {
    wx::remove_shown();
}
