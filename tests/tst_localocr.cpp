/*
 * Draws known text into pictures, has them recognised on this machine and measures how far the
 * text that comes back differs from what was drawn. Pure rules, such as the choice between cloud
 * and local engine and the joining of lines, are checked from tables without pictures. The other
 * tests call the recogniser directly or drive the whole window by clicks, with timers answering
 * the modal dialogs that open meanwhile. The recogniser keeps its engine from one call to the
 * next, across tests too, so tests that count loads release it first and compare differences.
 * Pictures and model folders live in one temporary directory shared by the whole run.
 */
#include <QFileDialog>
#include <QFontDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <vector>

#include "example.h"
#include "limitedtranslator.h"
#include "localocr.h"
#include "modal.h"
#include "testpki.h"
#include "testutil.h"

namespace {

// The characters that count: letters (Han included) and numbers, as the rewrite's figure
// counts them; blanks and punctuation are left out of both texts.
std::vector<char32_t> counted(const QString& text) {
    // Works on code points and not on QString's UTF-16 units, so that a Han character outside the
    // BMP counts once and not as two surrogates, neither of which is a letter.
    std::vector<char32_t> out;
    for (const uint c : text.toUcs4()) {
        if (QChar::isLetterOrNumber(c)) out.push_back(c);
    }
    return out;
}

// Character error rate: the edit distance between the counted characters of the two texts,
// over the count of the expected one.
double error_rate(const QString& expected, const QString& got) {
    // Edit distance with a single row: after round i, row[j] is the distance between the first i
    // characters expected and the first j got. Expected "ab" and got "b": the row starts as 0 1,
    // becomes 1 1 after "a" and 2 1 after "b", so the distance is 1 and the rate 1/2.
    const std::vector<char32_t> a = counted(expected), b = counted(got);
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous round's value one column to the left, which the row itself loses as
        // it is overwritten from left to right.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Saved before the next line overwrites it: it is the diagonal of the following
            // column.
            const size_t above = row[j];
            // The cheapest of three steps: an expected character that is missing, a character too
            // many, or a pair set side by side, which costs 1 if the two differ and 0 if they
            // match.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    // An empty expected text gives 0 whatever was got, which avoids a division by zero. The rate
    // can pass 1 when far more characters come back than were expected.
    return a.empty() ? 0 : double(row[b.size()]) / double(a.size());
}

// Used both for drawing and for the check in initTestCase, so a run without this font stops there
// instead of drawing in a substitute.
const char kFont[] = "Noto Sans CJK SC";

// Draws text in black on white in the CJK font, wrapped to 760 pixels, as a PNG at path.
bool render(const QString& text, int pixels, const QString& path) {
    QFont font(QString::fromLatin1(kFont));
    font.setPixelSize(pixels);
    // The width sets where lines wrap; the height of 10000 is only a limit that the texts stay
    // well under. With 40 pixels of margin on both sides the picture is 40 + 760 + 40 = 840 wide.
    const QRect area(40, 40, 760, 10000);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    // Measured with the same font, area and flags as the drawing below, so both wrap alike. The
    // area starts at y = 40, so bottom() already includes the upper margin and adding 40 gives the
    // lower one.
    const QRect used = QFontMetrics(font).boundingRect(area, flags, text);
    QImage image(840, used.bottom() + 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(area, flags, text);
    // The painter has to let go of the image before it is saved.
    painter.end();
    return image.save(path, "PNG");
}

// Paragraphs written as the table of cases reads easily: a blank line ends a paragraph.
QList<QStringList> paragraphs_of(const QString& text) {
    // "a\nb\n\nc" becomes {{a, b}, {c}}. Further blank lines are not swallowed: four line ends in
    // a row give an empty paragraph between two others, and a table row below relies on that.
    QList<QStringList> out;
    for (const QString& paragraph : text.split(QStringLiteral("\n\n"))) {
        out.append(paragraph.split(QLatin1Char('\n')));
    }
    return out;
}

// Han characters and Chinese punctuation alone, so a blank in the result can only come from the
// recognition.
const QString kChinese = QStringLiteral(
    "人工智能正在改变我们的生活方式。从智能手机到自动驾驶汽车，这项技术已经深入到社会的各个"
    "领域。研究人员认为，未来十年将是人工智能发展的关键时期，我们需要认真思考如何让技术更好地"
    "服务于人类，同时保护个人隐私和数据安全。");
// Latin words, digits, a decimal point and a percent sign inside Chinese sentences, with no blanks
// around them. It needs both models, chi_sim and eng.
const QString kMixed = QStringLiteral(
    "在2023年的年度报告中，研究团队使用Python语言分析了超过15000条用户数据。结果表明，"
    "Transformer模型的准确率达到了97.5%，比传统方法提高了12个百分点，处理速度也快了3倍。");

}  // namespace

// Qt Test runs the slots in the order they stand here, and a slot ending in _data fills the table
// for the slot of the same name, which then runs once for each row.
class TestLocalOcr : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so files made in a _data slot are still there when its
    // rows run.
    QTemporaryDir dir_;

    // The models of one language, in a folder of their own.
    QString tessdata_with(const QString& language) {
        // Links the system's model into a folder that holds no other language, which lets a test
        // take away one model without touching the installation. The folder is returned even if no
        // model was found, and is then empty.
        const QString folder = dir_.filePath("tessdata-" + language);
        QDir().mkpath(folder);
        const QString model = "/" + language + ".traineddata";
        for (const QString& system : {QString("/usr/share/tesseract-ocr/5/tessdata"),
                                      QString("/usr/share/tesseract-ocr/4.00/tessdata")}) {
            // QFile::link does not replace an existing entry. If both system folders have the
            // model the first one wins, and a second call for the same language leaves the link as
            // it is.
            if (QFile::exists(system + model)) QFile::link(system + model, folder + model);
        }
        return folder;
    }

private slots:
    void initTestCase() {
        drop_offscreen_noise();
        QVERIFY(dir_.isValid());
        // Without the font Qt would quietly draw in another one, and the error rates would measure
        // missing glyphs. A failure in initTestCase keeps the other tests from running.
        QVERIFY2(QFontDatabase().families().contains(kFont),
                 "the tests' pictures need Noto Sans CJK (fonts-noto-cjk)");
    }

    // The rule in the table: auto takes the cloud only if both keys are there, and one key alone
    // counts as none. An engine named outright is used whatever the keys are. The enum travels as
    // an int, which needs no metatype of its own.
    void chosen_data() {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<QString>("secretKey");
        QTest::addColumn<bool>("local");
        using E = Settings::Ocr::Engine;
        QTest::newRow("auto, both keys: cloud") << int(E::Auto) << "AK"
                                                << "SK" << false;
        QTest::newRow("auto, no keys: local") << int(E::Auto) << ""
                                              << "" << true;
        QTest::newRow("auto, API key only: local") << int(E::Auto) << "AK"
                                                   << "" << true;
        QTest::newRow("auto, secret key only: local") << int(E::Auto) << ""
                                                      << "SK" << true;
        QTest::newRow("cloud, no keys: cloud") << int(E::Cloud) << ""
                                               << "" << false;
        QTest::newRow("cloud, both keys") << int(E::Cloud) << "AK"
                                          << "SK" << false;
        QTest::newRow("local, both keys: local") << int(E::Local) << "AK"
                                                 << "SK" << true;
        QTest::newRow("local, no keys") << int(E::Local) << ""
                                        << "" << true;
    }

    void chosen() {
        QFETCH(int, engine);
        QFETCH(QString, apiKey);
        QFETCH(QString, secretKey);
        QFETCH(bool, local);
        Settings::Ocr ocr;
        ocr.engine = Settings::Ocr::Engine(engine);
        ocr.api_key = apiKey;
        ocr.secret_key = secretKey;
        QCOMPARE(localocr::chosen(ocr), local);
    }

    // Each row holds one rule for joining what Tesseract splits: lines of a paragraph are joined,
    // paragraphs become lines. What stands on both sides of a blank or a line end decides whether
    // a blank remains.
    void tidy_data() {
        QTest::addColumn<QString>("tesseract");  // lines; a blank line ends a paragraph
        QTest::addColumn<QString>("tidy");
        QTest::newRow("blanks between Han characters go") << "这 是 一个  测试"
                                                          << "这是一个测试";
        QTest::newRow("Chinese lines meet, paragraphs are lines") << "第一行\n第二行\n\n第三段"
                                                                  << "第一行第二行\n第三段";
        QTest::newRow("Latin words at a line end get one blank")
            << "Hello big world,\nsecond line\n\nnew 2\n3 end"
            << "Hello big world, second line\nnew 2 3 end";
        QTest::newRow("Chinese and Latin across a line end meet")
            << "研究团队使用\nPython\n语言分析了\n15000\n条"
            << "研究团队使用Python语言分析了15000条";
        // Only a Latin letter after the break shows a divided word: "recog-" and "nition" lose the
        // hyphen, while "ISO-" and "9001" keep it and join without a blank.
        QTest::newRow("a hyphen before a Latin letter goes") << "offline recog-\nnition"
                                                             << "offline recognition";
        QTest::newRow("a hyphen before anything else stays and meets") << "ISO-\n9001 and GB-\n标准"
                                                                       << "ISO-9001 and GB-标准";
        QTest::newRow("between Han and Latin or digits the blank stays")
            << "使用 Python 分析 15000 条"
            << "使用 Python 分析 15000 条";
        QTest::newRow("Chinese punctuation counts as Chinese") << "你好 ，\n 世界 。 再见"
                                                               << "你好，世界。再见";
        QTest::newRow("lines trimmed") << "  前 \n\t后  "
                                       << "前后";
        // These Han characters are surrogate pairs in UTF-16, so a test of single QChars would
        // miss them. The row covers three cases: Han to Han loses its blank, Han to "a" on one
        // line keeps it, and "a" to Han across the line end meets.
        QTest::newRow("a character outside the BMP") << "𠀀 𠀁 a\n𠀂"
                                                     << "𠀀𠀁 a𠀂";
        QTest::newRow("empty") << ""
                               << "";
        // Split at the double line ends this gives a paragraph of blanks, 甲, one with a tab, an
        // empty one, and 乙 with an empty last line. Only the two with text may leave a line.
        QTest::newRow("paragraphs without text left out") << " \n \n\n甲\n\n\t\n\n\n\n乙\n"
                                                          << "甲\n乙";
    }

    void tidy() {
        QFETCH(QString, tesseract);
        QFETCH(QString, tidy);
        QCOMPARE(localocr::tidy(paragraphs_of(tesseract)), tidy);
    }

    void badImage_data() {
        QTest::addColumn<QByteArray>("content");
        const QByteArray bmpHeader = [] {
            // A BMP header that claims 10,000 × 10,000 pixels of 24 bits, and no pixels.
            QByteArray h(54, '\0');
            auto put = [&h](int at, quint32 v, int bytes) {
                // Writes the lowest byte first, as BMP stores its numbers: 10000 is 0x2710 and
                // becomes 10 27 00 00.
                for (int i = 0; i < bytes; ++i) h[at + i] = char(v >> (8 * i) & 0xff);
            };
            h[0] = 'B';
            h[1] = 'M';
            // The size agrees with the dimensions below: 10,000 × 10,000 pixels of 3 bytes are
            // 300,000,000, and a row of 30,000 bytes needs no padding. The header therefore
            // contradicts itself nowhere; just the pixels are absent.
            put(2, 54 + 300000000u, 4);
            put(10, 54, 4);
            put(14, 40, 4);
            put(18, 10000, 4);
            put(22, 10000, 4);
            put(26, 1, 2);
            put(28, 24, 2);
            return h;
        }();
        // The signature is right, so the content passes for a PNG until a decoder looks for the
        // first chunk.
        QTest::newRow("not an image") << QByteArray("\x89PNG\r\n\x1a\n but nothing after it");
        QTest::newRow("text") << QByteArray("第一行\n第二行\n");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("BMP claiming 100 megapixels") << bmpHeader;
        QTest::newRow("PGM claiming 51 megapixels") << QByteArray("P5\n10200 5000\n255\n");
        // Only 400,000 pixels in all, so a limit on the area alone would let it through; here it
        // is the length of one side that counts.
        QTest::newRow("PGM wider than Tesseract reaches") << QByteArray("P5\n40000 10\n255\n");
        QTest::newRow("zero-size PGM") << QByteArray("P5\n0 0\n255\n");
        // The header promises 10,000 bytes of pixels and three follow, so the size is acceptable
        // and the fault shows only in decoding.
        QTest::newRow("PGM cut short") << QByteArray("P5\n100 100\n255\nabc");
    }

    // Refused from the header or by the decoder, before Tesseract sees it: no text, no line,
    // and not taken for a missing engine.
    void badImage() {
        // Every row writes the same bad.png anew, so the name ends in .png whatever the content
        // is.
        QFETCH(QByteArray, content);
        const QString path = dir_.filePath("bad.png");
        QVERIFY(write_file(path, content));
        CaptureFd out;
        const localocr::Result r = localocr::api(localocr::Config(), path);
        QCOMPARE(out.take(), QByteArray());
        QVERIFY(!r.text);
        QVERIFY(!r.missing_engine);
        QVERIFY(!r.error.isEmpty());
        QVERIFY(!r.error.contains('\n'));
    }

    // The reading is ocrapi's: a folder, a missing file and a file past 32 MiB are not read.
    void unreadableFile_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("a folder") << dir_.path();
        QTest::newRow("missing") << dir_.filePath("no-such.png");
        QTest::newRow("no path") << QString();
        const QString big = dir_.filePath("big.png");
        QFile f(big);
        // Grows the file to 33 MiB, one past the limit, without writing its content.
        if (f.open(QIODevice::WriteOnly)) f.resize(33 * 1024 * 1024);  // sparse
        QTest::newRow("past 32 MiB") << big;
    }

    void unreadableFile() {
        QFETCH(QString, path);
        const localocr::Result r = localocr::recognise(localocr::Config(), path);
        QVERIFY(!r.text);
        QVERIFY(!r.missing_engine);
    }

    void missingEngine_data() {
        QTest::addColumn<QString>("tessdata");
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("why");
        // The last column is a part of the error to look for, not the whole of it. This row
        // includes the folder, so the message must also say where the model was sought; the two
        // below stop before the path.
        QTest::newRow("no chi_sim model") << tessdata_with("eng") << ""
                                          << "no chi_sim model in " + dir_.filePath("tessdata-eng");
        QTest::newRow("no eng model") << tessdata_with("chi_sim") << ""
                                      << "no eng model in ";
        QTest::newRow("empty tessdata") << dir_.filePath("tessdata-none") << ""
                                        << "no chi_sim+eng model in ";
        QTest::newRow("no library")
            << "" << dir_.filePath("libtesseract-gone.so.5") << "no Tesseract library";
    }

    // One line, on standard output and as the result's error, that names what to install.
    void missingEngine() {
        QFETCH(QString, tessdata);
        QFETCH(QString, library);
        QFETCH(QString, why);
        // The folder must exist and be empty for the "empty tessdata" row, otherwise that row
        // would test an absent folder.
        QDir().mkpath(dir_.filePath("tessdata-none"));
        const QString page = dir_.filePath("page.png");
        // The picture is a good one, so a failure can only come from the engine's side.
        QVERIFY(render(QStringLiteral("文字"), 24, page));
        localocr::Config config;
        config.tessdata = tessdata;
        config.library = library;
        CaptureFd out;
        const localocr::Result r = localocr::api(config, page);
        const QByteArray printed = out.take();
        QVERIFY(!r.text);
        QVERIFY(r.missing_engine);
        QVERIFY2(r.error.contains(why), qPrintable(r.error));
        QVERIFY(r.error.contains("libtesseract5"));
        QVERIFY(r.error.contains("tesseract-ocr-chi-sim"));
        // Compares the whole output, so a second line, or a message of the library's own on that
        // stream, fails the test.
        QCOMPARE(printed, r.error.toUtf8() + '\n');
    }

    // The sizes differ in every row, and windowRecognises names its picture after the size, so no
    // row overwrites the picture of another.
    void windowRecognises_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixels");
        QTest::newRow("Chinese, 20 px") << kChinese << 20;
        QTest::newRow("Chinese, 24 px") << kChinese << 24;
        QTest::newRow("Chinese, 28 px") << kChinese << 28;
        QTest::newRow("mixed, 22 px") << kMixed << 22;
        QTest::newRow("mixed, 26 px") << kMixed << 26;
    }

    // Without keys the window recognises on this machine: the picked picture's text fills the
    // input box and is written as one line, within 5 % of the characters drawn.
    void windowRecognises() {
        QFETCH(QString, text);
        QFETCH(int, pixels);
        const InTempDir cwd;
        const QString page = dir_.filePath(QString("page-%1.png").arg(pixels));
        QVERIFY(render(text, pixels, page));
        Settings s;  // no keys: auto is local
        std::unique_ptr<Example> w;
        {
            // The capture ends with this block, so the one opened before the click holds nothing
            // but the recognition's own output.
            CaptureFd quiet;  // the start-up image check writes its line
            w = std::make_unique<Example>(s);
        }
        // A text that no picture contains, so that it can be told whether the box was filled.
        w->textboxedit->setPlainText("before");
        bool answered = false;
        // Set up before the click, because the click opens the file dialog and does not return
        // until the recognition is over; the checks after it read the results without waiting.
        const auto answerer =
            on_next_modal([&](QWidget* modal) { choose_file(modal, page); }, &answered);
        CaptureFd out;
        QTest::mouseClick(w->buttonocr, Qt::LeftButton);
        const QByteArray printed = out.take();
        QVERIFY(answered);
        const QString got = w->textboxedit->toPlainText();
        QCOMPARE(printed, got.toUtf8() + '\n');
        const double rate = error_rate(text, got);
        qInfo("character error rate %.1f %% (%d counted characters): %s", rate * 100,
              int(counted(text).size()), qPrintable(got));
        // Punctuation and blanks are outside the rate, so 5 % means at most one wrong, missing or
        // extra letter or digit for every twenty drawn.
        QVERIFY2(rate <= 0.05, qPrintable(got));
    }

    // A long recognition shows its dialog over the window; its cancel button stops the work,
    // and the box keeps its text.
    void windowRecognition_cancelled() {
        const InTempDir cwd;
        const QString page = dir_.filePath("long.png");
        // Repeats the sentence up to at least 3000 UTF-16 units, to make the recognition last long
        // enough for its dialog to appear.
        QString text;
        while (text.size() < 3000) text += kMixed;
        QVERIFY(render(text, 20, page));
        std::unique_ptr<Example> w;
        {
            CaptureFd quiet;
            w = std::make_unique<Example>(Settings());
        }
        w->textboxedit->setPlainText("before");
        bool picked = false, cancelled = false;
        // The click on buttonocr blocks this function, so a timer plays the user: its ticks still
        // arrive in the event loops that run inside the click.
        QTimer user;
        user.setInterval(10);
        connect(&user, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // The file dialog may still be the active one at the next tick; picked keeps the file
            // from being chosen a second time.
            if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && !picked) {
                picked = true;
                choose_file(dialog, page);
            } else if (auto* progress = qobject_cast<QProgressDialog*>(modal)) {
                QCOMPARE(progress->labelText(), QString("正在识别文字……"));
                QCOMPARE(progress->parentWidget(), w.get());
                cancelled = true;
                // Stopped before the checks: a failing QCOMPARE returns from this lambda only, and
                // further ticks would report the same failure again.
                user.stop();
                const auto buttons = progress->findChildren<QPushButton*>();
                QCOMPARE(buttons.size(), 1);
                QCOMPARE(buttons[0]->text(), QString("取消"));
                buttons[0]->click();
            }
        });
        user.start();
        CaptureFd out;
        QTest::mouseClick(w->buttonocr, Qt::LeftButton);
        // A cancelled recognition writes no line, not even an empty one.
        QCOMPARE(out.take(), QByteArray());
        QVERIFY(picked);
        QVERIFY(cancelled);
        QCOMPARE(w->textboxedit->toPlainText(), QString("before"));
    }

    // "开始" clicked while a recognition runs is kept: the rewrite runs once, on the text
    // recognised, as soon as the recognition ends; not later, beside the next rewrite.
    void windowRecognition_clickKept() {
        const InTempDir cwd;
        const QString page = dir_.filePath("click.png");
        QVERIFY(render(kChinese, 24, page));
        LimitedTranslator fake(LimitedTranslator::Kind::Reapi, 1000, 1000);
        Settings s;  // no recognition keys: local
        s.translate.host = fake.reapi_config().host;
        s.translate.app_id = "20150630000000001";
        s.translate.key = "12345678";
        s.ca_file = test_pki().ca;
        s.history.keep = 0;  // no cache: every rewrite sends its requests
        std::unique_ptr<Example> w;
        {
            CaptureFd quiet;
            w = std::make_unique<Example>(s);
        }
        w->textboxedit->setPlainText("before");
        // clickedWhileBusy guards the test itself: if the recognition had ended before the click,
        // the counts below would say nothing about a kept click.
        bool picked = false, clickedWhileBusy = false;
        QTimer user;
        user.setInterval(10);
        connect(&user, &QTimer::timeout, [&] {
            // While the file dialog is open the picture is picked. The first tick that finds it
            // gone falls into the recognition, and that is when "开始" is clicked, once, as the
            // timer is stopped first.
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                picked = true;
                choose_file(dialog, page);
            } else if (picked) {
                user.stop();
                // Read just before the click: the box still holds its old text as long as the
                // recognition has not delivered.
                clickedWhileBusy = w->textboxedit->toPlainText() == "before";
                QTest::mouseClick(w->button, Qt::LeftButton);
            }
        });
        user.start();
        CaptureFd out;
        QTest::mouseClick(w->buttonocr, Qt::LeftButton);
        QVERIFY(clickedWhileBusy);
        QVERIFY(w->textboxedit->toPlainText() != "before");
        // One rewrite sends two requests here. They go out after the click has returned, so the
        // count is waited for.
        QTRY_COMPARE(fake.seen().size(), size_t(2));
        // The kept click must use the text as it is after the recognition; a rewrite started at
        // once would have sent "before".
        QCOMPARE(fake.seen()[0].text, w->textboxedit->toPlainText());
        QTest::mouseClick(w->button, Qt::LeftButton);
        QCoreApplication::processEvents();
        // Two rewrites of two requests each make 4. A kept click that was still pending would run
        // beside this one and raise the count.
        QCOMPARE(fake.seen().size(), size_t(4));
    }

    // A picture of nothing is an empty text, as the cloud's empty answer is.
    void blankPicture_givesEmptyText() {
        const QString page = dir_.filePath("blank.png");
        QImage image(400, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        QVERIFY(image.save(page));
        const localocr::Result r = localocr::recognise(localocr::Config(), page);
        // An empty text and no text are different results: here the text is present and empty,
        // whereas a refused or cancelled picture has none.
        QVERIFY(r.text);
        QCOMPARE(*r.text, QString());
    }

    // Dark text on a transparent background is read as dark on white.
    void transparentBackground() {
        QFont font(QString::fromLatin1(kFont));
        font.setPixelSize(26);
        QImage image(500, 100, QImage::Format_ARGB32);
        // Qt::transparent is black with zero alpha. If the alpha were simply dropped, the black
        // letters would stand on black and nothing could be read.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(20, 20, 460, 60), Qt::AlignLeft, QStringLiteral("透明背景上的文字"));
        painter.end();
        const QString page = dir_.filePath("transparent.png");
        QVERIFY(image.save(page));
        const localocr::Result r = localocr::recognise(localocr::Config(), page);
        QVERIFY(r.text);
        QVERIFY2(error_rate(QStringLiteral("透明背景上的文字"), *r.text) <= 0.05,
                 qPrintable(*r.text));
    }

    void paragraphsAsLines_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("Chinese") << QStringLiteral(
                                        "人工智能正在改变我们的生活方式。从智能手机到自动驾驶汽车，"
                                        "这项技术已经深入到社会的"
                                        "各个领域。")
                                 << QStringLiteral(
                                        "研究人员认为，未来十年将是人工智能发展的关键时期，我们"
                                        "需要认真思考如何让技术更好地服务于人类。");
        QTest::newRow("English")
            << QStringLiteral(
                   "Offline recognition keeps the paragraphs of a page apart, so that a rewrite "
                   "sees the same lines as the picture shows.")
            << QStringLiteral(
                   "The lines within one paragraph are joined again, and "
                   "the words at their ends keep one blank between them.");
    }

    // Two paragraphs of two wrapped lines each come back as two lines, each its paragraph.
    void paragraphsAsLines() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFont font(QString::fromLatin1(kFont));
        font.setPixelSize(24);
        const QFontMetrics metrics(font);
        for (const QString& paragraph : {first, second}) {
            // Checks the premise before the recognition: at the width and size that render uses,
            // each paragraph must wrap into two lines. The height is divided by the line spacing
            // and rounded, as the box need not be an exact multiple of it.
            const QRect drawn =
                metrics.boundingRect(QRect(0, 0, 760, 10000), Qt::TextWordWrap, paragraph);
            QCOMPARE(qRound(double(drawn.height()) / metrics.lineSpacing()), 2);
        }
        const QString page = dir_.filePath("paragraphs.png");
        // A single line end separates the paragraphs, so the picture has no blank line between
        // them and the recogniser must find the border from the layout.
        QVERIFY(render(first + "\n" + second, 24, page));
        const localocr::Result r = localocr::recognise(localocr::Config(), page);
        QVERIFY(r.text);
        const QStringList lines = r.text->split('\n');
        // Four lines are drawn and two must return: four would mean that the wrapped lines were
        // not joined, one that the paragraphs ran together.
        QCOMPARE(lines.size(), 2);
        QVERIFY2(error_rate(first, lines[0]) <= 0.05, qPrintable(lines[0]));
        QVERIFY2(error_rate(second, lines[1]) <= 0.05, qPrintable(lines[1]));
        // Words that met at a line end without a blank would be one word fewer.
        QCOMPARE(lines[0].count(' '), first.count(' '));
        // In the Chinese row both counts are 0, so there the comparison shows that joining added
        // no blank.
        QCOMPARE(lines[1].count(' '), second.count(' '));
    }

    // Two recognitions in a row load the models once and read alike; a cancel on the kept
    // engine leaves it whole; other settings load again.
    void engineKept() {
        const QString page = dir_.filePath("kept.png");
        QVERIFY(render(kMixed, 24, page));
        // An earlier test may have left an engine behind; without this the first recognition might
        // load nothing and the count would be one short.
        localocr::release();
        // The count runs on through the whole process, so only the difference to this value means
        // anything.
        const int before = localocr::testing::loads();
        const localocr::Result first = localocr::recognise(localocr::Config(), page);
        const localocr::Result second = localocr::recognise(localocr::Config(), page);
        QVERIFY(first.text);
        QVERIFY(second.text);
        QCOMPARE(*second.text, *first.text);
        QCOMPARE(localocr::testing::loads(), before + 1);
        QVERIFY(localocr::testing::kept());

        // The flag is up from the start. That the next recognition reads the same text at an
        // unchanged count shows that the engine was neither dropped nor left with half a page.
        const std::atomic<bool> cancel{true};
        QVERIFY(!localocr::recognise(localocr::Config(), page, &cancel).text);
        const localocr::Result after = localocr::recognise(localocr::Config(), page);
        QVERIFY(after.text);
        QCOMPARE(*after.text, *first.text);
        QCOMPARE(localocr::testing::loads(), before + 1);

        // One engine is kept, for one set of settings. Chinese alone replaces it, which is load 2,
        // and going back to the default finds the first one gone and makes load 3.
        localocr::Config chinese;
        chinese.languages = "chi_sim";
        QVERIFY(localocr::recognise(chinese, page).text);
        QCOMPARE(localocr::testing::loads(), before + 2);
        QVERIFY(localocr::recognise(localocr::Config(), page).text);
        QCOMPARE(localocr::testing::loads(), before + 3);

        // A missing model keeps nothing.
        localocr::Config missing;
        // This folder has eng but not chi_sim, which the default settings need as well. Besides
        // failing, the attempt must leave no engine from the calls before.
        missing.tessdata = tessdata_with("eng");
        QVERIFY(localocr::recognise(missing, page).missing_engine);
        QVERIFY(!localocr::testing::kept());
    }

    // The engine goes once it has been idle for its time, never during a recognition, and the
    // next recognition loads it again.
    void engineReleased_whenIdle() {
        const QString page = dir_.filePath("idle.png");
        QVERIFY(render(kChinese, 24, page));
        // A failing check returns from the test at once; the guard restores the usual time even
        // then, so later tests do not run with an engine that vanishes after a millisecond.
        const auto restore = qScopeGuard([] { localocr::testing::keep_for(localocr::kept_for); });
        localocr::release();
        // Due before the recognition is half done: the release waits for it.
        localocr::testing::keep_for(std::chrono::milliseconds(1));
        const localocr::Result r = localocr::recognise(localocr::Config(), page);
        QVERIFY(r.text);
        QVERIFY2(error_rate(kChinese, *r.text) <= 0.05, qPrintable(*r.text));
        // Polls until the engine is gone; 30 seconds is merely the limit for a slow machine, not a
        // pause.
        QTRY_VERIFY_WITH_TIMEOUT(!localocr::testing::kept(), 30000);

        localocr::testing::keep_for(std::chrono::milliseconds(200));
        // Taken once the engine has been released, so the recognition below has to add exactly one
        // load.
        const int before = localocr::testing::loads();
        QVERIFY(localocr::recognise(localocr::Config(), page).text);
        QCOMPARE(localocr::testing::loads(), before + 1);
        QTRY_VERIFY_WITH_TIMEOUT(!localocr::testing::kept(), 30000);
    }

    // The flag stops a recognition: no text, nothing written.
    void cancelled_givesNoText() {
        const QString page = dir_.filePath("cancel.png");
        QVERIFY(render(kChinese, 24, page));
        // Set before the call, so the result does not depend on how fast the machine is.
        const std::atomic<bool> cancel{true};
        CaptureFd out;
        // Goes through api and not recognise, because api is what prints the line that must be
        // absent here.
        const localocr::Result r = localocr::api(localocr::Config(), page, &cancel);
        QCOMPARE(out.take(), QByteArray());
        QVERIFY(!r.text);
        // A cancel must not look like a missing engine, which would tell the user to install
        // something.
        QVERIFY(!r.missing_engine);
    }
};

// Supplies main() with a QApplication, which the fonts, the drawing of text and the window need.
// The class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestLocalOcr)
#include "tst_localocr.moc"
