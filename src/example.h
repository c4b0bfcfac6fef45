#pragma once

#include <QMainWindow>
#include <memory>

#include "settings.h"

class QButtonGroup;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QRadioButton;
class QTextBrowser;
class QToolBar;
class RewriteBackend;
class RunMarks;
namespace reapi {
class Reapi;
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

    // The widgets, by the names the program has always used; tests read them too.
    RewriteBackend* capi = nullptr;
    QLineEdit* textboxedit = nullptr;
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

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void initUI();
    void initBars();
    void initBackends();
    void initCore();
    void initQr();
    void cleanup();
    // Recognises the image at `path` into the input box, in the cloud or on this machine as the
    // settings choose; a failure leaves the box as it was.
    void recognise(const QString& path);
    // The figure and marks of a rewrite, after its result is in the output box.
    void showReport(const QString& source);
    void clearReport();

    Settings settings_;
    bool busy_ = false;
    std::unique_ptr<reapi::Reapi> reapi_;
    std::unique_ptr<txapi::Txapi> txapi_;
    QLabel* report_ = nullptr;   // in the status bar; a status tip covers it while it shows
    RunMarks* marks_ = nullptr;  // of the output box's document, made at the first figure
};
