#pragma once

#include <QMainWindow>
#include <memory>
#include <optional>
#include <vector>

#include "session.h"
#include "settings.h"

class QAction;
class QButtonGroup;
class QCheckBox;
class QCloseEvent;
class QShowEvent;
class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QResizeEvent;
class QTextBrowser;
class QTimer;
class QToolBar;
class KeptLines;
class LinkedScroll;
class OutputEdits;
class RewriteBackend;
class RunMarks;
namespace history {
class Store;
}
namespace reapi {
class Reapi;
}
namespace similarity {
struct Run;
}
namespace txapi {
class Txapi;
}
namespace sources {
struct Check;
class Library;
class Loader;
struct Loaded;
}  // namespace sources
template <typename T>
class QFutureWatcher;

// The one window. It builds the widgets and wires them to the units; the work happens there.
class Example : public QMainWindow {
    Q_OBJECT

public:
    explicit Example(const Settings& settings = ::settings(), QWidget* parent = nullptr);
    ~Example() override;

    // The settings file that "设置" and the "高级去重" box write; settings_path() unless set.
    void setSettingsFile(const QString& path) { settingsFile_ = path; }

    // The widgets, by the names the program has always used; tests read them too.
    RewriteBackend* capi = nullptr;
    QPlainTextEdit* textboxedit = nullptr;
    QTextBrowser* text_browser = nullptr;
    QPushButton* button = nullptr;
    QPushButton* buttonocr = nullptr;
    QRadioButton* cb0 = nullptr;
    QRadioButton* cb1 = nullptr;
    QButtonGroup* bg1 = nullptr;
    QToolBar* toolbar = nullptr;
    // Not a child of the window; the next opening replaces it.
    std::unique_ptr<QMessageBox> box;

public slots:
    void on_click();
    void changeapi();
    void openfile();
    void msg();
    void update();
    void stool();
    // "历史": the list of past rewrites; choosing one puts it back in the boxes.
    void showHistory();
    // "设置": the settings dialog; what it saves takes effect at once.
    void showSettings();
    // Puts settings in effect: the back-ends, the recognition client, the pacing, the rewrite's
    // options. During a rewrite or a recognition they wait until it has ended.
    void applySettings(const Settings& settings);
    // "下一处" (F3) and "上一处" (Shift+F3): selects the next or the previous marked run of the
    // output box, around its ends, and brings it into view there. Runs found in a source count
    // as marked runs; while the input box has the focus and holds some, they are walked there.
    void nextMark();
    void previousMark();
    // "文档 > 打开…" (Ctrl+O), or a document dropped on the input box: a .docx, .txt or .md into
    // the input box, one paragraph a line; an empty path asks for one.
    void openDocument(const QString& path = QString());
    // "文档 > 保存…" (Ctrl+S): the output box into a new file beside the opened one, asked for
    // with NAME.改写.docx proposed; saveDocumentAs writes target without asking.
    void saveDocument();
    void saveDocumentAs(const QString& target);

    // "来源": the sources the text is checked against (examplesources.cpp).
    // "添加…" and "添加文件夹…": files or a folder read on a worker, behind a progress dialog.
    void addSources();
    void addSourceFolder();
    // "管理…": the list kept in the history.
    void manageSources();
    // "查重报告…": the report of the output box's text (the input's while it is empty).
    void showSourceReport();
    // Reads the files (a folder gives its files) into the sources; none reads the history's
    // list again. False while a reading runs.
    bool loadSources(const QStringList& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void initUI();
    void makeBackends();
    void initBars();
    void initBackends();
    void initCore();
    void initQr();
    // The boxes' linked scrolling, the input's count, the keyboard's order and first focus.
    void initView();
    // Places the widgets, from the bars' and the texts' sizes.
    void placeWidgets();
    void selectRun(const similarity::Run& run);
    void selectInputRun(const similarity::Run& run);
    void cleanup();
    // Ends a busy_ stretch: settings saved meanwhile take effect now.
    void idle();
    // Recognises the image at `path` into the input box, in the cloud or on this machine as the
    // settings choose; a failure leaves the box as it was and says why in the status bar.
    void recognise(const QString& path);
    // Replaces the input box's text as an edit of its own, which undo takes back.
    void replaceInput(const QString& text);
    // Whether the output box's text may be replaced: asks over parent when the user has edited
    // it by hand.
    bool mayReplaceOutput(QWidget* parent);
    // Replaces the output box's text as an edit of its own, which undo takes back; the text
    // belongs to no history entry until the caller says which.
    void showOutput(const QString& text);
    // Writes the user's wording of the output into its history entry; flushEdits() at once, if
    // a write is waiting for the pause after an edit.
    void keepEdits();
    void flushEdits();
    // Greys the open document's kept lines in the input box, and in the output box when it
    // holds that document's rewrite (result), each with a tip that tells why.
    void showKept(bool result);
    // The figure and marks of the output box against the source of the last rewrite.
    void showReport();
    void clearReport();
    // One line in the status bar, where the figure stands; it stays until the next rewrite.
    void showLine(const QString& text);
    // The user checked or cleared "高级去重": [rewrite] second_pass in the settings file.
    void keepSecondPass(bool checked);
    // The settings the current back-end lacks, as "[translate] app_id 和 key"; empty if none.
    QString missingSettings() const;
    // At start and on a switch: which settings the chosen back-end lacks, and where they are read.
    void noteSettings();

    // The sources (examplesources.cpp).
    void initSources();
    // loadSources() behind a progress dialog that names the file read and cancels.
    void readSources(const QStringList& paths);
    void sourcesLoaded(const sources::Loaded& loaded);
    // The settings' parts that the sources follow: the store, min_run, only_flagged.
    void applySourceSettings(bool storeChanged);
    // Checks a box's text (0: input, 1: output) against the sources on a worker.
    void checkBox(int box);
    void showChecked(int box, const QString& text, const sources::Check& check);
    void showSourcesLine();
    // What a rewrite of source leaves as written when only flagged lines are rewritten; empty
    // otherwise. *left gets the number of those lines that hold text.
    std::vector<bool> unflaggedLines(const QString& source, int* left) const;
    void keepOnlyFlagged(bool checked);

    struct BoxCheck {
        QTimer* timer = nullptr;  // the pause after an edit
        QFutureWatcher<sources::Check>* watcher = nullptr;
        bool again = false;  // the text changed while it was checked
        QString text;        // the text checked last
        std::shared_ptr<const sources::Check> last;
    };
    std::unique_ptr<sources::Library> library_;
    sources::Loader* loader_ = nullptr;
    // The history's list of sources is read at the first edit of a box, not at start.
    void readListed();
    // Waits, before a rewrite of only the flagged lines, until every source is read.
    void awaitSources();
    bool listedRead_ = false;
    BoxCheck checks_[2];
    RunMarks* inputMarks_ = nullptr;
    QLabel* sourcesLine_ = nullptr;   // in the status bar, after the figure
    QAction* onlyFlagged_ = nullptr;  // "只改写与来源相同的段落"
    int unflagged_ = 0;               // lines the last rewrite left since no source flags them

    Settings settings_;
    QString settingsFile_;
    bool busy_ = false;
    bool clicked_again_ = false;  // "开始" while busy
    std::unique_ptr<reapi::Reapi> reapi_;
    std::unique_ptr<txapi::Txapi> txapi_;
    QCheckBox* check_ = nullptr;  // "高级去重": the second pass, with more than one pivot
    QLabel* qr_ = nullptr;
    QLabel* notice_ = nullptr;
    std::unique_ptr<history::Store> history_;  // opens its file at first use
    QLabel* report_ = nullptr;       // in the status bar; a status tip covers it while it shows
    QLabel* count_ = nullptr;        // at the status bar's right: the input's counted characters
    QAction* linkScroll_ = nullptr;  // "同步滚动"
    LinkedScroll* linked_ = nullptr;
    RunMarks* marks_ = nullptr;  // of the output box
    // The source of the rewrite whose result the output box holds; none after a failure.
    std::optional<QString> source_;
    int structure_ = 0;  // its lines that the rewrite left as they are, told after the figure
    // What the second pass of that rewrite did, shown after the figure until the box is edited.
    QString passLine_;
    QString figure_;                // the figure alone, as the history keeps it
    QTimer* remeasure_ = nullptr;   // the figure follows the user's edits after a pause
    OutputEdits* edits_ = nullptr;  // of the output box
    // The history entry of the text the output box shows, which follows the user's edits of it
    // after a pause, and its source; 0 when there is none.
    qint64 entry_ = 0;
    QString entrySource_;
    QTimer* keepEdits_ = nullptr;
    bool noted_ = false;               // the status bar shows the settings note
    std::optional<Settings> pending_;  // saved while busy_, applied when the work ends
    // The document opened into the input box, if any: its kept lines are not sent.
    std::unique_ptr<session::Session> document_;
    KeptLines* keptInput_ = nullptr;
    KeptLines* keptOutput_ = nullptr;
};
