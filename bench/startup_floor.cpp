// The floor of the program's start: the same window, built from Qt alone. The same widgets in
// the same places with the same texts, style sheets, icons and QR image (the same files, from
// the working folder), shown the same way. Nothing else: no settings, no back-ends, no HTTP
// library, no recognition client, no check of the QR image, no connections. What the program's
// start costs beyond this is ours.
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextBrowser>
#include <QToolBar>
#include <limits>

#include "startup_idle.h"

namespace {

void add_bars(QMainWindow& window) {
    const QIcon exitIcon(QStringLiteral("exit.png"));
    const QString tip = QStringLiteral("Exit application");
    auto* author = new QAction(exitIcon, QStringLiteral("&作者"), &window);
    author->setStatusTip(tip);
    auto* download = new QAction(exitIcon, QStringLiteral("&下载"), &window);
    download->setStatusTip(tip);
    auto* exitAction = new QAction(exitIcon, QStringLiteral("&Exit"), &window);
    exitAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    exitAction->setStatusTip(tip);
    auto* shot =
        new QAction(QIcon(QStringLiteral("icontool.png")), QStringLiteral("截图"), &window);
    shot->setShortcut(QKeySequence(QStringLiteral("Ctrl+J")));

    window.statusBar();
    QMenuBar* bar = window.menuBar();
    bar->addMenu(QStringLiteral("&关于"))->addAction(author);
    bar->addMenu(QStringLiteral("&更新"))->addAction(download);
    bar->addMenu(QStringLiteral("&退出"))->addAction(exitAction);
    bar->addAction(QStringLiteral("历史"));
    window.addToolBar(QStringLiteral("截图"))->addAction(shot);
}

void add_widgets(QMainWindow& window) {
    auto* cb0 = new QRadioButton(QStringLiteral("默认接口"), &window);
    cb0->move(60, 30);
    cb0->setChecked(true);
    auto* cb1 = new QRadioButton(QStringLiteral("高级接口"), &window);
    cb1->move(160, 30);
    auto* bg1 = new QButtonGroup(&window);
    bg1->addButton(cb0, 1);
    bg1->addButton(cb1, 2);

    auto* check = new QCheckBox(QStringLiteral("高级去重"), &window);
    check->move(360, 30);
    check->setChecked(true);
    (new QTextBrowser(&window))->setGeometry(360, 60, 330, 240);
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(20, 60, 330, 240);
    edit->setMaxLength(std::numeric_limits<int>::max());
    auto* button = new QPushButton(QStringLiteral("开始"), &window);
    button->move(200, 310);
    button->setToolTip(QStringLiteral("This is an a button"));
    auto* buttonocr = new QPushButton(QStringLiteral("文字识别"), &window);
    buttonocr->move(400, 310);
    buttonocr->setToolTip(QStringLiteral("This is an ocr button"));

    auto* qr = new QLabel(&window);
    qr->setGeometry(20, 310, 150, 150);
    qr->setStyleSheet(QStringLiteral("border: 2px  solid black"));
    qr->setPixmap(QPixmap(QStringLiteral("img/qr.jpg")));

    auto* notice = new QLabel(&window);
    notice->setText(
        QStringLiteral("如果结果显示空白，请更换接口!\n"
                       "窗口未响应属于正常情况，等待即可!\n"
                       "关注 Dunrelle 微信公众号获取内测版本和更多软件!"));
    notice->setGeometry(200, 350, 400, 50);
    notice->setStyleSheet(QStringLiteral("font:16px;color:red"));
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    add_bars(window);
    add_widgets(window);
    window.setGeometry(300, 300, 300, 200);
    window.setWindowIcon(QIcon(QStringLiteral("logo.ico")));
    window.setWindowTitle(QStringLiteral("Sorvane"));
    window.show();
    window.resize(720, 480);
    IdleQuit idle(app, window);
    return app.exec();
}
