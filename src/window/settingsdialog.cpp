/*
 * Shows the settings as line edits keyed by their names in the settings file, tests the services
 * with them and writes changes back. fill() loads the fields and records what it showed as the
 * baseline; read() turns the fields into a Settings value and collects refusals; trySave()
 * compares fields with baseline and writes only the differences. test() sends a snapshot of the
 * values to a pool thread, and tested() shows the outcome back on the dialog's thread. onDisk_,
 * shown_ and base_ describe the same reading of the file and are therefore replaced together in
 * fill().
 */
#include "settingsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>
#include <tuple>
#include <utility>

#include "ini.h"
#include "ocrapi.h"
#include "pivots.h"
#include "reapi.h"
#include "settingsfile.h"
#include "txapi.h"

namespace {

const QString kSuccess = QStringLiteral("连接成功");

// The reader's line without the default it falls back on: the dialog writes nothing instead.
QString refusal(const QString& problem) {
    // Cuts at the first semicolon: "a; b" gives "a", and a text without one comes back whole.
    return problem.section(QLatin1Char(';'), 0, 0);
}

// The keys whose empty field means "derive it from the rate". trySave() writes an empty value for
// them rather than the derived number.
bool in_flight(const QString& key) {
    return key == QLatin1String("translate/in_flight") || key == QLatin1String("tmt/in_flight");
}

// The fields' texts for s. An in_flight that follows the rate is empty: one that the file does
// not set, or with no file, one equal to what the rate gives.
QHash<QString, QString> field_texts(const Settings& s, const std::optional<QByteArray>& file) {
    QHash<QString, QString> texts;
    for (const auto& [key, text] : settingsfile::texts(s)) texts.insert(key, text);
    // As the reader gives it.
    if (s.tmt.region.isEmpty()) texts["tmt/region"] = settings_check::default_region();
    const QHash<QString, ini::Value> given = file ? ini::read(*file) : QHash<QString, ini::Value>();
    for (const auto& [key, n, rate] :
         {std::tuple{"translate/in_flight", s.translate.in_flight, s.translate.rate},
          std::tuple{"tmt/in_flight", s.tmt.in_flight, s.tmt.rate}}) {
        // Decides alone when there is no file. With a file this is overwritten below, so a number
        // set there by hand stays visible even if it equals the derived one.
        bool follows = n == settings_check::default_in_flight(rate);
        if (file) {
            // Missing, empty, or refused by the reader, which then derives it.
            const QString text = given.value(QLatin1String(key)).text;
            QStringList refused;
            // Called for its refusals only; the number it returns is not used.
            settings_check::whole_number(key, text, 1, 0, refused);
            follows = text.trimmed().isEmpty() || !refused.isEmpty();
        }
        // The emptied field lets showDerived()'s placeholder come through.
        if (follows) texts[QLatin1String(key)].clear();
    }
    return texts;
}

}  // namespace

// The order matters: page() needs pages as a parent and registers the fields, and the signal
// connections look those fields up. fill() comes after both because its setText() calls already
// trigger showDerived() and dropStaleResults(), which use the fields, the engine box and the test
// labels.
SettingsDialog::SettingsDialog(const Settings& current, QString path, QWidget* parent)
    : QDialog(parent), current_(current), base_(current), path_(std::move(path)) {
    setWindowTitle(QStringLiteral("设置"));
    pages = new QTabWidget(this);
    // page() takes a pointer so that null can mean "no test button". It copies the value, so these
    // locals need not outlive the constructor.
    Service translate = Service::Translate, tmt = Service::Tmt, ocr = Service::Ocr;
    pages->addTab(page({{"translate/app_id", "APP ID"},
                        {"translate/key", "密钥"},
                        {"translate/host", "服务地址"},
                        {"translate/max_chars", "每次请求字数"},
                        {"translate/rate", "每秒请求数"},
                        {"translate/in_flight", "同时进行的请求数"}},
                       {"translate/key"}, &translate),
                  QStringLiteral("默认接口"));
    pages->addTab(page({{"tmt/secret_id", "SecretId"},
                        {"tmt/secret_key", "SecretKey"},
                        {"tmt/region", "地域"},
                        {"tmt/host", "服务地址"},
                        {"tmt/max_chars", "每次请求字数"},
                        {"tmt/rate", "每秒请求数"},
                        {"tmt/in_flight", "同时进行的请求数"}},
                       {"tmt/secret_id", "tmt/secret_key"}, &tmt),
                  QStringLiteral("高级接口"));
    engine = new QComboBox(this);
    // Each entry carries its enum value as data. fill() and read() go by that, so entries can be
    // reordered without changing what is stored.
    engine->addItem(QStringLiteral("自动（有密钥时用云端）"), int(Settings::Ocr::Engine::Auto));
    engine->addItem(QStringLiteral("云端"), int(Settings::Ocr::Engine::Cloud));
    engine->addItem(QStringLiteral("本机"), int(Settings::Ocr::Engine::Local));
    QWidget* recognition = page({{"ocr/app_id", "APP ID"},
                                 {"ocr/api_key", "API Key"},
                                 {"ocr/secret_key", "Secret Key"},
                                 {"ocr/host", "服务地址"}},
                                {"ocr/api_key", "ocr/secret_key"}, &ocr);
    static_cast<QFormLayout*>(recognition->layout())
        ->insertRow(0, QStringLiteral("识别方式"), engine);
    pages->addTab(recognition, QStringLiteral("文字识别"));
    QWidget* rewrite = page({{"rewrite/pivots", "中转语言"},
                             {"rewrite/keep", "保留的术语（逗号分隔）"},
                             {"rewrite/keep_file", "术语文件（每行一个）"},
                             {"report/min_run", "计为照搬的最短字数"},
                             {"history/keep", "保留的历史条数"},
                             {"history/cache_mb", "缓存上限（MB）"}},
                            {}, nullptr);
    keepStructure = new QCheckBox(QStringLiteral("不改写标题、图表题与表格"), rewrite);
    keepStructure->setObjectName(QStringLiteral("rewrite/keep_structure"));
    // Row 3 lies right after the three rows for pivots and kept terms. Adding a row before them in
    // the list above means adjusting this index.
    static_cast<QFormLayout*>(rewrite->layout())->insertRow(3, QString(), keepStructure);
    pages->addTab(rewrite, QStringLiteral("改写"));
    pages->addTab(page({{"links/qr_url", "二维码地址"},
                        {"links/blog_url", "博客链接"},
                        {"links/update_url", "更新链接"},
                        {"network/ca_file", "证书文件（PEM）"}},
                       {}, nullptr),
                  QStringLiteral("链接与网络"));

    for (const char* rate : {"translate/rate", "tmt/rate"}) {
        connect(fields_.value(rate), &QLineEdit::textChanged, this, &SettingsDialog::showDerived);
    }
    // Where each service lives, as a hint only: an empty field still sends nothing anywhere.
    for (const auto& [key, host] : {std::pair{"translate/host", "api.fanyi.baidu.com"},
                                    std::pair{"tmt/host", "tmt.tencentcloudapi.com"},
                                    std::pair{"ocr/host", "aip.baidubce.com"}}) {
        fields_.value(key)->setPlaceholderText(QLatin1String(host));
    }
    for (QLineEdit* edit : std::as_const(fields_)) {
        // Connected to textChanged, not textEdited, so that values replaced by fill() also clear
        // outdated results. One slot serves every field; inputs() works out which service a change
        // concerns.
        connect(edit, &QLineEdit::textChanged, this, &SettingsDialog::dropStaleResults);
    }
    connect(engine, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SettingsDialog::dropStaleResults);
    std::optional<QByteArray> bytes;
    // The raw bytes are kept next to the parsed values because trySave() later compares them to
    // notice a change of the file.
    const Settings fromFile = read_settings(path_, &bytes);
    fill(bytes, fromFile);

    message = new QLabel(this);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* buttons = new QDialogButtonBox(this);
    save = buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::trySave);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* where = new QLabel(QStringLiteral("设置文件：%1").arg(path_), this);
    where->setWordWrap(true);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addWidget(where);
    layout->addWidget(message);
    layout->addWidget(buttons);
    resize(520, sizeHint().height());
}

SettingsDialog::~SettingsDialog() {
    // A test under way holds the dialog's values only; it ends within a second once cancelled.
    for (Test& t : tests_) {
        if (!t.watcher || !t.watcher->isRunning()) continue;
        // The flag is set before waiting, or closing the dialog would block for as long as the
        // request takes.
        t.cancel->store(true);
        // Keeps the finished signal from calling tested() on a dialog that is being destroyed.
        t.watcher->disconnect(this);
        t.watcher->waitForFinished();
    }
}

// Builds one tab from key and label pairs. Keys listed in secrets are masked, and a test row is
// added only when testedService is given.
QWidget* SettingsDialog::page(const QList<QPair<QString, QString>>& rows,
                              const QStringList& secrets, Service* testedService) {
    auto* widget = new QWidget(pages);
    auto* form = new QFormLayout(widget);
    QList<QLineEdit*> hidden;
    for (const auto& [key, label] : rows) {
        auto* edit = new QLineEdit(widget);
        // The object name repeats the key so that trySave() can tell which tab holds a refused
        // field.
        edit->setObjectName(key);
        fields_.insert(key, edit);
        // A refused value stays marked until it is edited.
        connect(edit, &QLineEdit::textEdited, edit, [edit] {
            edit->setStyleSheet(QString());
            edit->setToolTip(QString());
        });
        if (secrets.contains(key)) {
            edit->setEchoMode(QLineEdit::Password);
            hidden << edit;
        }
        form->addRow(label, edit);
    }
    if (!hidden.isEmpty()) {
        auto* show = new QCheckBox(QStringLiteral("显示"), widget);
        show->setObjectName(QStringLiteral("show"));
        // The list is captured by value, as the lambda outlives this call.
        connect(show, &QCheckBox::toggled, widget, [hidden](bool on) {
            for (QLineEdit* edit : hidden) {
                edit->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
            }
        });
        form->addRow(QString(), show);
    }
    if (testedService) {
        const Service s = *testedService;
        Test& t = tests_[int(s)];
        t.button = new QPushButton(QStringLiteral("测试"), widget);
        t.result = new QLabel(widget);
        t.result->setWordWrap(true);
        t.result->setTextInteractionFlags(Qt::TextSelectableByMouse);
        t.watcher = new QFutureWatcher<reason::Failure>(this);
        // One button both starts and cancels; test() tells the two apart by whether the watcher is
        // running.
        connect(t.button, &QPushButton::clicked, this, [this, s] { test(s); });
        connect(t.watcher, &QFutureWatcher<reason::Failure>::finished, this,
                [this, s] { tested(s); });
        auto* row = new QHBoxLayout;
        row->addWidget(t.button);
        row->addWidget(t.result, 1);
        form->addRow(row);
    }
    return widget;
}

// Called when the dialog opens and again when the file has changed meanwhile. Without a file the
// fields show current_, the values in effect.
void SettingsDialog::fill(const std::optional<QByteArray>& bytes, const Settings& fromFile) {
    const Settings& s = bytes ? fromFile : current_;
    const QHash<QString, QString> texts = field_texts(s, bytes);
    const bool first = shown_.isEmpty();
    for (auto it = fields_.cbegin(); it != fields_.cend(); ++it) {
        // Only a field that still shows what was last filled in is replaced. If "5" was shown, the
        // user typed "8" and the file now says "6", the field keeps "8" while shown_ becomes "6",
        // so it still counts as a change.
        if (first || it.value()->text() == shown_.value(it.key())) {
            it.value()->setText(texts.value(it.key()));
        }
    }
    const int index = engine->findData(int(s.ocr.engine));
    if (first || engine->currentIndex() == shownEngine_) engine->setCurrentIndex(index);
    if (first || keepStructure->isChecked() == shownStructure_) {
        keepStructure->setChecked(s.rewrite.keep_structure);
    }
    // The baselines move only after the comparisons above, which need the previous ones.
    onDisk_ = bytes;
    shown_ = texts;
    shownEngine_ = index;
    shownStructure_ = s.rewrite.keep_structure;
    base_ = s;
    // Called outright, since setText() with an unchanged text emits no signal: an empty rate field
    // would otherwise leave the placeholders unset.
    showDerived();
}

void SettingsDialog::showDerived() {
    const Settings defaults;
    for (const auto& [key, rateKey, fallback] :
         {std::tuple{"translate/in_flight", "translate/rate", defaults.translate.rate},
          std::tuple{"tmt/in_flight", "tmt/rate", defaults.tmt.rate}}) {
        // The rate as read() takes it.
        const QString text = fields_.value(rateKey)->text();
        // Refusals are dropped here because this runs on each keystroke; read() reports them when
        // the user saves.
        QStringList refused;
        const double rate = text.trimmed().isEmpty()
                                ? fallback
                                : settings_check::rate(rateKey, text, fallback, refused);
        fields_.value(key)->setPlaceholderText(
            QString::number(settings_check::default_in_flight(rate)));
    }
}

// Always returns a complete Settings; a refused field adds its key and reason to refused, which
// must not be null.
Settings SettingsDialog::read(QHash<QString, QString>* refused) const {
    // Starting from base_ keeps whatever settings have no field in this dialog.
    Settings s = base_;
    const auto text = [this](const char* key) { return fields_.value(key)->text(); };
    // Numbers as the reader takes them: an empty field is the built-in value.
    const auto whole = [&](const char* key, int minimum, int fallback) {
        QStringList problems;
        const QString t = text(key);
        // Only an empty field gets the fallback here. A typed 0 goes to the check, which is how
        // the history limits, with a minimum of 0, can be told apart from unset ones.
        const int n = t.trimmed().isEmpty()
                          ? fallback
                          : settings_check::whole_number(key, t, minimum, fallback, problems);
        if (!problems.isEmpty()) refused->insert(key, refusal(problems.front()));
        return n;
    };
    const auto rate = [&](const char* key, double fallback) {
        QStringList problems;
        const QString t = text(key);
        const double r =
            t.trimmed().isEmpty() ? fallback : settings_check::rate(key, t, fallback, problems);
        if (!problems.isEmpty()) refused->insert(key, refusal(problems.front()));
        return r;
    };
    const Settings defaults;
    s.translate.app_id = text("translate/app_id");
    s.translate.key = text("translate/key");
    s.translate.host = text("translate/host");
    s.translate.max_chars = whole("translate/max_chars", 1, defaults.translate.max_chars);
    s.translate.rate = rate("translate/rate", defaults.translate.rate);
    // Must follow the rate, since an empty field is derived from the rate just read and not from
    // the built-in one.
    s.translate.in_flight =
        whole("translate/in_flight", 1, settings_check::default_in_flight(s.translate.rate));
    s.tmt.secret_id = text("tmt/secret_id");
    s.tmt.secret_key = text("tmt/secret_key");
    s.tmt.region = text("tmt/region");
    if (s.tmt.region.isEmpty()) s.tmt.region = settings_check::default_region();
    s.tmt.host = text("tmt/host");
    s.tmt.max_chars = whole("tmt/max_chars", 1, defaults.tmt.max_chars);
    s.tmt.rate = rate("tmt/rate", defaults.tmt.rate);
    s.tmt.in_flight = whole("tmt/in_flight", 1, settings_check::default_in_flight(s.tmt.rate));
    s.ocr.engine = Settings::Ocr::Engine(engine->currentData().toInt());
    s.ocr.app_id = text("ocr/app_id");
    s.ocr.api_key = text("ocr/api_key");
    s.ocr.secret_key = text("ocr/secret_key");
    s.ocr.host = text("ocr/host");
    s.links = {text("links/qr_url"), text("links/blog_url"), text("links/update_url")};
    s.ca_file = text("network/ca_file");
    QStringList pivotProblems;
    s.rewrite.pivots = pivots::parse(text("rewrite/pivots"), pivotProblems);
    // All pivot problems are shown, one per line, whereas the other fields report just their
    // first.
    if (!pivotProblems.isEmpty()) refused->insert("rewrite/pivots", pivotProblems.join('\n'));
    s.rewrite.keep_text = text("rewrite/keep");
    s.rewrite.keep_file = text("rewrite/keep_file");
    QStringList keepProblems;
    s.rewrite.keep =
        settings_check::kept_terms(s.rewrite.keep_text, s.rewrite.keep_file, path_, keepProblems);
    if (!keepProblems.isEmpty()) refused->insert("rewrite/keep_file", keepProblems.front());
    s.rewrite.keep_structure = keepStructure->isChecked();
    s.report.min_run = whole("report/min_run", 2, defaults.report.min_run);
    s.history.keep = whole("history/keep", 0, defaults.history.keep);
    s.history.cache_mb = whole("history/cache_mb", 0, defaults.history.cache_mb);
    return s;
}

// The values as they stand in the fields, saved or not. The problems come out of a hash, so their
// order is not fixed.
Settings SettingsDialog::settings(QStringList* problems) const {
    QHash<QString, QString> refused;
    Settings s = read(&refused);
    if (problems) *problems = refused.values();
    return s;
}

void SettingsDialog::test(Service s) {
    Test& t = tests_[int(s)];
    if (t.watcher->isRunning()) {
        // A second press only raises the flag. The request ends in its own time, and tested() then
        // enables the button again.
        t.cancel->store(true);
        t.button->setEnabled(false);  // until the request has ended
        return;
    }
    QHash<QString, QString> refused;
    // Refusals do not stop a test; it runs with the values read() put in their place.
    const Settings values = read(&refused);
    // Recorded before the early return below as well, so that a line about missing values also
    // disappears once the fields change.
    t.inputs = inputs(s);
    switch (s) {
        case Service::Translate:
            t.missing = reason::missing_translate(values);
            break;
        case Service::Tmt:
            t.missing = reason::missing_tmt(values);
            break;
        case Service::Ocr:
            t.missing = reason::missing_ocr(values);
            break;
    }
    if (!t.missing.isEmpty()) {
        t.result->setText(s == Service::Ocr ? reason::recognition_line({}, t.missing)
                                            : reason::rewrite_line({}, t.missing));
        return;
    }
    // A fresh flag for each test, as one left over from a cancelled test would still be true and
    // stop the new one at once.
    t.cancel = std::make_shared<std::atomic<bool>>(false);
    t.button->setText(QStringLiteral("取消"));
    t.result->setText(QStringLiteral("正在测试……"));
    // The smallest real request: one word to English, or one access token.
    t.watcher->setFuture(QtConcurrent::run([values, s, cancel = t.cancel]() -> reason::Failure {
        switch (s) {
            case Service::Translate: {
                reapi::Config config = reapi::config_from(values);
                // The config holds a bare pointer. The lambda's own shared_ptr keeps the flag
                // alive for the whole request, whatever happens to the dialog's copy.
                config.http.cancel = cancel.get();
                return reapi::request(config, QStringLiteral("测试"), QStringLiteral("en")).failure;
            }
            case Service::Tmt: {
                txapi::Config config = txapi::config_from(values);
                config.http.cancel = cancel.get();
                return txapi::call(config, QStringLiteral("测试"), QStringLiteral("en")).failure;
            }
            case Service::Ocr: {
                ocrapi::Config config = ocrapi::config_from(values);
                config.http.cancel = cancel.get();
                return ocrapi::check(config);
            }
        }
        return {};
    }));
}

// Runs when the watcher reports the end, whether the request succeeded, failed or was cancelled,
// so the button is restored first in every case.
void SettingsDialog::tested(Service s) {
    Test& t = tests_[int(s)];
    t.button->setText(QStringLiteral("测试"));
    t.button->setEnabled(true);
    // Checked before the result: a request may still have completed after the press, and the user
    // should see the cancellation, not its answer.
    if (t.cancel->load()) {
        t.result->setText(QStringLiteral("已取消"));
        return;
    }
    // Edited while the request was out: the answer is for values no longer in the fields.
    if (inputs(s) != t.inputs) {
        t.result->clear();
        return;
    }
    const reason::Failure failure = t.watcher->result();
    if (failure.kind == reason::Failure::Kind::None) {
        t.result->setText(kSuccess);
        return;
    }
    t.result->setText(s == Service::Ocr ? reason::recognition_line(failure, QString())
                                        : reason::rewrite_line(failure, QString()));
}

// A fingerprint of what a test depends on: the "key=text" lines of the service's fields plus the
// certificate file, which counts for all three. test() stores it; tested() and dropStaleResults()
// compare against it.
QStringList SettingsDialog::inputs(Service s) const {
    const QString page = s == Service::Translate ? QStringLiteral("translate/")
                         : s == Service::Tmt     ? QStringLiteral("tmt/")
                                                 : QStringLiteral("ocr/");
    QStringList out;
    for (auto it = fields_.cbegin(); it != fields_.cend(); ++it) {
        if (it.key().startsWith(page) || it.key() == QLatin1String("network/ca_file")) {
            out << it.key() + QLatin1Char('=') + it.value()->text();
        }
    }
    // Sorted so that two lists compare equal whatever order the hash is walked in. The engine
    // index goes in afterwards and so has a fixed place at the end.
    out.sort();
    if (s == Service::Ocr) out << QString::number(engine->currentIndex());
    return out;
}

void SettingsDialog::dropStaleResults() {
    for (const Service s : {Service::Translate, Service::Tmt, Service::Ocr}) {
        const Test& t = tests_[int(s)];
        // A test under way goes on; tested() decides about its answer.
        if (testing(s) || t.result->text().isEmpty()) continue;
        // A cleared result does not come back when the old text is typed in again; the test has to
        // be repeated.
        if (inputs(s) != t.inputs) t.result->clear();
    }
}

// Goes through four stages, and each of the first three can end it with the dialog still open:
// refused values, a file changed since it was read, and a failed write. Only after those does it
// announce the new settings and close.
void SettingsDialog::trySave() {
    QHash<QString, QString> refused;
    const Settings values = read(&refused);
    // Every field is restyled on each attempt, which also removes marks left by an earlier one.
    for (auto it = fields_.cbegin(); it != fields_.cend(); ++it) {
        const QString why = refused.value(it.key());
        it.value()->setStyleSheet(why.isEmpty() ? QString() : QStringLiteral("background:#ffd6d6"));
        it.value()->setToolTip(why);
    }
    if (!refused.isEmpty()) {
        // The page of the first refused field, in the order of the pages.
        for (int i = 0; i < pages->count(); ++i) {
            const auto edits = pages->widget(i)->findChildren<QLineEdit*>();
            if (std::any_of(edits.begin(), edits.end(), [&refused](QLineEdit* edit) {
                    return refused.contains(edit->objectName());
                })) {
                pages->setCurrentIndex(i);
                break;
            }
        }
        QStringList lines = refused.values();
        // Sorted because the hash would list the same problems in varying order.
        lines.sort();
        message->setText(QStringLiteral("未保存，请改正标红的值：\n") + lines.join('\n'));
        return;
    }
    // Another copy's save or a hand edit since the dialog opened is not undone: the fields the
    // user left show it, and the next press saves.
    std::optional<QByteArray> now;
    const Settings fromFile = read_settings(path_, &now);
    // Compares raw bytes, so even a changed comment counts, and so does a file that has appeared
    // or vanished since.
    if (now != onDisk_) {
        fill(now, fromFile);
        message->setText(QStringLiteral("设置文件在打开后被修改，已重新读取；请检查后再保存"));
        return;
    }
    // Only what the user changed. With no file, the values in effect that a start without it
    // would not read count as changed too, so that the file keeps what the dialog showed.
    const QHash<QString, QString> before = now ? shown_ : field_texts(fromFile, now);
    const int engineBefore = now ? shownEngine_ : engine->findData(int(fromFile.ocr.engine));
    const bool structureBefore = now ? shownStructure_ : fromFile.rewrite.keep_structure;
    QList<QPair<QString, QString>> changes;
    for (const auto& [key, text] : settingsfile::texts(values)) {
        // This key and the next have no line edit, so the lookup in fields_ below would yield null
        // for them. A new setting shown by another kind of widget needs a branch of its own here.
        if (key == QLatin1String("ocr/engine")) {
            if (engine->currentIndex() != engineBefore) changes << qMakePair(key, text);
            continue;
        }
        if (key == QLatin1String("rewrite/keep_structure")) {
            if (keepStructure->isChecked() != structureBefore) changes << qMakePair(key, text);
            continue;
        }
        // The comparison uses the text as typed, but what gets written is the form
        // settingsfile::texts() gives the checked value.
        const QString typed = fields_.value(key)->text();
        if (typed == before.value(key)) continue;
        // An empty in_flight follows the rate, in the file too.
        changes << qMakePair(key, in_flight(key) && typed.trimmed().isEmpty() ? QString() : text);
    }
    QString error;
    // With no changes nothing is written and the dialog simply closes. After a failed write the
    // baselines are untouched, so the next press tries the same changes again.
    if (!changes.isEmpty() && !settingsfile::save_keys(path_, changes, &error, &notice_)) {
        message->setText(error);
        return;
    }
    message->clear();
    // Read back from the file, so that listeners get what the next start would read and not the
    // dialog's own idea of it.
    emit saved(read_settings(path_));
    accept();
}
