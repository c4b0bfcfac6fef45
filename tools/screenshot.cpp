// Makes docs/window.png: the real window, offscreen, after a rewrite through a local fake of
// the default translation service. Run by scripts/screenshot.sh.
// Usage: screenshot OUT.png
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <cstdio>

#include "example.h"
#include "fakeserver.h"
#include "testutil.h"

namespace {

const char* const kInput = "机器翻译能帮助我们快速理解外文资料。";
const char* const kEnglish =
    "Machine translation can help us quickly understand foreign materials.";
const char* const kRewritten = "机器翻译可以帮助我们迅速了解国外资料。";

// Answers like the service: English for to=en, the rewritten Chinese for anything else.
void routes(httplib::Server& s) {
    s.Get("/api/trans/vip/translate", [](const httplib::Request& req, httplib::Response& res) {
        const bool en = req.get_param_value("to") == "en";
        const std::string src = req.get_param_value("q");
        const QJsonObject item{{"src", QString::fromStdString(src)},
                               {"dst", QString::fromUtf8(en ? kEnglish : kRewritten)}};
        const QJsonObject answer{{"from", en ? "zh" : "en"},
                                 {"to", en ? "en" : "zh"},
                                 {"trans_result", QJsonArray{item}}};
        res.set_content(QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString(),
                        "application/json");
    });
}

// The rewrite may finish at once or later, as the window runs it: wait for its text.
bool wait_for_result(const Example& window, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (window.text_browser->toPlainText().isEmpty()) {
        if (timer.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: screenshot OUT.png\n");
        return 2;
    }
    drop_offscreen_noise();
    const QString out = QFileInfo(app.arguments()[1]).absoluteFilePath();

    // A working folder of its own, holding the icons, as the program's build folder does.
    QTemporaryDir working;
    for (const char* icon : {"exit.png", "icontool.png", "logo.ico"}) {
        QFile::copy(QStringLiteral(SORVANE_ASSETS_DIR "/") + icon, working.filePath(icon));
    }
    QDir::setCurrent(working.path());

    FakeServer fake(routes);
    Settings settings;
    settings.translate.app_id = QStringLiteral("20150630000000001");
    settings.translate.key = QStringLiteral("12345678");
    settings.translate.host = fake.host();  // no QR address: nothing leaves this machine

    Example window(settings);
    window.resize(720, 480);
    window.textboxedit->setPlainText(QString::fromUtf8(kInput));
    window.textboxedit->moveCursor(QTextCursor::Start);
    window.button->click();
    if (!wait_for_result(window, 20000)) {
        std::fprintf(stderr, "screenshot: the rewrite gave no text\n");
        return 1;
    }
    QCoreApplication::processEvents();
    if (!window.grab().save(out, "PNG")) {
        std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s\n", qPrintable(out));
    return 0;
}
