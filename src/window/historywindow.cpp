/*
 * Shows past rewrites in a table and lets the user bring one back or delete them. reload() is the
 * path from the store to the screen: it gives the model a fresh vector of rows, refits the columns
 * and rewrites the month's line, at construction and after a deletion. Restoring and deleting one
 * entry act on the current row, whose id current() reads from the model; the whole entry is
 * fetched by that id only when chosen. The store is held by reference, so it must outlive the
 * dialog.
 */
#include "historywindow.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// A cell holds one line: each line break of the source's start shows as a blank.
QString one_line(const QString& head) {
    QString out = head;
    // The pair goes first, so that it becomes one blank; the loop below would make two of it.
    out.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar& c : out) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) ||
            c == QChar(0x2029)) {
            c = QLatin1Char(' ');
        }
    }
    return out;
}

}  // namespace

// The reset makes the view drop its current row and selection, so the caller has to select again.
// Pointers that row() gave out are no longer valid after it.
void HistoryModel::setRows(std::vector<history::Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Null for a row out of range, which includes the -1 of an invalid index, so callers need not
// check the index first.
const history::Row* HistoryModel::row(int r) const {
    return r >= 0 && r < int(rows_.size()) ? &rows_[size_t(r)] : nullptr;
}

// Cells of a table have no children, hence 0 under a valid parent.
int HistoryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
    const history::Row* r = row(index.row());
    if (!r) return QVariant();
    // The source's column is cut to its width; its tip shows all the list has of it.
    if (role == Qt::ToolTipRole && index.column() == Source) return one_line(r->head);
    if (role != Qt::DisplayRole) return QVariant();
    switch (index.column()) {
        case Time:
            // The stored milliseconds are shown in the computer's local time.
            return QDateTime::fromMSecsSinceEpoch(r->time).toString(
                QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        case Source:
            return one_line(r->head);
        case Backend:
            return HistoryWindow::backend_name(r->backend);
        case Pivots:
            return r->pivots;
        case Figure:
            return r->figure;
        default:
            return QVariant();
    }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
    // Indexed by section number, so the order must follow the Column enum, and a column added
    // there needs its title here.
    static const char* const titles[] = {"时间", "原文", "接口", "中转语言", "与原文相同"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(titles[section]) : QVariant();
}

HistoryWindow::HistoryWindow(history::Store& store, QWidget* parent)
    : QDialog(parent), store_(store) {
    setWindowTitle(QStringLiteral("历史"));
    model_ = new HistoryModel(this);
    list = new QTableView(this);
    list->setModel(model_);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->hide();
    list->setWordWrap(false);
    list->setTextElideMode(Qt::ElideRight);
    // Sized once per reload, not at every resize: a list of thousands stays quick to resize.
    QHeaderView* header = list->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(HistoryModel::Source, QHeaderView::Stretch);
    // The index that the signal carries is dropped: choose() takes the current row, which the
    // click has already set.
    connect(list, &QTableView::doubleClicked, this, &HistoryWindow::choose);
    month = new QLabel(this);

    auto* buttons = new QDialogButtonBox(this);
    const auto add = [&](const char* text, void (HistoryWindow::*slot)()) {
        QPushButton* b = buttons->addButton(QString::fromUtf8(text), QDialogButtonBox::ActionRole);
        // Push buttons in a dialog are auto-default, so without this Enter could press one of
        // these, deletion included.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
    };
    add("恢复", &HistoryWindow::choose);
    add("删除", &HistoryWindow::removeOne);
    add("全部删除", &HistoryWindow::removeAll);
    add("清除缓存", &HistoryWindow::clearCache);
    connect(buttons->addButton(QDialogButtonBox::Close), &QPushButton::clicked, this,
            &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list);
    layout->addWidget(month);
    layout->addWidget(buttons);
    // The order matters: fitWindow() reads the layout's margins and the column widths that
    // reload() has just fitted.
    reload();
    fitWindow();
}

QString HistoryWindow::backend_name(const QString& service) {
    if (service == QLatin1String("translate")) return QStringLiteral("默认接口");
    if (service == QLatin1String("tmt")) return QStringLiteral("高级接口");
    // Any other service shows under the name the store has for it.
    return service;
}

void HistoryWindow::reload() {
    model_->setRows(store_.rows(HistoryModel::kHeadChars));
    fitColumns();
    // The reset left no current row, and the buttons would have nothing to act on.
    if (model_->rowCount() > 0) list->selectRow(0);
    QStringList counts;
    for (const history::Usage& u : store_.month()) {
        counts << QStringLiteral("%1 %2 字").arg(backend_name(u.service)).arg(u.chars);
    }
    if (!store_.usable()) {
        month->setText(QStringLiteral("历史未保存（[history] keep = 0，或文件无法使用）"));
    } else {
        month->setText(QStringLiteral("本月已发送：") + (counts.isEmpty()
                                                             ? QStringLiteral("0 字")
                                                             : counts.join(QStringLiteral("，"))));
    }
}

void HistoryWindow::fitColumns() {
    for (const int c :
         {HistoryModel::Time, HistoryModel::Backend, HistoryModel::Pivots, HistoryModel::Figure}) {
        list->resizeColumnToContents(c);
    }
}

void HistoryWindow::fitWindow() {
    int others = 0;
    for (int c = 0; c < HistoryModel::ColumnCount; ++c) {
        if (c != HistoryModel::Source) others += list->horizontalHeader()->sectionSize(c);
    }
    const QMargins margins = layout()->contentsMargins();
    // The vertical scroll bar's room is kept whether the list needs one yet or not.
    const int frame = margins.left() + margins.right() + 2 * list->frameWidth() +
                      list->verticalScrollBar()->sizeHint().width() + others;
    // One Han character is the measure, as these are full width: a head in narrower letters fits
    // with room to spare.
    const int han = list->fontMetrics().horizontalAdvance(QChar(0x6C49));
    const int full = frame + HistoryModel::kHeadChars * han;
    const int least = frame + 10 * han;
    const QScreen* where = screen();
    const int room = where ? where->availableGeometry().width() * 9 / 10 : full;
    // With a frame of 400 and characters 14 wide, full is 960 and least is 540. A screen 1000 wide
    // gives a room of 900, which is taken; one 500 wide gives 450, and least wins although it is
    // more than the room.
    resize(qMax(least, qMin(full, room)), 420);
}

qint64 HistoryWindow::current() const {
    const history::Row* r = model_->row(list->currentIndex().row());
    // 0 stands for no row, and choose() and removeOne() return on it; this relies on no entry
    // having the id 0.
    return r ? r->id : 0;
}

void HistoryWindow::choose() {
    const qint64 id = current();
    if (id == 0) return;
    // If the store returns no entry, nothing is emitted and the dialog stays open.
    if (const std::optional<history::Entry> e = store_.entry(id)) {
        emit chosen(*e);
        accept();
    }
}

void HistoryWindow::removeOne() {
    const qint64 id = current();
    if (id == 0) return;
    // Read before reload(), which moves the current row back to 0.
    const int at = list->currentIndex().row();
    store_.remove(id);
    reload();
    // Selects the row that moved up into the gap, or else the new last one: of 5 rows, deleting
    // row 2 selects 2 and deleting row 4 selects 3.
    if (model_->rowCount() > 0) list->selectRow(qMin(at, model_->rowCount() - 1));
}

void HistoryWindow::removeAll() {
    if (model_->rowCount() == 0) return;
    // No is the default button, so a stray Enter deletes nothing.
    const auto answer =
        QMessageBox::question(this, QStringLiteral("历史"), QStringLiteral("删除全部历史记录？"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    store_.remove_all();
    reload();
}

void HistoryWindow::clearCache() {
    // There is no reload() here, so the list keeps its rows and its selection.
    store_.clear_cache();
}
