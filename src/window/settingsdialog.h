#pragma once

#include <QDialog>
#include <QFutureWatcher>
#include <QHash>
#include <atomic>
#include <memory>
#include <optional>

#include "reason.h"
#include "settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

// "设置": shows the settings file as it is when the dialog opens (with no file, the values in
// effect), tests each service with the values as they stand, and saves the fields the user
// changed through settingsfile, into the file as it is then. The window takes the saved values
// from saved().
class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    enum class Service { Translate, Tmt, Ocr };

    SettingsDialog(const Settings& current, QString path, QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // The field of a value by its key, "translate/host"; the engine is a combo box, and
    // [rewrite] keep_structure a check box.
    QLineEdit* field(const QString& key) const { return fields_.value(key); }
    QComboBox* engine = nullptr;
    QCheckBox* keepStructure = nullptr;
    QTabWidget* pages = nullptr;
    QPushButton* save = nullptr;
    // Under the buttons: why the last save failed, or which values were refused.
    QLabel* message = nullptr;
    QPushButton* testButton(Service s) const { return tests_[int(s)].button; }
    // "连接成功", the reason of a failure, or nothing before a test.
    QLabel* testResult(Service s) const { return tests_[int(s)].result; }
    // Whether a test of the service is under way.
    bool testing(Service s) const { return tests_[int(s)].watcher->isRunning(); }

    // The values in the fields; a refused one keeps the value it had, with a line in problems.
    Settings settings(QStringList* problems = nullptr) const;

    // After a successful save: a line for the status bar about the file (made private), or
    // nothing.
    QString notice() const { return notice_; }

signals:
    // After a successful save, with the values the file now holds, read back.
    void saved(const Settings& settings);

private:
    struct Test {
        QPushButton* button = nullptr;
        QLabel* result = nullptr;
        QFutureWatcher<reason::Failure>* watcher = nullptr;
        std::shared_ptr<std::atomic<bool>> cancel;
        QString missing;     // the settings the test found empty
        QStringList inputs;  // the fields' values it was started with
    };

    QWidget* page(const QList<QPair<QString, QString>>& rows, const QStringList& secrets,
                  Service* testedService);
    void test(Service s);
    void tested(Service s);
    // What a test of s reads from the fields: its page's, and the certificate file.
    QStringList inputs(Service s) const;
    // A result shown is cleared once the values it was found with have changed.
    void dropStaleResults();
    // The fields' values, and the refused ones by key with the reader's line for each.
    Settings read(QHash<QString, QString>* refused) const;
    void trySave();
    // Shows what the file holds (bytes, read as fromFile) in the fields the user has not changed.
    void fill(const std::optional<QByteArray>& bytes, const Settings& fromFile);
    // An empty in_flight field shows the value that the rate in the field gives it.
    void showDerived();

    Settings current_;  // the values in effect
    Settings base_;
    QString path_;
    QHash<QString, QLineEdit*> fields_;
    Test tests_[3];
    // The file as the fields were last filled from it, or none when there was no file.
    std::optional<QByteArray> onDisk_;
    QHash<QString, QString> shown_;  // each field's text then
    int shownEngine_ = -1;
    bool shownStructure_ = true;
    QString notice_;
};
