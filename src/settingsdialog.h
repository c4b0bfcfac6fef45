#pragma once

#include <QDialog>
#include <QFutureWatcher>
#include <QHash>
#include <atomic>
#include <memory>

#include "reason.h"
#include "settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

// "设置": edits a copy of the settings, tests each service with the values as they stand, and
// saves them through settingsfile. The window takes the saved values from saved().
class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    enum class Service { Translate, Tmt, Ocr };

    SettingsDialog(const Settings& current, QString path, QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // The field of a value by its key, "translate/host"; the engine is a combo box.
    QLineEdit* field(const QString& key) const { return fields_.value(key); }
    QComboBox* engine = nullptr;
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

signals:
    // After a successful save, with the values the file now holds.
    void saved(const Settings& settings);

private:
    struct Test {
        QPushButton* button = nullptr;
        QLabel* result = nullptr;
        QFutureWatcher<reason::Failure>* watcher = nullptr;
        std::shared_ptr<std::atomic<bool>> cancel;
        QString missing;  // the settings the test found empty
    };

    QWidget* page(const QList<QPair<QString, QString>>& rows, const QStringList& secrets,
                  Service* testedService);
    void test(Service s);
    void tested(Service s);
    // The fields' values, and the refused ones by key with the reader's line for each.
    Settings read(QHash<QString, QString>* refused) const;
    void trySave();

    Settings base_;
    QString path_;
    QHash<QString, QLineEdit*> fields_;
    Test tests_[3];
};
