#include "example.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <algorithm>

#include "capture.h"
#include "check.h"
#include "diag.h"
#include "elidedlabel.h"
#include "history.h"
#include "historywindow.h"
#include "icons.h"
#include "keptlines.h"
#include "library.h"
#include "linkedscroll.h"
#include "loader.h"
#include "localocr.h"
#include "longrewrite.h"
#include "ocrapi.h"
#include "outputedits.h"
#include "reapi.h"
#include "reason.h"
#include "rewritejob.h"
#include "runmarks.h"
#include "session.h"
#include "settingsdialog.h"
#include "settingsfile.h"
#include "similarity.h"
#include "tokenguard.h"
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
      settingsFile_(settings_path()),
      history_(rewritejob::make_store(settings)) {
    makeBackends();
    initUI();
}

// Their configs and pacers come from the settings.
void Example::makeBackends() {
    rewritejob::Backends backends = rewritejob::make_backends(settings_, history_.get());
    reapi_ = std::move(backends.reapi);
    txapi_ = std::move(backends.txapi);
}

Example::~Example() {
    flushEdits();
    // Before history_ goes: a reading of the sources still running uses it, and the loader,
    // a child, would otherwise be destroyed (cancelling and waiting) only after it.
    delete loader_;
    loader_ = nullptr;
}

void Example::initUI() {
    initBars();
    initBackends();
    initCore();
    initQr();

    auto* notice = notice_ = new QLabel(this);
    notice->setText(
        QStringLiteral("如果结果显示空白，请更换接口!\n"
                       "窗口未响应属于正常情况，等待即可!\n"
                       "关注 Dunrelle 微信公众号获取内测版本和更多软件!"));
    notice->setGeometry(200, 350, 400, 50);
    notice->setStyleSheet(QStringLiteral("font:16px;color:red"));

    initView();
    initSources();
    placeWidgets();
    setGeometry(300, 300, 300, 200);
    setWindowIcon(icons::load(QStringLiteral("logo.ico")));
    setWindowTitle(QStringLiteral("Sorvane"));
    noteSettings();
    show();
}

void Example::placeWidgets() {
    const auto fit = [](QWidget* widget, int x, int y, int w, int h) {
        const QSize hint = widget->sizeHint();
        widget->setGeometry(x, y, std::max(w, hint.width()), std::max(h, hint.height()));
    };
    // At its smallest the window has the places it has always had; a row moves down, or a
    // widget grows, only where the bars or the texts need more room (a large font, a desktop's
    // own style). Wider, the two boxes share the extra width: the output box, and the check box
    // above it, move right by the input box's share.
    const int wider = std::max(0, width() - 720);
    const int share = wider / 2;
    const int top = std::max(30, menuBar()->sizeHint().height());
    fit(cb0, 60, top, 100, 30);
    fit(cb1, std::max(160, cb0->geometry().right() + 1), top, 100, 30);
    fit(check_, std::max(360 + share, cb1->geometry().right() + 1), top, 100, 30);
    // The tool bar's button lies left of the radio row, never over a box.
    const int boxes = std::max({60, cb0->geometry().bottom() + 1, check_->geometry().bottom() + 1,
                                menuBar()->sizeHint().height() + toolbar->sizeHint().height()});
    const int dy = boxes - 60;
    fit(button, 200, 310 + dy, 100, 30);
    fit(buttonocr, 400, 310 + dy, 100, 30);
    qr_->setGeometry(20, 310 + dy, 150, 150);
    fit(notice_, 200, std::max(350 + dy, button->geometry().bottom() + 10), 400, 50);
    // Smaller, the window would cut widgets off; the status bar stays below the lowest.
    const int bottom = std::max(qr_->geometry().bottom(), notice_->geometry().bottom()) + 1;
    const int least = std::max(480, bottom + statusBar()->sizeHint().height());
    setMinimumSize(720, least);
    // Taller, the boxes take the extra height, and what lies below them moves down with them.
    const int taller = std::max(0, height() - least);
    for (QWidget* below : {static_cast<QWidget*>(button), static_cast<QWidget*>(buttonocr),
                           static_cast<QWidget*>(qr_), static_cast<QWidget*>(notice_)}) {
        below->move(below->x(), below->y() + taller);
    }
    textboxedit->setGeometry(20, boxes, 330 + share, 240 + taller);
    text_browser->setGeometry(360 + share, boxes, 330 + wider - share, 240 + taller);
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

    // A long line (a settings path, a reason) is cut at the window's edge, with "…", and its tip
    // holds it whole; it never widens the window.
    report_ = new ElidedLabel(this);
    statusBar()->addWidget(report_);
    count_ = new QLabel(this);
    statusBar()->addPermanentWidget(count_);
    // Qt's status bar puts 3 pixels over its line and 2 under it; one over is enough, and the
    // window keeps its 720 x 480 at 96 dpi, where the QR image ends 20 pixels above the bottom.
    statusBar()->setContentsMargins(0, -2, 0, 0);
    QMenuBar* bar = menuBar();
    bar->addMenu(QStringLiteral("&关于"))->addAction(author);
    bar->addMenu(QStringLiteral("&更新"))->addAction(download);
    bar->addMenu(QStringLiteral("&退出"))->addAction(exitAction);
    QAction* historyAction = bar->addAction(QStringLiteral("历史"));
    // A plain action on the bar: a keyboard's arrows from F10 pass it by, its shortcut does not.
    historyAction->setShortcut(QKeySequence(int(Qt::CTRL) | Qt::Key_H));
    connect(historyAction, &QAction::triggered, this, &Example::showHistory);
    QAction* settingsAction = bar->addAction(QStringLiteral("设置"));
    settingsAction->setShortcut(QKeySequence(int(Qt::CTRL) | Qt::Key_Comma));
    connect(settingsAction, &QAction::triggered, this, &Example::showSettings);
    toolbar = addToolBar(QStringLiteral("截图"));
    toolbar->addAction(shot);

    QMenu* view = bar->addMenu(QStringLiteral("视图"));
    linkScroll_ = view->addAction(QStringLiteral("同步滚动"));
    linkScroll_->setCheckable(true);
    linkScroll_->setChecked(true);
    linkScroll_->setShortcut(QKeySequence(int(Qt::CTRL) | Qt::Key_L));
    QAction* next = view->addAction(QStringLiteral("下一处"), this, &Example::nextMark);
    next->setShortcut(QKeySequence(Qt::Key_F3));
    QAction* previous = view->addAction(QStringLiteral("上一处"), this, &Example::previousMark);
    previous->setShortcut(QKeySequence(int(Qt::SHIFT) | Qt::Key_F3));
    QMenu* documents = bar->addMenu(QStringLiteral("文档"));
    QAction* open = documents->addAction(QStringLiteral("打开…"), this, [this] { openDocument(); });
    open->setShortcut(QKeySequence(int(Qt::CTRL) | Qt::Key_O));
    QAction* save = documents->addAction(QStringLiteral("保存…"), this, &Example::saveDocument);
    save->setShortcut(QKeySequence(int(Qt::CTRL) | Qt::Key_S));
    // The menu bar from the keyboard, as on other desktops' programs: the first menu opens with
    // its first item chosen, for Enter.
    connect(new QShortcut(QKeySequence(Qt::Key_F10), this), &QShortcut::activated, this, [bar] {
        QAction* first = bar->actions().value(0);
        bar->setActiveAction(first);
        first->menu()->setActiveAction(first->menu()->actions().value(0));
    });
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
    auto* check = check_ = new QCheckBox(QStringLiteral("高级去重"), this);
    check->move(360, 30);
    check->setChecked(settings_.rewrite.second_pass);
    connect(check, &QCheckBox::clicked, this, &Example::keepSecondPass);

    text_browser = new QTextBrowser(this);
    text_browser->setGeometry(360, 60, 330, 240);
    // The user rewords the marked runs here; a paste or a drop brings plain text only.
    text_browser->setReadOnly(false);
    text_browser->setUndoRedoEnabled(true);
    text_browser->setAcceptRichText(false);
    marks_ = new RunMarks(text_browser, QColor(0xff, 0xd6, 0xd6));
    remeasure_ = new QTimer(this);
    remeasure_->setSingleShot(true);
    remeasure_->setInterval(300);
    connect(remeasure_, &QTimer::timeout, this, &Example::showReport);
    connect(text_browser->document(), &QTextDocument::contentsChanged, this, [this] {
        if (!source_) return;
        // The pass's line speaks of the rewrite's own text, not of an edit of it.
        passLine_.clear();
        remeasure_->start();
    });
    edits_ = new OutputEdits(text_browser);
    keepEdits_ = new QTimer(this);
    keepEdits_->setSingleShot(true);
    keepEdits_->setInterval(1500);
    connect(keepEdits_, &QTimer::timeout, this, &Example::keepEdits);
    connect(edits_, &OutputEdits::changed, this, [this] {
        if (entry_) keepEdits_->start();
    });
    // Ctrl+Q ends the loop with no close event: the last edits must reach the history anyway.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &Example::flushEdits);

    textboxedit = new QPlainTextEdit(this);
    textboxedit->setGeometry(20, 60, 330, 240);
    // A document dropped on it opens as a document, not as its name's text.
    textboxedit->viewport()->installEventFilter(this);
    // A document's unit tokens stay whole in both boxes.
    new TokenGuard(textboxedit);
    new TokenGuard(text_browser);
    keptInput_ = new KeptLines(textboxedit);
    keptOutput_ = new KeptLines(text_browser);

    button = new QPushButton(QStringLiteral("开始"), this);
    button->move(200, 310);
    button->setToolTip(QStringLiteral("This is an a button"));
    connect(button, &QPushButton::clicked, this, &Example::on_click);
    // From anywhere in the window: a line break in either box is a plain Enter.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        connect(new QShortcut(QKeySequence(int(Qt::CTRL) | key), this), &QShortcut::activated, this,
                &Example::on_click);
    }

    buttonocr = new QPushButton(QStringLiteral("文字识别"), this);
    buttonocr->move(400, 310);
    buttonocr->setToolTip(QStringLiteral("This is an ocr button"));
    connect(buttonocr, &QPushButton::clicked, this, &Example::openfile);
}

void Example::initView() {
    linked_ = new LinkedScroll(textboxedit, text_browser);
    connect(linkScroll_, &QAction::toggled, linked_, &LinkedScroll::setEnabled);

    const auto count = [this] {
        count_->setText(QStringLiteral("%1 字").arg(similarity::count(textboxedit->toPlainText())));
    };
    connect(textboxedit->document(), &QTextDocument::contentsChanged, count_, count);
    count();

    // Tab leaves a box, as it does every other widget; a tab character is never typed.
    textboxedit->setTabChangesFocus(true);
    text_browser->setTabChangesFocus(true);
    const QList<QWidget*> order{textboxedit, button, buttonocr, cb0, cb1, check_, text_browser};
    for (int i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
    textboxedit->setFocus();  // a paste goes there at once
}

void Example::initQr() {
    wx::run(wx::config_from(settings_));
    auto* qr = qr_ = new QLabel(this);
    qr->setGeometry(20, 310, 150, 150);
    qr->setStyleSheet(QStringLiteral("border: 2px  solid black"));
    qr->setPixmap(QPixmap(QString::fromLatin1(wx::shown_file)));
}

void Example::on_click() {
    // After a cancel the dialog is gone while the worker ends its request, and a recognition
    // shows nothing for its first moments: a click then is kept and runs once the work is done.
    if (busy_) {
        clicked_again_ = true;
        return;
    }
    if (!mayReplaceOutput(this)) return;
    busy_ = true;
    awaitSources();
    // The figure and the reason of the last rewrite go as this one starts.
    clearReport();
    report_->repaint();  // a short rewrite blocks the loop until it ends
    const QString source = textboxedit->toPlainText();
    bool cancelled = false;
    roundtrip::Options options = rewritejob::options(settings_, check_->isChecked());
    int unflagged = 0;
    const std::vector<bool> unflaggedLeft = unflaggedLines(source, &unflagged);
    options.leave = unflaggedLeft;
    // An open document's kept paragraphs are shown but not sent, while the lines still match.
    std::vector<bool> kept;
    if (document_ && size_t(source.count(QLatin1Char('\n')) + 1) == document_->leave().size()) {
        kept = document_->leave();
        options.leave.resize(kept.size(), false);
        for (size_t i = 0; i < kept.size(); ++i) options.leave[i] = options.leave[i] || kept[i];
    }
    const std::optional<QString> result =
        longrewrite::run(this, *capi, source, options, &cancelled);
    idle();
    if (cancelled) return;  // both boxes stay as they were
    // Plain text: a result that looks like markup must reach the user as written.
    showOutput(result.value_or(QString()));
    if (!result) return showLine(reason::rewrite_line(capi->last_failure(), missingSettings()));
    showKept(!options.leave.empty());
    source_ = source;
    unflagged_ = unflagged;
    // The round trip counts the unflagged lines with the headings; they are told apart.
    structure_ = std::max(
        0, capi->last_structure_lines() -
               sources::left_unflagged(source, unflaggedLeft, kept, options.keep_structure));
    passLine_ = capi->last_second_pass();
    showReport();
    entry_ = rewritejob::remember(*history_, *capi, source, *result, options, figure_,
                                  document_ ? document_->status_line() : QString());
    entrySource_ = source;
}

void Example::showHistory() {
    flushEdits();  // the list and 恢复 read the wording as it stands
    HistoryWindow window(*history_, this);
    connect(&window, &HistoryWindow::chosen, this, [this, &window](const history::Entry& entry) {
        if (!mayReplaceOutput(&window)) return;
        replaceInput(entry.source);
        showOutput(entry.result);
        showKept(false);
        source_ = entry.source;
        structure_ = 0;  // not kept with the entry
        passLine_.clear();
        showReport();
        entry_ = entry.id;
        entrySource_ = entry.source;
    });
    window.exec();
}

void Example::showSettings() {
    // A save writes the file start-up read, or the usual place when there was none.
    SettingsDialog dialog(settings_, settingsFile_, this);
    connect(&dialog, &SettingsDialog::saved, this, &Example::applySettings);
    dialog.exec();
    if (!dialog.notice().isEmpty()) showLine(dialog.notice());
}

void Example::applySettings(const Settings& settings) {
    if (busy_) {
        pending_ = settings;
        return;
    }
    pending_.reset();
    const bool advanced = capi == txapi_.get();
    const bool qrChanged = settings.links.qr_url != settings_.links.qr_url;
    const bool storeChanged = settings.history.keep != settings_.history.keep ||
                              settings.history.cache_mb != settings_.history.cache_mb;
    if (storeChanged) {
        // The sources' worker may still be reading the old store: it ends first.
        delete loader_;
        loader_ = nullptr;
        history_ = rewritejob::make_store(settings);
    }
    settings_ = settings;
    applySourceSettings(storeChanged);
    makeBackends();
    capi = advanced ? static_cast<RewriteBackend*>(txapi_.get()) : reapi_.get();
    ocrapi::init(ocrapi::config_from(settings_));
    if (qrChanged) {
        wx::run(wx::config_from(settings_));
        qr_->setPixmap(QPixmap(QString::fromLatin1(wx::shown_file)));
    }
    noteSettings();
}

void Example::idle() {
    busy_ = false;
    // After the ending work has read its back-end (the history entry) and the settings.
    if (pending_) {
        QTimer::singleShot(0, this, [this] {
            if (pending_) applySettings(*pending_);
        });
    }
    if (clicked_again_) {
        clicked_again_ = false;
        QTimer::singleShot(0, this, &Example::on_click);
    }
}

void Example::showReport() {
    remeasure_->stop();
    if (!source_) return;
    // The box's own text, not the result: its positions are the document's (a "\r\n" of the
    // result is one position there), and its counted characters are the same.
    const QString shown = text_browser->toPlainText();
    const int minRun = settings_.report.min_run;
    similarity::Comparison c = similarity::compare(*source_, shown, minRun);
    figure_ = similarity::figure(c, minRun);
    QString line = figure_;
    // A document's kept lines are counted by kind in its own line, after the figure.
    const bool counted =
        document_ && size_t(source_->count(QLatin1Char('\n')) + 1) == document_->leave().size();
    if (structure_ > 0 && !counted)
        line += QStringLiteral("｜原样保留 %1 行标题、图表题与表格").arg(structure_);
    if (!passLine_.isEmpty()) line += QStringLiteral("｜") + passLine_;
    if (document_) line += QStringLiteral("｜") + document_->status_line();
    showLine(line);
    marks_->setRuns(std::move(c.runs));
}

void Example::clearReport() {
    source_.reset();
    structure_ = 0;
    passLine_.clear();
    figure_.clear();
    remeasure_->stop();
    showLine(QString());
    marks_->setRuns({});
}

void Example::showLine(const QString& text) {
    noted_ = false;
    report_->setText(text);
    report_->setToolTip(text);  // the window's edge may cut it
}

void Example::keepSecondPass(bool checked) {
    settings_.rewrite.second_pass = checked;
    QString error;
    if (!settingsfile::save_keys(settingsFile_,
                                 {{QStringLiteral("rewrite/second_pass"),
                                   checked ? QStringLiteral("true") : QStringLiteral("false")}},
                                 &error)) {
        showLine(error);
    }
}

QString Example::missingSettings() const {
    if (capi == reapi_.get()) return reason::missing_translate(settings_);
    if (capi == txapi_.get()) return reason::missing_tmt(settings_);
    return QString();
}

void Example::noteSettings() {
    const QString note = reason::settings_note(missingSettings(), settingsFile_);
    if (note.isEmpty() && !noted_) return;  // a figure or a reason stays
    showLine(note);
    noted_ = !note.isEmpty();
}

void Example::changeapi() {
    if (bg1->checkedId() == 1) {
        capi = reapi_.get();
        diag::line(QStringLiteral("1"));
    } else if (bg1->checkedId() == 2) {
        capi = txapi_.get();
        diag::line(QStringLiteral("2"));
    }
    noteSettings();
}

namespace {

// The document among what is being dragged: one local .docx, .txt or .md file.
QString dropped_document(const QMimeData* mime) {
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1) return QString();
    const QUrl url = mime->urls().front();
    if (!url.isLocalFile()) return QString();
    const QString path = url.toLocalFile();
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("docx") || suffix == QLatin1String("txt") ||
                   suffix == QLatin1String("md")
               ? path
               : QString();
}

}  // namespace

bool Example::eventFilter(QObject* watched, QEvent* event) {
    if (watched == textboxedit->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!dropped_document(drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString path = dropped_document(drop->mimeData());
            if (!path.isEmpty()) {
                drop->acceptProposedAction();
                // After the drop has ended: opening may ask nothing, but it replaces the text.
                QTimer::singleShot(0, this, [this, path] { openDocument(path); });
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void Example::openDocument(const QString& chosen) {
    if (busy_) return;
    const QString path = !chosen.isEmpty() ? chosen
                                           : QFileDialog::getOpenFileName(
                                                 this, QStringLiteral("打开文档"), QString(),
                                                 QStringLiteral("文档 (*.docx *.txt *.md)"));
    if (path.isEmpty()) return;  // the user cancelled the choice
    session::Session::Opened opened = session::Session::open(path);
    if (!opened.session) return showLine(opened.error);
    document_ = std::move(opened.session);
    replaceInput(document_->text());
    showKept(false);
    clearReport();
    showLine(document_->status_line());
}

void Example::showKept(bool result) {
    const QStringList notes = document_ ? document_->notes() : QStringList();
    keptInput_->setNotes(notes);
    keptOutput_->setNotes(result ? notes : QStringList());
}

void Example::saveDocument() {
    if (busy_) return;
    if (!document_) return showLine(QStringLiteral("保存：请先用“文档 > 打开…”打开一个文档"));
    const QString target =
        QFileDialog::getSaveFileName(this, QStringLiteral("保存文档"), document_->proposed_target(),
                                     document_->is_docx() ? QStringLiteral("Word 文档 (*.docx)")
                                                          : QStringLiteral("文本 (*.txt *.md)"));
    if (target.isEmpty()) return;
    saveDocumentAs(target);
}

void Example::saveDocumentAs(const QString& target) {
    if (busy_ || !document_) return;
    const QString result = text_browser->toPlainText();
    if (result.isEmpty()) return showLine(QStringLiteral("保存：还没有改写的结果"));
    const session::Session::Saved saved =
        document_->save(target, result, QDateTime::currentDateTimeUtc(), settings_.document.author);
    showLine(saved.ok() ? saved.line : saved.error);
}

void Example::openfile() {
    if (busy_) return;
    recognise(QFileDialog::getOpenFileName(this, QStringLiteral("选择文件"), QString(),
                                           QStringLiteral("img files(*.jpg *.jpeg *.png)")));
}

void Example::recognise(const QString& path) {
    // A recognition on the worker runs the window's events: a second one could start.
    if (busy_) return;
    if (localocr::chosen(settings_.ocr)) {
        if (path.isEmpty()) return;  // the user cancelled the choice
        busy_ = true;
        bool cancelled = false;
        localocr::Result local;  // local.error: the reason of a failure, in one line
        longrewrite::run_busy(
            this, QStringLiteral("正在识别文字……"),
            [&local, path](const std::atomic<bool>& cancel) {
                local = localocr::api(localocr::Config(), path, &cancel);
            },
            &cancelled);
        idle();
        if (cancelled) return;
        if (local.text) return replaceInput(*local.text);
        if (local.missing_engine) {
            return showLine(
                QStringLiteral("识别失败：未安装离线识别，请安装 libtesseract5、"
                               "tesseract-ocr-chi-sim 和 tesseract-ocr-eng"));
        }
        reason::Failure unreadable;
        unreadable.kind = reason::Failure::Kind::File;
        return showLine(reason::recognition_line(unreadable, QString()));
    }
    if (path.isEmpty()) return;  // the user cancelled the choice
    // On a worker as the local engine runs: a service that never answers must not hold the
    // window. busy_ keeps the unit's one client and filePath to this recognition.
    busy_ = true;
    bool cancelled = false;
    std::optional<QString> text;
    ocrapi::filePath = path;
    longrewrite::run_busy(
        this, QStringLiteral("正在识别文字……"),
        [&text](const std::atomic<bool>& cancel) { text = ocrapi::api(&cancel); }, &cancelled);
    idle();
    if (cancelled) return;
    if (text) return replaceInput(*text);
    showLine(reason::recognition_line(ocrapi::last_failure(), reason::missing_ocr(settings_)));
}

void Example::replaceInput(const QString& text) {
    // Through the document's undo stack: setPlainText would drop the user's undo history.
    QTextCursor cursor(textboxedit->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
}

bool Example::mayReplaceOutput(QWidget* parent) {
    if (!edits_->edited()) return true;
    QMessageBox ask(QMessageBox::Question, QStringLiteral("Sorvane"),
                    QStringLiteral("右侧的文字已手动修改，要替换它吗？"), QMessageBox::NoButton,
                    parent);
    QPushButton* replace = ask.addButton(QStringLiteral("替换"), QMessageBox::AcceptRole);
    ask.setDefaultButton(ask.addButton(QStringLiteral("取消"), QMessageBox::RejectRole));
    ask.exec();
    return ask.clickedButton() == replace;
}

void Example::showOutput(const QString& text) {
    flushEdits();  // the wording replaced stays in its entry
    entry_ = 0;
    edits_->place(text);
    linked_->followOutput();
}

void Example::nextMark() {
    if (textboxedit->hasFocus() && !inputMarks_->sourceRuns().empty()) {
        // In the input box, the runs found in a source.
        const QTextCursor at = textboxedit->textCursor();
        const auto run =
            inputMarks_->next(at.hasSelection() ? at.selectionStart() + 1 : at.position());
        if (run) selectInputRun(*run);
        return;
    }
    const QTextCursor at = text_browser->textCursor();
    // From a selected run, the one after it; from the cursor, the first at or after it.
    const auto run = marks_->next(at.hasSelection() ? at.selectionStart() + 1 : at.position());
    if (run) selectRun(*run);
}

void Example::previousMark() {
    if (textboxedit->hasFocus() && !inputMarks_->sourceRuns().empty()) {
        const QTextCursor at = textboxedit->textCursor();
        const auto run =
            inputMarks_->previous(at.hasSelection() ? at.selectionStart() : at.position());
        if (run) selectInputRun(*run);
        return;
    }
    const QTextCursor at = text_browser->textCursor();
    const auto run = marks_->previous(at.hasSelection() ? at.selectionStart() : at.position());
    if (run) selectRun(*run);
}

void Example::selectRun(const similarity::Run& run) {
    // Its end first, then its start: a run over two lines shows whole where the box can hold it.
    QTextCursor cursor(text_browser->document());
    cursor.setPosition(run.end);
    text_browser->setTextCursor(cursor);
    cursor.setPosition(run.begin, QTextCursor::KeepAnchor);
    text_browser->setTextCursor(cursor);
    text_browser->setFocus();  // typing rewords the run
}

void Example::selectInputRun(const similarity::Run& run) {
    QTextCursor cursor(textboxedit->document());
    cursor.setPosition(run.end);
    textboxedit->setTextCursor(cursor);
    cursor.setPosition(run.begin, QTextCursor::KeepAnchor);
    textboxedit->setTextCursor(cursor);
}

void Example::keepEdits() {
    keepEdits_->stop();
    // After an undo past the last result the box holds an older wording, not this entry's.
    if (!entry_ || !edits_->following()) return;
    const QString shown = text_browser->toPlainText();
    const int minRun = settings_.report.min_run;
    history_->update_result(
        entry_, shown,
        similarity::figure(similarity::compare(entrySource_, shown, minRun), minRun));
}

void Example::flushEdits() {
    if (keepEdits_->isActive()) keepEdits();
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
        QString why;
        const std::optional<QImage> cut = capture::take(this, &why);
        const std::optional<QString> file =
            cut ? capture::save(*cut, QDateTime::currentDateTime(), &why) : std::nullopt;
        if (file) return recognise(*file);
        if (!why.isEmpty()) showLine(why);  // nothing when the user cancelled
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

void Example::showEvent(QShowEvent* event) {
    // The bars know their sizes for sure once the window's layout has run.
    placeWidgets();
    QMainWindow::showEvent(event);
}

void Example::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    placeWidgets();
    if (linked_) linked_->followInput();  // none yet while the window is built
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
    flushEdits();
    cleanup();
}

void Example::cleanup() {
    wx::remove_shown();
}
