#pragma once

#include <QDialog>
#include <vector>

#include "history.h"
#include "localocr.h"

class QLabel;
class QPushButton;
class QTableWidget;

// "来源 → 管理…": the list of sources as the history keeps it (name, pages, characters, state),
// removing one, and for a PDF without a text layer recognising its pages offline. The list is
// read from the store, never from the files; what changes it emits changed, so that the window
// reads the sources again. A store that keeps nothing ([history] keep = 0) has no list: the
// dialog then shows the session's, as given, and removing takes a row from it alone.
class SourcesDialog : public QDialog {
    Q_OBJECT

public:
    enum Column { Name, Pages, Chars, State, ColumnCount };

    SourcesDialog(history::Store& store, localocr::Config ocr, QWidget* parent = nullptr,
                  std::vector<history::SourceRow> session = {});

    QTableWidget* list = nullptr;
    QLabel* note = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* recognise_button = nullptr;

    // The list read again from the store, the same row kept chosen when it is still there.
    void reload();
    // The rows listed now.
    const std::vector<history::SourceRow>& rows() const { return rows_; }

signals:
    void changed();

private:
    const history::SourceRow* current() const;
    void choose();
    void removeOne();
    void recogniseOne();

    history::Store& store_;
    localocr::Config ocr_;
    std::vector<history::SourceRow> session_;
    std::vector<history::SourceRow> rows_;
};
