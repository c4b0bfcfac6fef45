// The window's "来源": the sources the text is checked against, the marks of their runs in both
// boxes, the status bar's share and the report. Kept apart from example.cpp, which wires the
// rest of the window.
#include <algorithm>

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "check.h"
#include "example.h"
#include "history.h"
#include "library.h"
#include "loader.h"
#include "localocr.h"
#include "report.h"
#include "runmarks.h"
#include "settingsfile.h"
#include "sourcesdialog.h"

namespace {

// The colour of runs found in a source: apart from the input's runs in the output box.
const QColor kSourceRun(0xc8, 0xdc, 0xff);

// A pause after typing before the text is checked again.
constexpr int kCheckPause = 300;

}  // namespace

void Example::initSources() {
    library_ = std::make_unique<sources::Library>();
    QMenu* menu = menuBar()->addMenu(QStringLiteral("来源"));
    menu->addAction(QStringLiteral("添加…"), this, &Example::addSources);
    menu->addAction(QStringLiteral("添加文件夹…"), this, &Example::addSourceFolder);
    menu->addAction(QStringLiteral("管理…"), this, &Example::manageSources);
    menu->addAction(QStringLiteral("查重报告…"), this, &Example::showSourceReport);
    menu->addSeparator();
    onlyFlagged_ = menu->addAction(QStringLiteral("只改写与来源相同的段落"));
    onlyFlagged_->setCheckable(true);
    onlyFlagged_->setChecked(settings_.rewrite.only_flagged);
    connect(onlyFlagged_, &QAction::triggered, this, &Example::keepOnlyFlagged);

    sourcesLine_ = new QLabel(this);
    sourcesLine_->setMinimumWidth(1);
    statusBar()->addWidget(sourcesLine_);
    inputMarks_ = new RunMarks(textboxedit, kSourceRun);

    QTextDocument* documents[2] = {textboxedit->document(), text_browser->document()};
    for (int box = 0; box < 2; ++box) {
        BoxCheck& b = checks_[box];
        b.timer = new QTimer(this);
        b.timer->setSingleShot(true);
        b.timer->setInterval(kCheckPause);
        connect(b.timer, &QTimer::timeout, this, [this, box] { checkBox(box); });
        b.watcher = new QFutureWatcher<sources::Check>(this);
        connect(b.watcher, &QFutureWatcherBase::finished, this, [this, box] {
            BoxCheck& b = checks_[box];
            showChecked(box, b.text, b.watcher->result());
            if (b.again) {
                b.again = false;
                checkBox(box);
            }
        });
        connect(documents[box], &QTextDocument::contentsChanged, b.timer,
                [b = b.timer] { b->start(); });
    }

    loader_ = new sources::Loader(history_.get(), this);
    connect(loader_, &sources::Loader::finished, this, &Example::sourcesLoaded);
}

// The list kept from the last time, at the first check of a box's text (after the pause that
// follows its first edit) or at the report: reading it opens the history's database, which a
// start need not pay for while both boxes are empty. A history that was never written has
// none, and is not made for it.
void Example::readListed() {
    if (listedRead_) return;
    if (!QFileInfo::exists(history::default_path()) || !history_->usable()) {
        listedRead_ = true;
        return;
    }
    loadSources({});  // while other files are read, the next check tries again
}

// A rewrite that sends only the flagged lines must know every source first: the kept list, not
// read yet when 开始 comes before the first check, or files still being read. Otherwise every
// line would go, and be paid for.
void Example::awaitSources() {
    if (!onlyFlagged_->isChecked()) return;
    readListed();
    if (!loader_->running()) return;
    // sourcesLoaded, connected first, has put them in the library when this loop ends.
    QEventLoop loop;
    connect(loader_, &sources::Loader::finished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

bool Example::loadSources(const QStringList& paths) {
    if (loader_->running()) return false;
    sources::Options options;
    options.remember = true;
    const bool started = loader_->start(paths, options);
    if (started && paths.isEmpty()) listedRead_ = true;
    return started;
}

void Example::addSources() {
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("添加来源"), QString(),
        QStringLiteral("来源 (*.pdf *.docx *.txt *.md);;所有文件 (*)"));
    if (!files.isEmpty()) readSources(files);
}

void Example::addSourceFolder() {
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("添加来源文件夹"));
    if (!folder.isEmpty()) readSources({folder});
}

void Example::readSources(const QStringList& paths) {
    if (loader_->running()) return;
    // Behind a dialog that names the file read and cancels; the window stays live meanwhile.
    auto* progress =
        new QProgressDialog(QStringLiteral("正在读取来源……"), QStringLiteral("取消"), 0, 0, this);
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(300);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    connect(loader_, &sources::Loader::progress, progress,
            [progress](int done, int total, const QString& name) {
                progress->setMaximum(total);
                progress->setValue(done);
                if (!name.isEmpty()) {
                    progress->setLabelText(QStringLiteral("正在读取 %1……").arg(name));
                }
            });
    connect(progress, &QProgressDialog::canceled, loader_, &sources::Loader::cancel);
    connect(loader_, &sources::Loader::finished, progress, &QWidget::close);
    if (!loadSources(paths)) progress->close();
}

void Example::sourcesLoaded(const sources::Loaded& loaded) {
    library_->add(loaded.sources, settings_.check.min_run);
    QStringList bad;
    for (const Source& s : loaded.sources) {
        if (s.state != Source::State::Read && !s.error.isEmpty()) bad << s.error;
    }
    if (!bad.isEmpty()) showLine(bad.join(QStringLiteral("；")));
    for (int box = 0; box < 2; ++box) checkBox(box);
}

void Example::manageSources() {
    // With no history kept, the dialog lists this session's sources.
    std::vector<history::SourceRow> session;
    if (!history_->usable()) {
        for (const Source& s : library_->list()) session.push_back(sources::row_of(s, 0));
    }
    SourcesDialog dialog(*history_, localocr::Config(), this, std::move(session));
    bool changed = false;
    connect(&dialog, &SourcesDialog::changed, this, [&changed] { changed = true; });
    dialog.exec();
    if (!changed) return;
    // The list as the dialog leaves it: removed ones go, recognised ones come back read.
    std::vector<Source> kept;
    const std::vector<history::SourceRow> rows = dialog.rows();
    for (const Source& s : library_->list()) {
        if (std::any_of(rows.begin(), rows.end(),
                        [&s](const history::SourceRow& r) { return r.path == s.path; })) {
            kept.push_back(s);
        }
    }
    library_->set(std::move(kept), settings_.check.min_run);
    for (int box = 0; box < 2; ++box) checkBox(box);
    loadSources({});
}

void Example::applySourceSettings(bool storeChanged) {
    if (!library_) return;
    if (storeChanged) {
        delete loader_;
        loader_ = new sources::Loader(history_.get(), this);
        connect(loader_, &sources::Loader::finished, this, &Example::sourcesLoaded);
    }
    if (!library_->list().empty() && library_->index()->min_run() != settings_.check.min_run) {
        library_->set(library_->list(), settings_.check.min_run);
        for (int box = 0; box < 2; ++box) checkBox(box);
    }
}

void Example::checkBox(int box) {
    readListed();
    BoxCheck& b = checks_[box];
    b.timer->stop();
    if (b.watcher->isRunning()) {
        b.again = true;
        return;
    }
    const QString text = box == 0 ? textboxedit->toPlainText() : text_browser->toPlainText();
    if (!library_->any()) {
        showChecked(box, text, sources::Check());
        return;
    }
    b.text = text;
    const std::shared_ptr<const sources::Index> index = library_->index();
    b.watcher->setFuture(QtConcurrent::run([index, text] { return sources::check(*index, text); }));
}

void Example::showChecked(int box, const QString& text, const sources::Check& check) {
    BoxCheck& b = checks_[box];
    const QString now = box == 0 ? textboxedit->toPlainText() : text_browser->toPlainText();
    // The box changed meanwhile: its marks would stand in the wrong places.
    if (now != text) return checkBox(box);
    b.last = std::make_shared<const sources::Check>(check);
    const QStringList names = library_->names();
    QStringList tips;
    const std::vector<similarity::Run> marks = sources::marks(check);
    for (const similarity::Run& run : marks)
        tips << sources::tip_in(check, run.begin, run.end, names);
    RunMarks* target = box == 0 ? inputMarks_ : marks_;
    target->setSourceRuns(marks, tips, kSourceRun);
    showSourcesLine();
}

void Example::showSourcesLine() {
    const int box = text_browser->document()->isEmpty() ? 0 : 1;
    const std::shared_ptr<const sources::Check>& c = checks_[box].last;
    QString line = c && library_->any() ? sources::status_line(*c, library_->names()) : QString();
    if (!line.isEmpty() && unflagged_ > 0 && box == 1) {
        line += QStringLiteral("｜%1 段未标出，保持原样").arg(unflagged_);
    }
    sourcesLine_->setText(line);
    sourcesLine_->setToolTip(line);
    // A long message beside it squeezes the line: the figure itself stays whole, and only the
    // name of the largest source may be cut (the tooltip holds all of it).
    const int name = int(line.indexOf(QStringLiteral("（最多")));
    const QString figure = name < 0 ? line : line.left(name);
    sourcesLine_->setMinimumWidth(
        std::max(1, sourcesLine_->fontMetrics().horizontalAdvance(figure) + 4));
}

std::vector<bool> Example::unflaggedLines(const QString& source, int* left) const {
    *left = 0;
    if (!onlyFlagged_->isChecked() || !library_->any()) return {};
    // Checked here as the rewrite starts: the input box's last check may be of older text.
    const sources::Check check = sources::check(*library_->index(), source);
    std::vector<bool> leave = sources::unflagged_lines(check);
    const QStringList lines = source.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size() && size_t(i) < leave.size(); ++i) {
        if (leave[size_t(i)] && !lines[i].trimmed().isEmpty()) ++*left;
    }
    return leave;
}

void Example::keepOnlyFlagged(bool checked) {
    settings_.rewrite.only_flagged = checked;
    QString error;
    if (!settingsfile::save_keys(settingsFile_,
                                 {{QStringLiteral("rewrite/only_flagged"),
                                   checked ? QStringLiteral("true") : QStringLiteral("false")}},
                                 &error)) {
        showLine(error);
    }
}

void Example::showSourceReport() {
    readListed();
    const bool output = !text_browser->document()->isEmpty();
    const QString text = output ? text_browser->toPlainText() : textboxedit->toPlainText();
    const sources::Check check =
        library_->any() ? sources::check(*library_->index(), text) : sources::Check();
    const QString html =
        sources::report_html(check, text, library_->names(), settings_.check.min_run);
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("查重报告"));
    auto* view = new QTextBrowser(&dialog);
    view->setOpenLinks(false);
    view->setHtml(html);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QPushButton* save = buttons->addButton(QStringLiteral("保存…"), QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    connect(save, &QPushButton::clicked, &dialog, [this, &dialog, &html] {
        const QString path = QFileDialog::getSaveFileName(&dialog, QStringLiteral("保存查重报告"),
                                                          QStringLiteral("查重报告.html"),
                                                          QStringLiteral("HTML (*.html)"));
        if (path.isEmpty()) return;
        QString error;
        if (!sources::save_report(path, html, &error)) showLine(error);
    });
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(view);
    layout->addWidget(buttons);
    dialog.resize(640, 520);
    dialog.exec();
}
