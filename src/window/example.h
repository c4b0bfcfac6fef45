#pragma once

#include <QMainWindow>
#include <memory>
#include <optional>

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
    // output box, around its ends, and brings it into view there.
    void nextMark();
    void previousMark();
    // "文档 > 打开…" (Ctrl+O), or a document dropped on the input box: a .docx, .txt or .md into
    // the input box, one paragraph a line; an empty path asks for one.
    void openDocument(const QString& path = QString());
    // "文档 > 保存…" (Ctrl+S): the output box into a new file beside the opened one, asked for
    // with NAME.改写.docx proposed; saveDocumentAs writes target without asking.
    void saveDocument();
    void saveDocumentAs(const QString& target);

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
};
