// The command line as a user meets it: the real program, run as a child process without a
// display, against the fake translation services.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include "docxfixture.h"
#include "history.h"
#include "limitedtranslator.h"
#include "reapi.h"
#include "reason.h"
#include "settings.h"
#include "similarity.h"
#include "testpki.h"
#include "testutil.h"

namespace {

// What one run of the program left behind. The code starts at -1, a value no expected exit code
// uses, so a child that could not be started or that crashed fails the comparison of the code
// rather than passing for exit 0.
struct Ran {
    int code = -1;
    QByteArray out, err;
};

// Three lines, each its own request at a limit of 12 characters.
const QString kSource = QStringLiteral(
    "第一行写的是实验的方法。\n第二行写的是实验的结果。\n"
    "第三行写的是结论和展望。");

// A folder with the settings file, the history's data folder and the files of one test.
class Place {
public:
    // The data folder is there before the program starts, so it belongs to each listing of this
    // folder; the interrupt test names it among the files it expects to find afterwards.
    Place() { QDir(dir_.path()).mkpath(QStringLiteral("data")); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString settings() const { return path(QStringLiteral("sorvane.ini")); }

    // The settings of both back-ends, pointed at the fakes (a host may be empty: none).
    void write_settings(const QString& translate_host, const QString& tmt_host,
                        bool credentials = true, const QString& extra = QString()) const {
        // Each piece has its placeholders filled before it is joined to the next, so the %1 here
        // and the %1 in the [tmt] piece cannot take each other's value. The lines of kSource are
        // exactly 12 characters long, so max_chars = 12 lets one line through but not two
        // together; in_flight = 1 keeps the requests in a strict sequence, which the interrupt
        // test relies on.
        QString ini = QStringLiteral(
                          "[translate]\nhost = %1\nmax_chars = 12\nrate = 100\n"
                          "in_flight = 1\n")
                          .arg(translate_host);
        // These keys must be added before the [tmt] header, since an ini key belongs to the
        // section last opened. Left out, they make the settings of a user who has not yet entered
        // credentials.
        if (credentials) ini += QStringLiteral("app_id = 20150630000000011\nkey = signing_key\n");
        // The test certificate authority goes into ca_file, so that the program can verify the
        // HTTPS fake. Text passed as extra lands after second_pass and so inside [rewrite], unless
        // it opens a section of its own.
        ini += QStringLiteral(
                   "[tmt]\nhost = %1\nsecret_id = AKIDcliTest\nsecret_key = cliKey\n"
                   "max_chars = 12\nrate = 100\n[network]\nca_file = %2\n"
                   "[rewrite]\nsecond_pass = false\n")
                   .arg(tmt_host, test_pki().ca);
        // A QVERIFY in a helper leaves the helper alone: if the write fails, the test is marked as
        // failed but the caller still runs on with no settings file.
        QVERIFY(write_file(settings(), (ini + extra).toUtf8()));
    }

    // The child's environment: these settings and history, and no display of any kind.
    QProcessEnvironment environment() const {
        // Starts from the tester's own environment, because the child still needs things such as
        // the library path, and then takes out whatever could give it a display. A test that wants
        // the window must put QT_QPA_PLATFORM back itself.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QString::fromLatin1(name));
        }
        env.insert(QStringLiteral("SORVANE_CONFIG"), settings());
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        return env;
    }

    // Lies under the XDG_DATA_HOME that environment() sets, so a test that opens this file reads
    // what the child stored and never the user's own history.
    QString history() const { return path(QStringLiteral("data/Sorvane/history.sqlite")); }

    // The working folder is the Place itself, so rows can pass bare names such as chapter.docx or
    // nosuch/out.txt and expect the same bare names back in the messages.
    void start(QProcess& process, const QStringList& args, const QProcessEnvironment& env) const {
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir_.path());
        process.start(QStringLiteral(SORVANE_BINARY), args);
    }

    // Runs the program to its end and collects both streams apart. It blocks for at most a minute,
    // which turns a hanging program into a failing test instead of a stuck one.
    Ran run(const QStringList& args, const QByteArray& input = QByteArray()) const {
        QProcess process;
        start(process, args, environment());
        Ran ran;
        if (!process.waitForStarted()) return ran;
        process.write(input);
        // Closing the channel is what gives the child its end of input. Without it, a run that
        // reads "-" would wait for more text until the time limit.
        process.closeWriteChannel();
        if (!process.waitForFinished(60000)) process.kill();
        ran.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        ran.out = process.readAllStandardOutput();
        ran.err = process.readAllStandardError();
        return ran;
    }

private:
    // The folder and all in it go away with the Place. Tests that hold a QProcess declare it after
    // the Place, so the child is gone before its folder is.
    QTemporaryDir dir_;
};

// The program's own names in place of the placeholders IN, OUT and ORIGINAL.
QStringList placed(QStringList args, const Place& place) {
    // Only a whole argument equal to a placeholder is replaced, by its lower-case name plus .txt:
    // ORIGINAL becomes original.txt in the Place's folder, while "in.txt" stays relative. The list
    // is a copy, so the caller can still look for options such as -o in its own.
    for (QString& arg : args) {
        for (const char* name : {"IN", "OUT", "ORIGINAL"}) {
            if (arg == QLatin1String(name)) arg = place.path(arg.toLower() + ".txt");
        }
    }
    return args;
}

// Empty parts are dropped, so the final line end adds no item, but neither does a blank line: a
// size taken from this list counts the lines that hold text.
QStringList lines_of(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Code points of text, [start, end).
QString points(const QString& text, int start, int end) {
    // QString indexes UTF-16 units, so a character outside the BMP would shift everything after it
    // by one. In UCS-4 it is a single item: "𠀀前" has size 3 as a QString and 2 here. The range is
    // not checked; it must lie within the text.
    const QVector<uint> all = text.toUcs4();
    return QString::fromUcs4(all.constData() + start, end - start);
}

}  // namespace

// Every test makes its own Place, so settings, cache and history never pass from one row to
// another, and the order of the tests does not matter.
class TestCli : public QObject {
    Q_OBJECT

private slots:
    void helpAndVersion() {
        // No settings are written here: --help and --version have to work before the user has any
        // settings file.
        Place place;
        const Ran help = place.run({QStringLiteral("--help")});
        QCOMPARE(help.code, 0);
        QVERIFY(help.out.startsWith("用法："));
        QVERIFY(help.out.contains("--against ORIGINAL"));
        QVERIFY(help.err.isEmpty());
        const Ran version = place.run({QStringLiteral("--version")});
        QCOMPARE(version.code, 0);
        // The macro is a string literal, joined to its neighbours at compile time, so this also
        // pins that nothing else, such as a Qt version, is printed.
        QCOMPARE(version.out, QByteArray("sorvane " SORVANE_VERSION "\n"));
    }

    // The -platform row leaves the variable unset, so the window can come up only if the program
    // hands its arguments on to Qt instead of reading them as a command.
    void window_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("platformInEnvironment");
        QTest::newRow("no arguments") << QStringList() << true;
        QTest::newRow("Qt's own -platform") << QStringList{"-platform", "offscreen"} << false;
        QTest::newRow("a word that is no command") << QStringList{"chapter.txt"} << true;
    }

    // Anything but a command word is the window, as before: it keeps running, and prints
    // no usage.
    void window() {
        QFETCH(QStringList, args);
        QFETCH(bool, platformInEnvironment);
        Place place;
        place.write_settings(QString(), QString());
        QProcessEnvironment env = place.environment();
        // environment() has removed this variable and there is no display, so without it the child
        // could not open its window and would end early.
        if (platformInEnvironment) env.insert(QStringLiteral("QT_QPA_PLATFORM"), "offscreen");
        QProcess process;
        place.start(process, args, env);
        QVERIFY(process.waitForStarted());
        // Success here is the time-out: a program still running after 1.5 seconds has opened its
        // window and entered its event loop. Every row therefore costs that long.
        QVERIFY(!process.waitForFinished(1500));
        QVERIFY(!process.readAllStandardError().contains("用法"));
        // The window does not end by itself. Waiting after the kill lets the child be collected
        // before the QProcess and the temporary folder are destroyed.
        process.kill();
        process.waitForFinished();
    }

    // IN and OUT are filled in by placed() at run time, since the folder does not exist yet when
    // the rows are made. The "-" row gets the same text through standard input.
    void rewrite_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("fromStdin");
        QTest::addColumn<bool>("advanced");
        QTest::newRow("file to standard output") << QStringList{"rewrite", "IN"} << false << false;
        QTest::newRow("standard input") << QStringList{"rewrite", "-"} << true << false;
        QTest::newRow("file to -o") << QStringList{"rewrite", "IN", "-o", "OUT"} << false << false;
        QTest::newRow("quiet") << QStringList{"rewrite", "--quiet", "IN", "-o", "OUT"} << false
                               << false;
        QTest::newRow("advanced, over HTTPS")
            << QStringList{"rewrite", "--advanced", "IN"} << false << true;
    }

    // The rewritten text and nothing else on standard output (or in OUT), the progress and
    // the figure on standard error unless quiet, one history entry; no display needed.
    void rewrite() {
        QFETCH(QStringList, args);
        QFETCH(bool, fromStdin);
        QFETCH(bool, advanced);
        // Both fakes run in every row and both hosts are in the settings, so a request that went
        // to the wrong back-end is seen at the other fake instead of vanishing in a connection
        // error.
        LimitedTranslator plain(LimitedTranslator::Kind::Reapi, 12, 100);
        LimitedTranslator tls(LimitedTranslator::Kind::Txapi, 12, 100);
        Place place;
        place.write_settings(plain.reapi_config().host, tls.txapi_config().host);
        QVERIFY(write_file(place.path("in.txt"), kSource.toUtf8()));
        const Ran ran = place.run(placed(args, place), fromStdin ? kSource.toUtf8() : QByteArray());
        QCOMPARE(ran.code, 0);
        const bool toFile = args.contains("-o");
        const QByteArray result = toFile ? read_all(place.path("out.txt")) : ran.out;
        if (toFile) QVERIFY(ran.out.isEmpty());
        QVERIFY(result != kSource.toUtf8());  // it went through the fake
        // The fake puts marks around what it translates. The text must differ from the source with
        // them and equal it without them, which shows that each line was sent and came back in its
        // place.
        QCOMPARE(LimitedTranslator::unmarked(QString::fromUtf8(result)), kSource);
        // Three lines, one request each, out to the other language and back, make 3 × 2 = 6
        // requests. Fewer would mean that lines were joined past the limit or that one direction
        // was skipped.
        QVERIFY((advanced ? tls : plain).seen().size() >= 6);  // more than one request each way
        QCOMPARE(int((advanced ? plain : tls).seen().size()), 0);

        const QStringList err = lines_of(ran.err);
        if (args.contains("--quiet")) {
            QVERIFY2(err.isEmpty(), ran.err.constData());
        } else {
            // Not a terminal: a line at each tenth, then the status bar's figure.
            QVERIFY2(err.size() >= 3, ran.err.constData());
            QVERIFY(err.first().contains(QStringLiteral("次请求")));
            // The program's default, as no --min-run is given; the figure is worked out again here
            // with the same functions, so a change of the default has to be made here too.
            const int minRun = 13;
            QCOMPARE(err.last(),
                     similarity::figure(
                         similarity::compare(kSource, QString::fromUtf8(result), minRun), minRun));
        }
        // entries() lists hidden files as well, so a temporary file with "out" in its name that
        // was left beside the result would raise the count above one.
        QCOMPARE(entries(place.path(".")).filter("out").size(), toFile ? 1 : 0);
        // The store is opened after the child has ended, so what is read is what it really wrote
        // to disk.
        history::Store store(place.history(), 1000);
        const std::vector<history::Row> rows = store.rows();
        QCOMPARE(int(rows.size()), 1);
        QCOMPARE(rows[0].backend, advanced ? QString("tmt") : QString("translate"));
    }

    // Exit code 2 stands for a command line that cannot be carried out as typed, 1 for a
    // well-formed one that fails on its files. The test reads the code to know where on standard
    // error to look for the line.
    void rewrite_docx_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("line");  // the last line on standard error
        QTest::newRow("into a new .docx")
            << QStringList{"rewrite", "chapter.docx", "-o", "chapter.改写.docx"} << 0
            << "已保存 chapter.改写.docx：8 段有修订";
        QTest::newRow("without -o: a usage error")
            << QStringList{"rewrite", "chapter.docx"} << 2
            << "改写 .docx 需要用 -o 指定新文件，例如 -o chapter.改写.docx";
        QTest::newRow("over itself") << QStringList{"rewrite", "chapter.docx", "-o", "chapter.docx"}
                                     << 1 << "不会覆盖要改写的文件 chapter.docx，请另选 -o";
        QTest::newRow("encrypted") << QStringList{"rewrite", "locked.docx", "-o", "out.docx"} << 1
                                   << "文档已加密：locked.docx 需先在 Word 中取消密码再打开";
        QTest::newRow("a folder that is not there")
            << QStringList{"rewrite", "chapter.docx", "-o", "nosuch/out.docx"} << 1
            << "无法写入 nosuch/out.docx：文件夹不存在或不可写";
    }

    // sorvane rewrite chapter.docx -o chapter.改写.docx: the body goes, the kept paragraphs do
    // not, and the new file holds the changes tracked; a failure sends nothing and writes
    // nothing.
    void rewrite_docx() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, line);
        LimitedTranslator plain(LimitedTranslator::Kind::Reapi, 12, 100);
        Place place;
        place.write_settings(plain.reapi_config().host, QString());
        QVector<docxfixture::Part> parts = docxfixture::other_parts();
        parts << docxfixture::Part{"word/document.xml",
                                   docxfixture::document_xml(docxfixture::chapter_body())};
        QVERIFY(docxfixture::write_zip(place.path("chapter.docx"), parts));
        // Eight opening bytes and 512 zeros, with no ZIP and no document behind them, are enough
        // for the message about encryption: the program has to tell this case apart before it
        // tries to unpack anything.
        QVERIFY(write_file(place.path("locked.docx"),
                           QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(512, 0)));
        // Both are taken before the run. The bytes prove in each row that the original is
        // untouched, above all where -o names the original itself; the listing proves that a
        // failed run adds no file.
        const QByteArray before = read_all(place.path("chapter.docx"));
        const QStringList files = entries(place.path("."));
        const Ran ran = place.run(args);
        QCOMPARE(ran.code, code);
        // Holds for success too: the result is a binary file, so it goes to the -o path and
        // standard output stays empty.
        QVERIFY(ran.out.isEmpty());
        // A usage error's line comes before the usage.
        QCOMPARE(code == 2 ? lines_of(ran.err).value(0)
                           : lines_of(ran.err).value(lines_of(ran.err).size() - 1),
                 line);
        QCOMPARE(read_all(place.path("chapter.docx")), before);
        // The checks must fail early enough that no request is paid for. The listing covers the
        // top folder only, so it says nothing about what lies inside the data folder.
        if (code != 0) {
            QCOMPARE(int(plain.seen().size()), 0);
            QCOMPARE(entries(place.path(".")), files);
            return;
        }
        // One request may carry several paragraphs, so its text is split and each line is compared
        // by itself. The heading and the table cell are kept paragraphs and must not be sent, even
        // as part of a larger request.
        for (const auto& seen : plain.seen()) {
            for (const QString& l : seen.text.split('\n')) {
                QVERIFY2(l != "第一章 绪论" && l != "城市" && !l.contains(QChar(0x27E6)),
                         qPrintable(l));
            }
        }
        const QByteArray part =
            docxfixture::entry(place.path("chapter.改写.docx"), "word/document.xml");
        QVERIFY(part.contains("<w:ins w:id=") && part.contains("w:author=\"Sorvane\""));
        // The heading must still stand as one unbroken run of text. A kept paragraph that had been
        // rewritten to the same words could come out in pieces.
        QVERIFY(part.contains("<w:t>第一章 绪论</w:t>"));
        QVERIFY(lines_of(ran.err).filter("文档：chapter.docx · 8 段改写 · 6 段保留").size() == 1);
        QVERIFY(!ran.err.contains("行标题、图表题与表格"));  // counted once, by kind
        history::Store store(place.history(), 1000);
        QVERIFY(store.rows().front().head.startsWith("文档：chapter.docx"));
    }

    // On a terminal the progress is one line redrawn in place, then the figure on a line of
    // its own; standard output still carries only the text.
    void rewrite_onATerminal_redrawsOneLine() {
        LimitedTranslator plain(LimitedTranslator::Kind::Reapi, 12, 100);
        Place place;
        place.write_settings(plain.reapi_config().host, QString());
        QVERIFY(write_file(place.path("in.txt"), kSource.toUtf8()));
        // The test holds the master side of a pseudo-terminal and gives the child the other side
        // as standard error, so the program finds a real terminal there. O_NOCTTY keeps it from
        // becoming the test's own controlling terminal.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        // Both calls have to succeed before the other side can be opened by its name, which is
        // what setStandardErrorFile leads to below.
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        QProcess process;
        process.setStandardErrorFile(QString::fromLocal8Bit(::ptsname(master)));
        place.start(process, {"rewrite", place.path("in.txt")}, place.environment());
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(LimitedTranslator::unmarked(QString::fromUtf8(process.readAllStandardOutput())),
                 kSource);
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        QByteArray err;
        char buffer[4096];
        // What the child wrote waits in the terminal's buffer. The descriptor no longer blocks, so
        // the loop ends with 0 or an error once the buffer is empty, instead of waiting for a
        // writer that is gone.
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) err.append(buffer, n);
        ::close(master);
        // Has to come before the count of '\r' below: after it, a carriage return that is left is
        // a redraw of the bar and not half of a line end.
        err.replace("\r\n", "\n");  // the terminal's own line ends
        const QList<QByteArray> lines = err.split('\n');
        QCOMPARE(lines.size(), 3);  // the bar, the figure, nothing after the last line end
        QVERIFY2(lines[0].count('\r') >= 2, lines[0].constData());
        // The last drawing: every request done.
        const QString last = QString::fromUtf8(lines[0].mid(lines[0].lastIndexOf('\r') + 1));
        // The back-reference asks for the same number on both sides: "6 / 6 次请求" matches, "5 / 6
        // 次请求" does not.
        QVERIFY2(QRegularExpression(QStringLiteral("(\\d+) / \\1 次请求")).match(last).hasMatch(),
                 qPrintable(last));
        QVERIFY(lines[1].startsWith("与原文连续相同"));
    }

    // An empty line column means that the wording is left open and only the code, the number of
    // lines and the silence of the service are checked. Expected reasons are built with the
    // program's own reason functions where the window shows the same words.
    void failures_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("in");  // in.txt, or standard input for "-"
        QTest::addColumn<bool>("credentials");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("line");  // the first line on standard error
        const QByteArray text = kSource.toUtf8();
        QTest::newRow("missing file") << QStringList{"rewrite", "nosuch.txt"} << text << true << 1
                                      << QStringLiteral("无法读取 nosuch.txt：文件不存在");
        // The offset counts bytes of the file, byte order mark included: 3 for the mark and 3 for
        // 好 put the first bad byte at 6. The bytes C0 AF are an overlong form, which strict UTF-8
        // refuses.
        QTest::newRow("invalid UTF-8 names the byte offset")
            << QStringList{"rewrite", "in.txt"} << QByteArray("\xef\xbb\xbf好\xc0\xaf") << true << 1
            << QStringLiteral("无法读取 in.txt：不是 UTF-8 文本（字节偏移 6 处）");
        // Two ASCII bytes precede the fault, hence offset 2. ED A0 80 would encode a surrogate,
        // which UTF-8 does not allow although the bytes have the right shape.
        QTest::newRow("invalid UTF-8 on standard input")
            << QStringList{"check", "-", "--against", "ORIGINAL"} << QByteArray("ab\xed\xa0\x80")
            << true << 1 << QStringLiteral("无法读取 标准输入：不是 UTF-8 文本（字节偏移 2 处）");
        QTest::newRow("missing original")
            << QStringList{"check", "in.txt", "--against", "nosuch.txt"} << text << true << 1
            << QStringLiteral("无法读取 nosuch.txt：文件不存在");
        // Its reported size is no help here, so the reader has to count what it gets and stop at
        // the limit; trusting the size or reading to the end would never finish.
        QTest::newRow("a device that never ends")
            << QStringList{"check", "/dev/zero", "--against", "in.txt"} << text << true << 1
            << QStringLiteral("无法读取 /dev/zero：文件超过 256 MiB");
        QTest::newRow("-o where nothing can be written, before any request")
            << QStringList{"rewrite", "in.txt", "-o", "nosuch/out.txt"} << text << true << 1 << "";
        QTest::newRow("no credentials: the status bar's words")
            << QStringList{"rewrite", "in.txt"} << text << false << 1
            << reason::rewrite_line({}, QStringLiteral("[translate] app_id 和 key"));
        // REFUSE is not an argument of the program. The test takes it out and makes the fake
        // answer with error 54004 instead.
        QTest::newRow("refused by the service: the status bar's words")
            << QStringList{"rewrite", "REFUSE", "in.txt"} << text << true << 1
            << reason::rewrite_line(reason::refused("54004"), QString());
        const QString usage = QStringLiteral("用法：");
        QTest::newRow("check without --against")
            << QStringList{"check", "in.txt"} << text << true << 2
            << QStringLiteral("check 需要 --against ORIGINAL 或 --source PATH");
        QTest::newRow("rewrite without a file")
            << QStringList{"rewrite"} << text << true << 2
            << QStringLiteral("rewrite 需要一个文件（- 为标准输入）");
        QTest::newRow("two files") << QStringList{"rewrite", "in.txt", "in.txt"} << text << true
                                   << 2 << QStringLiteral("rewrite 只接受一个文件");
        QTest::newRow("unknown option") << QStringList{"rewrite", "--bogus", "in.txt"} << text
                                        << true << 2 << QStringLiteral("rewrite 没有选项 --bogus");
        QTest::newRow("a check option on rewrite")
            << QStringList{"rewrite", "--json", "in.txt"} << text << true << 2
            << QStringLiteral("rewrite 没有选项 --json");
        QTest::newRow("option without its value") << QStringList{"rewrite", "in.txt", "-o"} << text
                                                  << true << 2 << QStringLiteral("-o 需要一个值");
        QTest::newRow("min-run zero")
            << QStringList{"check", "--min-run", "0", "in.txt", "--against", "in.txt"} << text
            << true << 2 << QStringLiteral("--min-run 须是正整数：0");
        QTest::newRow("a pivot no service takes")
            << QStringList{"rewrite", "--pivots", "en,xx", "in.txt"} << text << true << 2 << "";
    }

    // One line on standard error (a usage error adds the usage), nothing on standard output,
    // nothing sent where nothing may be, and the exit code.
    void failures() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, in);
        QFETCH(bool, credentials);
        QFETCH(int, code);
        QFETCH(QString, line);
        LimitedTranslator plain(LimitedTranslator::Kind::Reapi, 12, 100);
        // The marker must be gone before the arguments are placed, or the program would see two
        // files and report a usage error.
        const bool refuse = args.removeAll("REFUSE") > 0;
        if (refuse) {
            plain.set_override([](int, const QString&) {
                return std::string(R"({"error_code":"54004","error_msg":"No money"})");
            });
        }
        Place place;
        place.write_settings(plain.reapi_config().host, QString(), credentials);
        // Every row gets its bytes both as in.txt and as standard input, so the row's arguments
        // alone decide which of the two is read.
        QVERIFY(write_file(place.path("in.txt"), in));
        QVERIFY(write_file(place.path("original.txt"), kSource.toUtf8()));
        const Ran ran = place.run(placed(args, place), in);
        QCOMPARE(ran.code, code);
        QVERIFY(ran.out.isEmpty());
        const QStringList err = lines_of(ran.err);
        QVERIFY(!err.isEmpty());
        // A failed rewrite may tell its progress and a diagnostic line before the reason.
        if (!line.isEmpty()) QCOMPARE(code == 2 ? err.first() : err.last(), line);
        if (code == 2) {
            QCOMPARE(err.value(1), QStringLiteral("用法："));
        } else if (!refuse) {
            // A refused rewrite has already begun and may have told its progress, so its number of
            // lines is left open; each other failure with code 1 must say exactly one thing.
            QCOMPARE(err.size(), 1);
        }
        if (!refuse) QCOMPARE(int(plain.seen().size()), 0);
    }

    // Ctrl+C (or SIGTERM) in the middle: exit 130, no output file (nor a temporary one), and the
    // answers received before it are in the cache, so that the next run does not pay for them
    // again.
    void interrupt_writesNothingAndKeepsTheAnswers_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }

    void interrupt_writesNothingAndKeepsTheAnswers() {
        QFETCH(int, signal);
        LimitedTranslator plain(LimitedTranslator::Kind::Reapi, 12, 100);
        // The first two answers come after 50 ms, those from the third on after 3 seconds. This
        // leaves a wide gap in which the signal surely meets a request that is under way.
        plain.set_delay([](int index) { return std::chrono::milliseconds(index < 2 ? 50 : 3000); });
        Place place;
        place.write_settings(plain.reapi_config().host, QString());
        QVERIFY(write_file(place.path("in.txt"), kSource.toUtf8()));
        QProcess process;
        place.start(process, {"rewrite", place.path("in.txt"), "-o", place.path("out.txt")},
                    place.environment());
        QVERIFY(process.waitForStarted());
        // The third request is under way: the first two have been answered.
        QTRY_VERIFY_WITH_TIMEOUT(plain.seen().size() >= 3, 30000);
        QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
        QVERIFY(process.waitForFinished(10000));
        // The program must handle the signal and exit by itself; a death by the signal would be
        // reported as a crash. The code is 130 for both signals, that is 128 + 2, and not 143 for
        // SIGTERM.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 130);
        QVERIFY(process.readAllStandardOutput().isEmpty());
        QCOMPARE(lines_of(process.readAllStandardError()).last(), QStringLiteral("已取消"));
        // The listing is sorted and shows hidden files, so neither out.txt nor a temporary file
        // can slip through. The extra parentheses are needed because the preprocessor would split
        // the braces at their commas.
        QCOMPARE(entries(place.path(".")), (QStringList{"data", "in.txt", "sorvane.ini"}));

        const Settings settings = read_settings(place.settings());
        // Cached answers are filed under a scope derived from the settings. It is computed here
        // from the same file the child read, or the lookups below would miss answers that are
        // there.
        const QString scope = reapi::cache_scope(reapi::config_from(settings));
        history::Store store(place.history(), 1000);
        const QStringList lines = kSource.split('\n');
        QCOMPARE(store.cached("translate", scope, "en", lines[0]),
                 std::optional<QString>("«" + lines[0] + "»"));
        QCOMPARE(store.cached("translate", scope, "en", lines[1]),
                 std::optional<QString>("«" + lines[1] + "»"));
        // The third request was cut off before its answer, so nothing may be stored for it: an
        // empty or partial entry would later be taken for a translation.
        QCOMPARE(store.cached("translate", scope, "en", lines[2]), std::nullopt);
        QVERIFY(store.rows().empty());  // no finished rewrite
    }

    // The two spellings of the option, with a space and with "=", are both covered. The lengths
    // lie on either side of the planted 8-character run, and 20 is exactly the length of the long
    // one, which must still count.
    void check_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("minRun");
        QTest::newRow("default min_run") << QStringList() << 13;
        QTest::newRow("--min-run 5") << QStringList{"--min-run", "5"} << 5;
        QTest::newRow("--min-run=20") << QStringList{"--min-run=20"} << 20;
    }

    // The first line is the status bar's figure of FILE against ORIGINAL; then one line a
    // run. --json gives the same figures as one object, its offsets in code points: the
    // characters outside the BMP before the runs count one each.
    void check() {
        QFETCH(QStringList, options);
        QFETCH(int, minRun);
        const QString run = QStringLiteral("甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉");  // 20
        const QString file = QStringLiteral("𠀀𠀁开头不同，") + run +
                             QStringLiteral(
                                 "。\n\n"
                                 "第三行𠀂") +
                             run.left(8) + QStringLiteral("完全不同\n");
        const QString original = QStringLiteral("𠀃原文：") + run;
        Place place;
        place.write_settings(QString(), QString());
        // The file gets a byte order mark that the expected comparison, made from the same text,
        // does not have. If the program counted the mark, each offset would be off by one.
        QVERIFY(write_file(place.path("in.txt"), "\xef\xbb\xbf" + file.toUtf8()));
        QVERIFY(write_file(place.path("original.txt"), original.toUtf8()));
        const QStringList args = QStringList{"check", "IN", "--against", "ORIGINAL"} + options;
        const similarity::Comparison c = similarity::compare(original, file, minRun);

        const Ran text = place.run(placed(args, place));
        QCOMPARE(text.code, 0);
        const QStringList lines = lines_of(text.out);
        QCOMPARE(lines.value(0), similarity::figure(c, minRun));
        QCOMPARE(lines.size(), 1 + int(c.runs.size()));

        const Ran json = place.run(placed(args + QStringList{"--json"}, place));
        QCOMPARE(json.code, 0);
        QVERIFY(json.err.isEmpty());
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(json.out, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o["characters"].toInt(), c.counted);
        QCOMPARE(o["copied"].toInt(), c.copied);
        // The share is rounded to four decimals before it is printed, so the expected value goes
        // through the same rounding; the bare quotient would not compare equal.
        QCOMPARE(o["share"].toDouble(), std::round(10000.0 * c.copied / c.counted) / 10000.0);
        const QJsonArray runs = o["runs"].toArray();
        QCOMPARE(runs.size(), int(c.runs.size()));
        for (const QJsonValue& value : runs) {
            const QJsonObject r = value.toObject();
            const QString copied = points(file, r["start"].toInt(), r["end"].toInt());
            QCOMPARE(r["length"].toInt(), r["end"].toInt() - r["start"].toInt());
            QVERIFY2(run.contains(copied), qPrintable(copied));
            QCOMPARE(r["source"].toString(), place.path("original.txt"));
            // The size is in UTF-16 units while the offsets are in code points. The two agree here
            // because the characters of run all lie in the BMP.
            QCOMPARE(points(original, r["source_start"].toInt(),
                            r["source_start"].toInt() + copied.size()),
                     copied);
        }
        // Only the row with 5 gets here. The second run is 8 characters long, so at 13 or 20 it
        // does not count and just the long one remains.
        if (minRun <= 8) {
            QCOMPARE(runs.size(), 2);
            QCOMPARE(runs[0].toObject()["start"].toInt(), 7);  // not 9 UTF-16 units
            QCOMPARE(runs[0].toObject()["source_start"].toInt(), 4);
            QCOMPARE(runs[1].toObject()["line"].toInt(), 3);
        }
        const QJsonArray perLine = o["lines"].toArray();
        QCOMPARE(perLine.size(), 3);  // the final line break ends the third
        int sum = 0;
        for (int i = 0; i < perLine.size(); ++i) {
            QCOMPARE(perLine[i].toObject()["line"].toInt(), i + 1);
            sum += perLine[i].toObject()["copied"].toInt();
        }
        // The lines must share out the copied characters without loss or double counting, so their
        // sum is the total.
        QCOMPARE(sum, c.copied);
        QCOMPARE(perLine[1].toObject()["characters"].toInt(), 0);
    }

    // Against sources (files and a folder): the figure of the sources, one line for each
    // source that cannot be read, and still exit 0; --json gives each source's figures and
    // each run its source's path and page.
    void check_againstSources() {
        // Both texts have 14 characters, one above the default minimum of 13, so each is found
        // whole while a loss of two characters would hide it.
        const QString x = QStringLiteral("甲乙丙丁戊己庚辛壬癸子丑寅卯");  // 14
        const QString y = QStringLiteral("一二三四五六七八九十百千万亿");  // 14
        Place place;
        place.write_settings(QString(), QString());
        QVERIFY(QDir(place.path(".")).mkpath("papers"));
        QVERIFY(write_file(place.path("in.txt"),
                           ("𠀀前言" + x + "。\n自己写的。\n" + y + "。\n").toUtf8()));
        QVERIFY(write_file(place.path("a.txt"), ("另有" + x).toUtf8()));
        QVERIFY(write_file(place.path("papers/b.md"), y.toUtf8()));
        // The byte FF never occurs in UTF-8, so this file cannot be read. It lies in a folder next
        // to a good one, which shows that one bad file does not drop the rest of its folder.
        QVERIFY(write_file(place.path("papers/bad.txt"), "ab\xff"));
        const QStringList args{
            "check",    place.path("in.txt"), "--source", place.path("a.txt"),
            "--source", place.path("papers"), "--source", place.path("nosuch.pdf")};

        const Ran text = place.run(args);
        QCOMPARE(text.code, 0);
        const QStringList err = lines_of(text.err);
        QCOMPARE(err.size(), 2);  // papers/bad.txt and nosuch.pdf
        QVERIFY(err.filter("bad.txt").size() == 1 && err.filter("nosuch.pdf").size() == 1);
        const QStringList out = lines_of(text.out);
        // 28 is 14 from each source, and 28 / 35 = 80.0%.
        QCOMPARE(out.value(0), QStringLiteral("与来源连续相同（≥13 字）：28 字，占 80.0%"));
        QVERIFY(out.value(1).startsWith("来源 " + place.path("a.txt") + "：14 字"));
        QCOMPARE(out.size(), 1 + 2 + 2);  // the figure, two sources, two runs

        const Ran json = place.run(args + QStringList{"--json"});
        QCOMPARE(json.code, 0);
        const QJsonObject o = QJsonDocument::fromJson(json.out).object();
        // Punctuation and line ends do not count: 3 + 14 on the first line, 4 on the second and 14
        // on the third make 35. Each source's share is then 14 / 35 = 0.4.
        QCOMPARE(o["characters"].toInt(), 35);
        QCOMPARE(o["copied"].toInt(), 28);
        const QJsonArray sources = o["sources"].toArray();
        QCOMPARE(sources.size(), 2);
        for (const QJsonValue& v : sources) {
            const QJsonObject s = v.toObject();
            QCOMPARE(s["copied"].toInt(), 14);
            QCOMPARE(s["share"].toDouble(), 0.4);
            QCOMPARE(s["pages"].toInt(), 0);
        }
        const QJsonArray runs = o["runs"].toArray();
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].toObject()["source"].toString(), place.path("a.txt"));
        QCOMPARE(runs[0].toObject()["start"].toInt(), 3);  // code points: 𠀀 is one
        QCOMPARE(runs[0].toObject()["source_start"].toInt(), 2);
        QCOMPARE(runs[0].toObject()["page"].toInt(), 0);
        QCOMPARE(runs[1].toObject()["source"].toString(), place.path("papers/b.md"));
        QCOMPARE(runs[1].toObject()["line"].toInt(), 3);
        QCOMPARE(o["lines"].toArray().size(), 3);

        // A source is named as it was given: relative, and under the folder as typed.
        const Ran relative =
            place.run({"check", "in.txt", "--source", "a.txt", "--source", "papers", "--json"});
        const QJsonArray named = QJsonDocument::fromJson(relative.out).object()["runs"].toArray();
        QCOMPARE(named.size(), 2);
        QCOMPARE(named[0].toObject()["source"].toString(), QStringLiteral("a.txt"));
        QCOMPARE(named[1].toObject()["source"].toString(), QStringLiteral("papers/b.md"));

        // With --against too, the figure stays the original's and the sources come beside it.
        QVERIFY(write_file(place.path("original.txt"), x.toUtf8()));
        const Ran both =
            place.run(args + QStringList{"--json", "--against", place.path("original.txt")});
        const QJsonObject b = QJsonDocument::fromJson(both.out).object();
        // The original holds only the first text, so the total drops to 14. The runs are three:
        // one against the original and one against each of the two sources.
        QCOMPARE(b["copied"].toInt(), 14);
        QCOMPARE(b["runs"].toArray().size(), 3);
        QCOMPARE(b["sources"].toArray().size(), 2);
    }

    // A hostile source: one line on standard error naming it, exit 0, and no hang (the FIFO
    // has no writer).
    void check_hostileSource_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        QByteArray noise(4096, Qt::Uninitialized);
        quint32 seed = 7;
        // A generator with a fixed seed gives the same bytes in every run, so a failure can be
        // repeated. The unsigned product wraps, and the top byte is taken as the best mixed one.
        for (char& c : noise) c = char((seed = seed * 1664525u + 1013904223u) >> 24);
        const QByteArray pdf =
            "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
            "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"
            "xref\n0 3\n0000000000 65535 f \n00000000";  // cut in the table
        QTest::newRow("random bytes") << "random.pdf" << noise << QStringLiteral("损坏");
        QTest::newRow("cut in the cross-reference table")
            << "cut.pdf" << pdf << QStringLiteral("损坏");
        QTest::newRow("empty file") << "empty.pdf" << QByteArray() << QStringLiteral("损坏");
        // The three rows that are not ordinary files leave their bytes empty; the test goes by the
        // name to make a folder or a FIFO instead.
        QTest::newRow("a folder named .pdf")
            << "dir.pdf" << QByteArray() << QStringLiteral("普通文件");
        QTest::newRow("a FIFO named .pdf")
            << "fifo.pdf" << QByteArray() << QStringLiteral("普通文件");
        QTest::newRow("a folder with no source")
            << "papers" << QByteArray() << QStringLiteral("文件夹中没有");
    }

    void check_hostileSource() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        Place place;
        place.write_settings(QString(), QString());
        const QString source = place.path(name);
        if (name == "dir.pdf" || name == "papers") {
            QVERIFY(QDir().mkpath(source));
        } else if (name == "fifo.pdf") {
            // A plain open for reading would block on this FIFO until a writer came, so the
            // program has to look at the kind of file first. If it did not, run() would give up
            // after its minute.
            QVERIFY(::mkfifo(QFile::encodeName(source), 0600) == 0);
        } else {
            QVERIFY(write_file(source, bytes));
        }
        QVERIFY(write_file(place.path("in.txt"), QByteArray("一二三四五六七八九十百千万亿")));
        const Ran ran = place.run({"check", place.path("in.txt"), "--source", source, "--json"});
        QCOMPARE(ran.code, 0);
        const QStringList err = lines_of(ran.err);
        QCOMPARE(err.size(), 1);
        QVERIFY2(err[0].startsWith(source + "：") && err[0].contains(why), qPrintable(err[0]));
        // With its only source refused the check still gives its full answer: the 14 characters
        // are counted and the list of sources is empty, not missing.
        const QJsonObject o = QJsonDocument::fromJson(ran.out).object();
        QCOMPARE(o["characters"].toInt(), 14);
        QVERIFY(o["sources"].toArray().isEmpty());
    }

    // rewrite --source sends only the lines a source flags ([rewrite] only_flagged), and the
    // status line says how many it left.
    void rewrite_onlyFlaggedLines() {
        // The settings do not mention only_flagged, so giving --source has to be enough to limit
        // what is sent.
        LimitedTranslator plain(LimitedTranslator::Kind::Reapi, 100, 100);
        Place place;
        place.write_settings(plain.reapi_config().host, QString());
        // Without its full stop this line has 14 characters, above the default minimum of 13, so
        // the copy in paper.txt flags it.
        const QString flagged = QStringLiteral("第一行写的是实验的方法和步骤。");
        const QString own = QStringLiteral("第二行是学生自己写的句子。");
        QVERIFY(write_file(place.path("in.txt"), (flagged + "\n" + own).toUtf8()));
        QVERIFY(write_file(place.path("paper.txt"), ("前文。" + flagged).toUtf8()));
        const Ran ran =
            place.run({"rewrite", place.path("in.txt"), "--source", place.path("paper.txt")});
        QCOMPARE(ran.code, 0);
        // The line is 15 characters long with its full stop and the settings allow 12 a request,
        // so it may go out in parts; the texts are joined before they are searched.
        QString sent;
        for (const auto& s : plain.seen()) sent += s.text;
        QVERIFY(sent.contains(QStringLiteral("实验的方法")));
        QVERIFY2(!sent.contains(QStringLiteral("自己写的")), qPrintable(sent));
        // The line must come back without the fake's marks, which shows that it was copied and not
        // translated.
        QCOMPARE(QString::fromUtf8(ran.out).split('\n').value(1), own);
        QVERIFY2(lines_of(ran.err).last().contains(QStringLiteral("1 段未标出，保持原样")),
                 ran.err.constData());
    }
};

// Gives the tests an application object without a GUI, so this program itself also runs where
// there is no display.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
