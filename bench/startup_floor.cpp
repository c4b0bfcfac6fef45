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
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextBrowser>
#include <QToolBar>
#include <QTranslator>
#include <algorithm>

#include "startup_idle.h"

namespace {

// Fills the menu bar, the one tool bar and the status bar. It has to run before add_widgets():
// add_sources() appends to the same menu bar and status bar, and place() measures the bars and
// looks the tool bar up. Menus and labels appear in the order they are added here.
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

    // The program's first start names the settings it lacks: these have none.
    auto* note = new QLabel(&window);
    // An explicit minimum of 1 replaces the label's own minimum size hint, so the long message is
    // cut off instead of forcing the window wider. 0 would count as unset.
    note->setMinimumWidth(1);
    // With the variable unset, %1 becomes an empty string and the brackets end right after the
    // colon.
    note->setText(
        QStringLiteral("未设置 [translate] app_id、key 和 host，请在“设置”中填写（设置文件：%1）")
            .arg(qEnvironmentVariable("SORVANE_CONFIG")));
    window.statusBar()->addWidget(note);
    // The input's count, at the status bar's right; the text starts empty.
    window.statusBar()->addPermanentWidget(new QLabel(QStringLiteral("0 字"), &window));
    window.statusBar()->setContentsMargins(0, -2, 0, 0);
    QMenuBar* bar = window.menuBar();
    bar->addMenu(QStringLiteral("&关于"))->addAction(author);
    bar->addMenu(QStringLiteral("&更新"))->addAction(download);
    bar->addMenu(QStringLiteral("&退出"))->addAction(exitAction);
    // The modifier is cast to int so that the two enums combine into one integer key code.
    bar->addAction(QStringLiteral("历史"))->setShortcut(QKeySequence(int(Qt::CTRL) | Qt::Key_H));
    bar->addAction(QStringLiteral("设置"))
        ->setShortcut(QKeySequence(int(Qt::CTRL) | Qt::Key_Comma));
    window.addToolBar(QStringLiteral("截图"))->addAction(shot);

    QMenu* view = bar->addMenu(QStringLiteral("视图"));
    QAction* link = view->addAction(QStringLiteral("同步滚动"));
    // Checkable comes first, since only a checkable action can be shown checked.
    link->setCheckable(true);
    link->setChecked(true);
    link->setShortcut(QKeySequence(int(Qt::CTRL) | Qt::Key_L));
    view->addAction(QStringLiteral("下一处"))->setShortcut(QKeySequence(Qt::Key_F3));
    view->addAction(QStringLiteral("上一处"))
        ->setShortcut(QKeySequence(int(Qt::SHIFT) | Qt::Key_F3));
    QMenu* documents = bar->addMenu(QStringLiteral("文档"));
    documents->addAction(QStringLiteral("打开…"))
        ->setShortcut(QKeySequence(int(Qt::CTRL) | Qt::Key_O));
    documents->addAction(QStringLiteral("保存…"))
        ->setShortcut(QKeySequence(int(Qt::CTRL) | Qt::Key_S));
}

// The sources' menu and their line in the status bar, after the figure; empty at start.
void add_sources(QMainWindow& window) {
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("来源"));
    menu->addAction(QStringLiteral("添加…"));
    menu->addAction(QStringLiteral("添加文件夹…"));
    menu->addAction(QStringLiteral("管理…"));
    menu->addAction(QStringLiteral("查重报告…"));
    menu->addSeparator();
    QAction* onlyFlagged = menu->addAction(QStringLiteral("只改写与来源相同的段落"));
    onlyFlagged->setCheckable(true);
    onlyFlagged->setChecked(true);
    auto* line = new QLabel(&window);
    line->setMinimumWidth(1);
    window.statusBar()->addWidget(line);
}

// The program's places: a row moves down, or a widget grows, only where the bars or the
// texts need more room.
void place(QMainWindow& window, QRadioButton* cb0, QRadioButton* cb1, QCheckBox* check,
           QWidget* browser, QWidget* edit, QPushButton* button, QPushButton* buttonocr, QLabel* qr,
           QLabel* notice) {
    // Takes w and h as lower bounds: with 100x30 asked for and a size hint of 120x24, the widget
    // becomes 120x30. The hint depends on text, font and style sheet, so these must be set before.
    const auto fit = [](QWidget* widget, int x, int y, int w, int h) {
        const QSize hint = widget->sizeHint();
        widget->setGeometry(x, y, std::max(w, hint.width()), std::max(h, hint.height()));
    };
    QMenuBar* bar = window.menuBar();
    // Relies on add_bars() having added the tool bar, whose height is used below.
    QToolBar* tools = window.findChild<QToolBar*>();
    const int top = std::max(30, bar->sizeHint().height());
    fit(cb0, 60, top, 100, 30);
    // right() is x + width - 1, hence the + 1. A cb0 100 wide ends at 159 and leaves cb1 at 160;
    // one 130 wide ends at 189 and pushes it to 190.
    fit(cb1, std::max(160, cb0->geometry().right() + 1), top, 100, 30);
    fit(check, std::max(360, cb1->geometry().right() + 1), top, 100, 30);
    // The top edge of the two text boxes, below both the row of choices and the bars. A row from
    // 30 to 59 gives 60; bars of 24 and 42 give 66, and then dy is 6 and the buttons and the QR
    // image move from 310 to 316.
    const int boxes = std::max({60, cb0->geometry().bottom() + 1, check->geometry().bottom() + 1,
                                bar->sizeHint().height() + tools->sizeHint().height()});
    const int dy = boxes - 60;
    browser->setGeometry(360, boxes, 330, 240);
    edit->setGeometry(20, boxes, 330, 240);
    fit(button, 200, 310 + dy, 100, 30);
    fit(buttonocr, 400, 310 + dy, 100, 30);
    qr->setGeometry(20, 310 + dy, 150, 150);
    // With dy 0, a button 30 high ends at 339 and the notice stays at 350; one 36 high ends at 345
    // and moves it to 355.
    fit(notice, 200, std::max(350 + dy, button->geometry().bottom() + 10), 400, 50);
    const int bottom = std::max(qr->geometry().bottom(), notice->geometry().bottom()) + 1;
    // With dy 0 the QR image ends at 459, so bottom is 460; a status bar of 22 then makes the
    // minimum height 482, which wins over the 480 that main() asks for.
    window.setMinimumSize(720, std::max(480, bottom + window.statusBar()->sizeHint().height()));
}

// Creates the widgets as direct children of the window, which owns them; no layout manages them,
// so their coordinates are the window's own. The positions given here are provisional: place()
// sets each one again at the end.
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
    auto* browser = new QTextBrowser(&window);
    browser->setGeometry(360, 60, 330, 240);
    // A QTextBrowser starts read-only and without undo, so both are switched to make it an editor;
    // pasted text then arrives as plain text.
    browser->setReadOnly(false);
    browser->setUndoRedoEnabled(true);
    browser->setAcceptRichText(false);
    auto* edit = new QPlainTextEdit(&window);
    edit->setGeometry(20, 60, 330, 240);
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
    edit->setFocus();  // the program's input box has the focus, its cursor shown
    add_sources(window);
    // Comes last because the menu and label from add_sources() count in the bars' size hints, and
    // the notice's 16px font in its own.
    place(window, cb0, cb1, check, browser, edit, button, buttonocr, qr, notice);
}

}  // namespace

int main(int argc, char* argv[]) {
    // The scaling attribute and the rounding policy only take effect if set before the
    // QApplication is constructed.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    QTranslator qtbase;
    if (qtbase.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        // Installing does not transfer ownership, so the translator is a local of main() that
        // outlives the event loop. It comes before the widgets, so that Qt's own texts are
        // translated when they are built.
        QApplication::installTranslator(&qtbase);
    }
    QMainWindow window;
    add_bars(window);
    add_widgets(window);
    // Only the position holds: 300x200 is below the minimum set by place() and is raised to it.
    window.setGeometry(300, 300, 300, 200);
    window.setWindowIcon(QIcon(QStringLiteral("logo.ico")));
    window.setWindowTitle(QStringLiteral("Sorvane"));
    window.show();
    window.resize(720, 480);
    IdleQuit idle(app, window);
    return app.exec();
}
