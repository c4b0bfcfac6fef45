/*
 * Lists the sources in a table and lets the user delete one or have the pages of a PDF without a
 * text layer recognised. reload() fills the table from the history store, or from the session's
 * rows when the store is not usable, and a change of selection leads to choose(), which switches
 * the buttons. Both actions take their row from current(), change the store or the session's rows,
 * call reload() and then emit changed(). Recognition runs on a worker thread while a nested event
 * loop keeps the progress box responsive.
 */
#include "sourcesdialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>
#include <atomic>

#include "loader.h"
#include "pdfocr.h"
#include "source.h"

// Holds the store by reference, so the store must outlive the dialog. reload() comes last because
// it uses the table, the note and both buttons.
SourcesDialog::SourcesDialog(history::Store& store, localocr::Config ocr, QWidget* parent,
                             std::vector<history::SourceRow> session)
    : QDialog(parent), store_(store), ocr_(std::move(ocr)), session_(std::move(session)) {
    setWindowTitle(QStringLiteral("来源"));
    list = new QTableWidget(0, ColumnCount, this);
    list->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("页数"),
                                     QStringLiteral("字数"), QStringLiteral("状态")});
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->hide();
    list->setWordWrap(false);
    list->setTextElideMode(Qt::ElideMiddle);
    QHeaderView* header = list->horizontalHeader();
    header->setSectionResizeMode(Name, QHeaderView::Stretch);
    for (const int c : {Pages, Chars, State}) {
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }
    connect(list, &QTableWidget::itemSelectionChanged, this, &SourcesDialog::choose);
    note = new QLabel(this);
    note->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    remove_button = buttons->addButton(QStringLiteral("删除"), QDialogButtonBox::ActionRole);
    recognise_button =
        buttons->addButton(QStringLiteral("离线识别文字…"), QDialogButtonBox::ActionRole);
    // Enter then does not press either of them, so it cannot delete a source by accident.
    for (QPushButton* b : {remove_button, recognise_button}) b->setAutoDefault(false);
    connect(remove_button, &QPushButton::clicked, this, &SourcesDialog::removeOne);
    connect(recognise_button, &QPushButton::clicked, this, &SourcesDialog::recogniseOne);
    connect(buttons->addButton(QDialogButtonBox::Close), &QPushButton::clicked, this,
            &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list);
    layout->addWidget(note);
    layout->addWidget(buttons);
    // The size follows the font: 48 Chinese characters wide and 24 lines high.
    const int han = fontMetrics().horizontalAdvance(QChar(0x6C49));
    resize(48 * han, 24 * fontMetrics().height());
    reload();
}

void SourcesDialog::reload() {
    const history::SourceRow* chosen = current();
    // A copy, since the next line replaces rows_ and leaves chosen dangling.
    const QString keep = chosen ? chosen->path : QString();
    rows_ = store_.usable() ? store_.sources() : session_;
    list->setRowCount(int(rows_.size()));
    // The first row is chosen when the former one is gone, and none when the list is empty.
    int again = rows_.empty() ? -1 : 0;
    for (int r = 0; r < int(rows_.size()); ++r) {
        const history::SourceRow& row = rows_[size_t(r)];
        if (row.path == keep) again = r;
        const auto cell = [&](int column, const QString& text, Qt::Alignment align) {
            auto* item = new QTableWidgetItem(text);
            item->setTextAlignment(int(align | Qt::AlignVCenter));
            // The path, and why it could not be read, in full.
            item->setToolTip(row.error.isEmpty() ? QDir::toNativeSeparators(row.path) : row.error);
            list->setItem(r, column, item);
        };
        const Source::State state = sources::state_from(row.state);
        const bool read = state == Source::State::Read || state == Source::State::NoTextLayer;
        cell(Name, row.name, Qt::AlignLeft);
        cell(Pages, row.pages > 0 ? QString::number(row.pages) : QStringLiteral("—"),
             Qt::AlignRight);
        cell(Chars, read ? QString::number(row.chars) : QStringLiteral("—"), Qt::AlignRight);
        cell(State, sources::state_name(state), Qt::AlignLeft);
    }
    if (again >= 0) list->selectRow(again);
    // An unusable store is reported first, even when the session has no rows either.
    if (!store_.usable()) {
        note->setText(
            QStringLiteral("历史未保存（[history] keep = 0，或文件无法使用）：来源列表不会保留。"));
    } else if (rows_.empty()) {
        note->setText(
            QStringLiteral("还没有来源：用“来源 → 添加…”加入 PDF、.docx、.txt 或 .md 文件。"));
    } else {
        note->clear();
    }
    // Selecting a row that is already selected sends no signal, yet its state may have changed, so
    // the buttons are set here in any case.
    choose();
}

// The pointer goes into rows_ and holds only until the next reload(). A table can keep a current
// row with nothing selected, so the selection is checked too.
const history::SourceRow* SourcesDialog::current() const {
    const int r = list->currentRow();
    const QList<QTableWidgetItem*> chosen = list->selectedItems();
    return !chosen.isEmpty() && r >= 0 && r < int(rows_.size()) ? &rows_[size_t(r)] : nullptr;
}

void SourcesDialog::choose() {
    const history::SourceRow* row = current();
    remove_button->setEnabled(row != nullptr);
    // Recognised text lives in the history alone: with none kept it would be lost at once.
    recognise_button->setEnabled(row && store_.usable() &&
                                 sources::state_from(row->state) == Source::State::NoTextLayer);
}

void SourcesDialog::removeOne() {
    const history::SourceRow* row = current();
    if (!row) return;
    const int at = list->currentRow();
    if (store_.usable()) {
        store_.remove_source(row->path);
    } else {
        const QString path = row->path;
        session_.erase(
            std::remove_if(session_.begin(), session_.end(),
                           [&path](const history::SourceRow& r) { return r.path == path; }),
            session_.end());
    }
    reload();
    // reload() falls back to row 0 once the path is gone; this moves to the row that took its
    // place. Removing row 2 of 3 leaves two rows, and min(2, 1) chooses row 1.
    if (list->rowCount() > 0) list->selectRow(qMin(at, list->rowCount() - 1));
    emit changed();
}

void SourcesDialog::recogniseOne() {
    const history::SourceRow* row = current();
    if (!row || sources::state_from(row->state) != Source::State::NoTextLayer) return;
    // A copy: events are handled during the wait below, and a reload() then would invalidate row.
    const history::SourceRow before = *row;
    // Declared ahead of the box and its lambdas, which refer to it, so it is destroyed after them.
    std::atomic<bool> cancel{false};
    QProgressDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Sorvane"));
    dialog.setLabelText(QStringLiteral("正在离线识别“%1”……").arg(before.name));
    dialog.setCancelButtonText(QStringLiteral("取消"));
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    // A range of 0 to 0 would show a busy bar, hence at least 1.
    dialog.setRange(0, qMax(1, before.pages));
    dialog.setMinimumDuration(500);
    connect(&dialog, &QProgressDialog::canceled, [&cancel] { cancel = true; });
    connect(&dialog, &QDialog::rejected, [&cancel] { cancel = true; });
    // From the worker: a report still queued when the dialog is gone is dropped with it.
    const sources::PageProgress progress = [&dialog, &cancel](int page, int pages) {
        // The report is made on the worker thread, and widgets may be touched only on the GUI
        // thread, so the update is queued to the box.
        QMetaObject::invokeMethod(
            &dialog,
            [&dialog, &cancel, page, pages] {
                if (cancel) return;
                dialog.setMaximum(pages);
                // Counts the pages finished, not the one being read: page 3 of 10 shows 2.
                dialog.setValue(page - 1);
                dialog.setLabelText(
                    QStringLiteral("正在离线识别第 %1 页，共 %2 页……").arg(page).arg(pages));
            },
            Qt::QueuedConnection);
    };
    QFutureWatcher<sources::Recognised> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([this, &before, &cancel, &progress] {
        // The worker's own connection to the history ends with the work.
        history::Store::ThreadScope scope(&store_);
        return sources::recognise_pdf(before.path, ocr_, &store_, &cancel, progress);
    }));
    // A quit() sent before exec() would be lost, so the loop is entered only while the finish has
    // not been delivered.
    if (!watcher.isFinished()) loop.exec();
    // The loop also ends when the application quits: the worker must not outlive what it uses.
    if (!watcher.isFinished()) cancel = true;
    // The worker refers to before, cancel and progress on this stack, so no return may come ahead
    // of this wait.
    watcher.waitForFinished();
    dialog.reset();
    const sources::Recognised result = watcher.result();
    // A cancel wins even over a complete result: no row is kept here and changed() is not emitted.
    if (cancel || result.cancelled) return;
    if (!result.error.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("来源"), result.error);
        return;
    }
    store_.keep_source(sources::row_of(result.source, before.added));
    reload();
    emit changed();
}
