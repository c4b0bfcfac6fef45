#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <vector>

#include "history.h"

class QLabel;
class QTableView;

// The list of past rewrites: what history::Store returns, no SQL and no whole texts.
class HistoryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Time, Source, Backend, Pivots, Figure, ColumnCount };
    // The source's characters the list shows.
    static constexpr int kHeadChars = 40;

    explicit HistoryModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    void setRows(std::vector<history::Row> rows);
    const history::Row* row(int r) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    std::vector<history::Row> rows_;
};

// "历史": the list, the month's characters per service, and deleting entries or the cache.
// Choosing an entry (double click or "恢复") emits chosen and closes the dialog.
class HistoryWindow : public QDialog {
    Q_OBJECT

public:
    HistoryWindow(history::Store& store, QWidget* parent = nullptr);

    QTableView* list = nullptr;
    QLabel* month = nullptr;

    // The back-end's name as the window's radio buttons say it.
    static QString backend_name(const QString& service);

signals:
    void chosen(const history::Entry& entry);

private:
    void reload();
    // The columns other than the source's to their contents; the source's takes the rest.
    void fitColumns();
    // Wide enough for every column and the source's 40 characters, as far as the screen allows.
    void fitWindow();
    void choose();
    void removeOne();
    void removeAll();
    void clearCache();
    qint64 current() const;

    history::Store& store_;
    HistoryModel* model_ = nullptr;
};
