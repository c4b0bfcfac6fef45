#include <sys/socket.h>
#include <unistd.h>
#include <QtTest>

#include <atomic>
#include <mutex>
#include <thread>

#include "fakeserver.h"
#include "limitedtranslator.h"
#include "loopback.h"
#include "pacer.h"
#include "passage.h"
#include "reapi.h"
#include "similarity.h"
#include "testutil.h"
#include "txapi.h"

using namespace std::chrono_literals;
using Kind = LimitedTranslator::Kind;
Q_DECLARE_METATYPE(LimitedTranslator::Kind)

namespace {

// A passage as people paste it: paragraphs with indented first lines, a blank line, a sentence
// far over the limit with commas, and a run without any punctuation over the limit.
QString long_passage() {
    QString text = QString("　　第一段开头。");
    for (int i = 0; i < 30; ++i) text += QString("这是第%1句，说得很平常。").arg(i);
    text += QString("\n\n　　");
    for (int i = 0; i < 100; ++i) text += QString("长句第%1节，").arg(i);
    text += QString("完。\r\n");
    text += QString(1100, QChar(u'字'));
    text += QString("\n尾段𠀀𠀁。 \n");
    return text;
}

std::unique_ptr<RewriteBackend> backend_of(Kind kind, LimitedTranslator& fake) {
    if (kind == Kind::Reapi) return std::make_unique<reapi::Reapi>(fake.reapi_config());
    return std::make_unique<txapi::Txapi>(fake.txapi_config());
}

// Each Han character moved to the next code point: a line that keeps no run of its source.
QString reworded(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        if (c.unicode() >= 0x4e00 && c.unicode() < 0x9f00) c = QChar(c.unicode() + 1);
    }
    return out;
}

// A translation whose way back depends on the pivot it came through and on the first letter
// of the line, which names its case. To a pivot, "一…" becomes "<code>:一…"; back from it:
//   一: kept through English, reworded through Japanese;
//   二: reworded through English (never sent again);
//   三: kept through every pivot, Japanese and French only adding a letter (a tie);
//   四: Japanese reworded but three times as long (refused), French reworded;
//   五: Japanese and French reworded but a third as long (refused).
QString pivot_dependent(const QString& line, const QString& target) {
    if (target != "zh") return target + ":" + line;
    const QString pivot = line.section(':', 0, 0);
    const QString text = line.section(':', 1);
    const QString trimmed = text.trimmed();
    const QChar which = trimmed.isEmpty() ? QChar() : trimmed[0];
    const QString moved = reworded(text);
    if (pivot == "en") return which == u'二' ? moved : text;
    if (which == u'三') return text + "啊";
    if (which == u'五') return moved.left(moved.size() / 3);
    const bool japanese = pivot == "jp" || pivot == "ja";
    if (which == u'一' && japanese) return moved;
    if (which == u'四') return japanese ? moved + moved + moved : moved;
    return "unexpected: " + line;
}

QString case_line(QChar which) {
    return QString(which) + "号段落的这些文字在经过英文往返之后大多原样留在了结果里面。";
}

// The pivots a request of each case went through: "一" -> "jp fra".
QMap<QChar, QStringList> sent_through(const std::vector<LimitedTranslator::Seen>& seen) {
    QMap<QChar, QStringList> out;
    for (const auto& s : seen) {
        if (s.target == "zh" || s.target == "en") continue;
        for (const QString& line : s.text.split('\n')) out[line.trimmed()[0]] << s.target;
    }
    return out;
}

// A service's way with kept spans: to a pivot it rewrites the terms, citation marks and
// addresses wherever they reach it, spaces out placeholders in full-width braces on a line with
// "宽" and eats brackets and braces on a line with "吃"; back to Chinese it gives terms and
// citation marks in words of its own.
QString rewording(const QString& line, const QString& target) {
    QString out = line;
    if (target != "zh") {
        out.replace("鲁棒性", "robustness").replace("图神经网络", "graph neural network");
        out.replace(QRegularExpression("\\[(\\d+)\\]"), "(\\1)").replace("［", "【");
        out.replace("https://", "https: //").replace("@", " at ");
        if (line.contains("宽")) out.replace("{", " ｛").replace("}", "｝ ");
        if (line.contains("吃")) out.remove(QRegularExpression("[\\[\\]{}]"));
        return out;
    }
    out.replace("robustness", "稳健性").replace("graph neural network", "图形神经网络");
    return out.replace(QRegularExpression("\\((\\d+)\\)"), "（\\1）");
}

// An English of about 2.5 characters for each Chinese one, in sentences; back to Chinese, one
// character for each 2.5.
QString lengthened(const QString& line, const QString& target) {
    if (target == "zh") return QString(std::max(1, int(line.size() / 2.5)), QChar(u'字'));
    QString out;
    int letters = 0;
    for (const QChar c : line) {
        if (c == u'。') {
            out += ". ";
        } else if (c == u'，') {
            out += ", ";
        } else if (!c.isSpace()) {
            out += ++letters % 2 ? "ab" : "ab ";
        }
    }
    return out.trimmed();
}

// Lines of 10 characters, each one request of 12 each way (the fake's marks make 12).
QString request_lines(int n) {
    QStringList lines;
    for (int i = 0; i < n; ++i) lines << QString("第%1行文字到这里。").arg(i, 2, 10, QChar('0'));
    return lines.join('\n');
}

// A back-end of the fake's kind with in_flight requests under way at once.
std::unique_ptr<RewriteBackend> flying(Kind kind, LimitedTranslator& fake, int in_flight) {
    if (kind == Kind::Reapi) {
        reapi::Config config = fake.reapi_config();
        config.in_flight = in_flight;
        return std::make_unique<reapi::Reapi>(config);
    }
    txapi::Config config = fake.txapi_config();
    config.in_flight = in_flight;
    return std::make_unique<txapi::Txapi>(config);
}

// What the fake saw, in the order it came: "en:text".
QStringList sequence(const std::vector<LimitedTranslator::Seen>& seen) {
    QStringList out;
    for (const auto& s : seen) out << s.target + ":" + s.text;
    return out;
}

// What the user sees of a rewrite's progress: a count that never falls, a bar that never moves
// back and is full only at the end, and the time left, at no more than the rate allows. Before
// 高级去重, the total changes at most changes times from one report to the next.
void check_progress(const std::vector<roundtrip::Progress>& reports, int changes, double rate) {
    QVERIFY(!reports.empty());
    int changed = 0;
    for (size_t i = 0; i < reports.size(); ++i) {
        const roundtrip::Progress& p = reports[i];
        const QByteArray at = QByteArray::number(qulonglong(i));
        QVERIFY2(p.done >= 0 && p.done <= p.total, at);
        QVERIFY2(p.filled >= 0 && p.filled <= 1, at);
        QVERIFY2((p.filled == 1) == (i + 1 == reports.size()), at);
        QVERIFY2(p.left, at);
        QVERIFY2(p.left->count() >= std::floor((p.total - p.done) * 1000 / rate), at);
        if (i == 0) continue;
        const roundtrip::Progress& before = reports[i - 1];
        QVERIFY2(p.done >= before.done, at);
        QVERIFY2(p.total >= before.total, at);
        QVERIFY2(p.filled >= before.filled, at);
        if (p.total != before.total && !p.second_pass) ++changed;
    }
    QVERIFY2(changed <= changes, QByteArray::number(changed));
    QCOMPARE(reports.back().done, reports.back().total);
    QCOMPARE(*reports.back().left, std::chrono::milliseconds(0));
}

void add_kinds() {
    QTest::addColumn<Kind>("kind");
    QTest::newRow("default back-end") << Kind::Reapi;
    QTest::newRow("advanced back-end") << Kind::Txapi;
}

}  // namespace

class TestRoundtrip : public QObject {
    Q_OBJECT

private slots:
    void longPassage_comesBackWholeWithinTheLimits_data() { add_kinds(); }

    void longPassage_comesBackWholeWithinTheLimits() {
        QFETCH(Kind, kind);
        LimitedTranslator fake(kind, 300, 50);
        auto backend = backend_of(kind, fake);
        const QString text = long_passage();
        QVERIFY(backend->requests_needed(text) > 1);
        std::vector<roundtrip::Progress> reports;
        roundtrip::Job job;
        job.progress = [&reports](const roundtrip::Progress& p) { reports.push_back(p); };
        CaptureFd out;
        const std::optional<QString> result = backend->rewrite(text, job);
        QCOMPARE(out.take(), QByteArray());
        QVERIFY(result);
        QCOMPARE(LimitedTranslator::unmarked(*result), text);
        QCOMPARE(fake.over_limit(), 0);
        QCOMPARE(fake.too_fast(), 0);
        QCOMPARE(fake.blank_lines(), 0);
        // Both ways went out in pieces, English first; the last report counts them all, and
        // the way back's estimate beyond its plan: the fake's English is about as long.
        const auto seen = fake.seen();
        QVERIFY(seen.size() > 4);
        QCOMPARE(seen.front().target, QString("en"));
        QCOMPARE(seen.back().target, QString("zh"));
        check_progress(reports, 1, 50);
        QVERIFY(reports.back().total > int(seen.size()));
        QVERIFY(!reports.back().to_pivot);
    }

    void progress_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("changes");  // the most times the total may change before 高级去重
        QTest::newRow("a long text, its English as long") << "long" << 1;
        QTest::newRow("its English 2.5 times as long: the estimate holds") << "english" << 1;
        QTest::newRow("a request answered in one line: its pieces again") << "joined" << 2;
        QTest::newRow("placeholders lost: the line again without them") << "kept" << 3;
        QTest::newRow("高级去重 through two more pivots") << "pivots" << 1;
        QTest::newRow("lines found in the cache") << "cached" << 1;
    }

    // A rewrite whose work grows on its way: its total never falls, its bar never moves back,
    // the way back's estimate is corrected at most once before 高级去重 (what goes again adds
    // its requests), and the last report has every request done.
    void progress() {
        QFETCH(QString, how);
        QFETCH(int, changes);
        constexpr double kRate = 1000;
        std::function<QString(const QString&, const QString&)> translate =
            [](const QString& line, const QString& target) {
                return target == "zh" ? LimitedTranslator::unmarked(line) : "«" + line + "»";
            };
        if (how == "english") translate = lengthened;
        if (how == "kept") translate = rewording;
        if (how == "pivots") translate = pivot_dependent;
        Pacer pacer(kRate);
        int requests = 0;
        QMap<QPair<QString, QString>, QString> cache;
        roundtrip::Service service;
        service.max_chars = 300;
        service.rate = kRate;
        service.pacer = &pacer;
        service.request = [&](const QString& text, const QString& target,
                              const roundtrip::Sending&) {
            QStringList lines;
            for (const QString& line : text.split('\n')) lines << translate(line, target);
            ++requests;
            roundtrip::Attempt attempt;
            attempt.text = lines.join(how == "joined" && requests == 2 ? " " : "\n");
            return attempt;
        };
        if (how == "cached") {
            service.cached = [&cache](const QString& line,
                                      const QString& target) -> std::optional<QString> {
                const auto it = cache.constFind({line, target});
                if (it == cache.constEnd()) return std::nullopt;
                return *it;
            };
            service.keep = [&cache](const QString& line, const QString& target,
                                    const QString& answer) {
                cache[{line, target}] = answer;
            };
        }
        QString text = long_passage();
        roundtrip::Job job;
        if (how == "joined") text = request_lines(40);  // two requests of many lines
        if (how == "kept") {
            text = "鲁棒性见[12]。\n吃：鲁棒性[5]与图神经网络。\n无保留的一行。";
            job.options.keep = QStringList{"鲁棒性", "图神经网络"};
        }
        if (how == "pivots") {
            text = case_line(u'一') + "\n" + case_line(u'三') + "\n" + case_line(u'五');
            job.options.pivots = QStringList{"en", "ja", "fr"};
            job.options.second_pass = true;
        }
        if (how == "cached") QVERIFY(roundtrip::run(service, text.section('\n', 0, 2)));
        const int before = requests;

        std::vector<roundtrip::Progress> reports;
        job.progress = [&reports](const roundtrip::Progress& p) { reports.push_back(p); };
        CaptureFd out;
        QVERIFY(roundtrip::run(service, text, job));
        const QByteArray printed = out.take();
        check_progress(reports, changes, kRate);
        if (QTest::currentTestFailed()) return;
        const roundtrip::Progress& first = reports.front();
        const roundtrip::Progress& last = reports.back();
        if (how == "english") {
            QVERIFY2(std::abs(first.total - last.total) * 5 <= last.total,
                     qPrintable(QString("%1 -> %2").arg(first.total).arg(last.total)));
        }
        if (how == "joined") QVERIFY(requests >= 2 + 13);  // the second's 13 lines again, alone
        if (how == "kept") QCOMPARE(printed.count('\n'), 1);
        if (how == "pivots") QVERIFY(last.second_pass);
        if (how == "cached") {
            QVERIFY(first.done > 0);  // saved at once
            QVERIFY(requests - before < last.total);
        }
    }

    // A text within the limit is one request each way, as it is, and the spacing holds across
    // rewrites.
    void shortText_isOneRequestEachWayPacedAcrossRewrites() {
        LimitedTranslator fake(Kind::Reapi, 1000, 10);
        reapi::Reapi backend(fake.reapi_config());
        const QString text = QString("  你好\n\n世界 ");
        QCOMPARE(backend.requests_needed(text), 1);
        QVERIFY(backend.api(text));
        QVERIFY(backend.api(text));
        const auto seen = fake.seen();
        QCOMPARE(seen.size(), size_t(4));
        QCOMPARE(seen[0].text, text);
        for (size_t i = 1; i < seen.size(); ++i) QVERIFY(seen[i].time - seen[i - 1].time >= 100ms);
        QCOMPARE(fake.too_fast(), 0);
    }

    void shortText_goesLongOnlyWhenItMust_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("longAfter");  // requests sent when it went long; -1: never
        QTest::newRow("two requests") << QString("一二三四五六七八") << 10 << 1000.0 << 2 << -1;
        // The marks make the English two characters longer than the Chinese.
        QTest::newRow("an English of two requests")
            << QString(100, QChar(u'字')) << 100 << 1000.0 << 3 << 1;
        QTest::newRow("a pacing wait over a second") << QString("一二三") << 10 << 0.9 << 2 << 1;
    }

    // A text within the limit stays short while its requests and waits are a two-request
    // rewrite's; it goes long before the first request or wait that is more.
    void shortText_goesLongOnlyWhenItMust() {
        QFETCH(QString, text);
        QFETCH(int, maxChars);
        QFETCH(double, rate);
        QFETCH(int, requests);
        QFETCH(int, longAfter);
        LimitedTranslator fake(Kind::Reapi, maxChars, rate);
        reapi::Reapi backend(fake.reapi_config());
        QCOMPARE(backend.requests_needed(text), 1);
        std::vector<int> wentLong;
        roundtrip::Job job;
        job.going_long = [&] { wentLong.push_back(int(fake.seen().size())); };
        CaptureFd out;
        const std::optional<QString> result = backend.rewrite(text, job);
        QCOMPARE(out.take(), QByteArray());
        QVERIFY(result);
        QCOMPARE(LimitedTranslator::unmarked(*result), text);
        QCOMPARE(int(fake.seen().size()), requests);
        QCOMPARE(fake.over_limit() + fake.too_fast(), 0);
        QCOMPARE(wentLong, longAfter < 0 ? std::vector<int>{} : std::vector<int>{longAfter});
    }

    // Once the way back runs behind the dialog, a refusal for the rate is retried like a long
    // rewrite's; a two-request rewrite still fails at the first, as it always has.
    void shortText_isRetriedOnlyOnceItHasGoneLong() {
        for (const bool goesLong : {false, true}) {
            LimitedTranslator fake(Kind::Reapi, 100, 1000);
            reapi::Reapi backend(fake.reapi_config());
            fake.set_override([](int index, const QString&) -> std::string {
                if (index != 1) return {};
                return R"({"error_code":"54003","error_msg":"Invalid Access Limit"})";
            });
            const QString text(goesLong ? 100 : 10, QChar(u'字'));
            roundtrip::Job job;
            job.going_long = [] {};
            CaptureFd out;
            const std::optional<QString> result = backend.rewrite(text, job);
            const QByteArray printed = out.take();
            if (goesLong) {
                QCOMPARE(printed, QByteArray());
                QCOMPARE(LimitedTranslator::unmarked(*result), text);
            } else {
                QVERIFY(!result);
                QCOMPARE(printed.count('\n'), 1);
                QCOMPARE(fake.seen().size(), size_t(2));
            }
        }
    }

    void secondPass_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("ja");
        QTest::addColumn<QString>("fr");
        QTest::newRow("default back-end") << Kind::Reapi << "jp"
                                          << "fra";
        QTest::newRow("advanced back-end") << Kind::Txapi << "ja"
                                           << "fr";
    }

    // The lines that keep runs go again through Japanese, then those still keeping some
    // through French; each keeps the candidate with fewer copied characters within the length
    // guard, and a tie keeps what it had.
    void secondPass() {
        QFETCH(Kind, kind);
        QFETCH(QString, ja);
        QFETCH(QString, fr);
        const QString text = case_line(u'一') + "\n\n　　" + case_line(u'二') + "\n" +
                             case_line(u'三') + "\n" + case_line(u'四') + "\n" + case_line(u'五');
        const QString expected = reworded(case_line(u'一')) + "\n\n　　" +
                                 reworded(case_line(u'二')) + "\n" + case_line(u'三') + "\n" +
                                 reworded(case_line(u'四')) + "\n" + case_line(u'五');
        for (const bool checked : {true, false}) {
            LimitedTranslator fake(kind, 1000, 1000);
            fake.set_translator(pivot_dependent);
            auto backend = backend_of(kind, fake);
            roundtrip::Job job;
            job.options.pivots = QStringList{"en", "ja", "fr"};
            job.options.second_pass = checked;
            std::vector<roundtrip::Progress> reports;
            job.progress = [&reports](const roundtrip::Progress& p) { reports.push_back(p); };
            CaptureFd out;
            const std::optional<QString> result = backend->rewrite(text, job);
            const QByteArray printed = out.take();
            QVERIFY(result);
            const auto through = sent_through(fake.seen());
            if (!checked) {
                QCOMPARE(printed, QByteArray());
                QVERIFY(through.isEmpty());
                QCOMPARE(fake.seen().size(), size_t(2));
                continue;
            }
            QCOMPARE(*result, expected);
            QCOMPARE(through.value(u'一'), QStringList{ja});
            QVERIFY(!through.contains(u'二'));
            for (const QChar c : {u'三', u'四', u'五'})
                QCOMPARE(through.value(c), (QStringList{ja, fr}));
            QVERIFY2(printed.startsWith("高级去重：2 行经 ja、fr 改写，相同 "),
                     printed.constData());
            QCOMPARE(backend->last_second_pass().toUtf8() + "\n", printed);
            QCOMPARE(printed.count('\n'), 1);
            QCOMPARE(fake.over_limit() + fake.too_fast(), 0);
            QVERIFY(reports.back().second_pass);
            QCOMPARE(reports.back().pivot, QString("fr"));
        }
    }

    void secondPass_keepsTheMainResult_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("default back-end, failure") << Kind::Reapi << false;
        QTest::newRow("advanced back-end, failure") << Kind::Txapi << false;
        QTest::newRow("cancel") << Kind::Reapi << true;
    }

    // A failure or a cancel in the second pass leaves the main round trip's result.
    void secondPass_keepsTheMainResult() {
        QFETCH(Kind, kind);
        QFETCH(bool, cancel);
        const QString text = case_line(u'一') + "\n" + case_line(u'二');
        LimitedTranslator fake(kind, 1000, 1000);
        fake.set_translator(pivot_dependent);
        auto backend = backend_of(kind, fake);
        std::atomic<bool> stop{false};
        fake.set_override([&stop, cancel, kind](int index, const QString&) -> std::string {
            if (index != 2) return {};
            if (cancel) {
                stop = true;
                std::this_thread::sleep_for(300ms);
                return {};
            }
            return kind == Kind::Reapi ? R"({"error_code":"54004","error_msg":"no balance"})"
                                       : R"({"Response":{"Error":{"Code":"FailedOperation.)"
                                         R"(NoFreeAmount","Message":"x"},"RequestId":"r"}})";
        });
        roundtrip::Job job;
        job.options.pivots = QStringList{"en", "ja"};
        job.options.second_pass = true;
        job.cancel = &stop;
        CaptureFd out;
        const std::optional<QString> result = backend->rewrite(text, job);
        const QByteArray printed = out.take();
        QCOMPARE(result, case_line(u'一') + "\n" + reworded(case_line(u'二')));
        QCOMPARE(backend->last_second_pass(), cancel ? QString("高级去重：已取消，未改写")
                                                     : QString("高级去重：经 ja 再译失败，未改写"));
        if (cancel) {
            QCOMPARE(printed, QByteArray());
        } else {
            QCOMPARE(printed.count('\n'), 1);
            QVERIFY(printed.contains(kind == Kind::Reapi ? "54004" : "NoFreeAmount"));
        }
        QCOMPARE(fake.seen().size(), size_t(3));
    }

    void secondPass_saysWhyItDidNothing_data() {
        QTest::addColumn<QStringList>("pivots");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QChar>("which");  // the case of pivot_dependent's one line
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("printed");
        QTest::newRow("English alone")
            << QStringList{"en"} << true << QChar(u'一')
            << "高级去重：只有 en 一种中转语言，可在\"设置\"中添加" << false;
        QTest::newRow("Japanese alone")
            << QStringList{"ja"} << true << QChar(u'三')
            << "高级去重：只有 ja 一种中转语言，可在\"设置\"中添加" << false;
        QTest::newRow("no line keeps a run, one pivot")
            << QStringList{"en"} << true << QChar(u'二') << "高级去重：没有需要再改写的行" << false;
        QTest::newRow("no line keeps a run, two pivots")
            << QStringList{"en", "ja"} << true << QChar(u'二') << "高级去重：没有需要再改写的行"
            << true;
        QTest::newRow("unchecked")
            << QStringList{"en", "ja"} << false << QChar(u'一') << "" << false;
    }

    // When the pass has nothing to do, its line says why; with one pivot the requests are
    // today's and nothing is written.
    void secondPass_saysWhyItDidNothing() {
        QFETCH(QStringList, pivots);
        QFETCH(bool, checked);
        QFETCH(QChar, which);
        QFETCH(QString, said);
        QFETCH(bool, printed);
        LimitedTranslator fake(Kind::Reapi, 1000, 1000);
        fake.set_translator(pivot_dependent);
        reapi::Reapi backend(fake.reapi_config());
        roundtrip::Job job;
        job.options.pivots = pivots;
        job.options.second_pass = checked;
        QString line = "stale";
        job.second_pass_line = &line;
        CaptureFd out;
        QVERIFY(backend.rewrite(case_line(which), job));
        QCOMPARE(out.take(), printed ? (said + "\n").toUtf8() : QByteArray());
        QCOMPARE(line, said);
        QCOMPARE(backend.last_second_pass(), said);
        QCOMPARE(fake.seen().size(), size_t(2));
    }

    void secondPass_neverRaisesTheFigure_data() {
        QTest::addColumn<QString>("source");
        // Each source line's answer back through each pivot; "=" gives the line as it was.
        QTest::addColumn<QStringList>("en");
        QTest::addColumn<QStringList>("ja");
        QTest::addColumn<QStringList>("ko");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("said");
        const QString a = "这一句话在经过英文往返以后依然大多原样留在了结果里面。";
        const QString a1 = "这一句话在经过英文往返以后依然大多原样留在其中。";  // 21 copied
        const QString b = "另外一行文字在英文往返之后已经被完全改写过了。";
        const QString c = "第三行里面的这些句子同样几乎没有经过任何的改动。";
        const QString c1 = "第三行里面的这些句子同样几乎没有改动。";  // 16 copied
        QTest::newRow("worse through Japanese, a tie through Korean: the line stays")
            << QString(a + "\n" + b) << QStringList{a1, reworded(b)} << QStringList{"=", "-"}
            << QStringList{a1.chopped(1) + "啊。", "-"} << QString(a1 + "\n" + reworded(b))
            << "高级去重：1 行经 ja、ko 再译，相同字数未减少，未改写";
        QTest::newRow("fewer through Japanese")
            << QString(a + "\n" + b) << QStringList{a1, reworded(b)}
            << QStringList{reworded(a), "-"} << QStringList{"-", "-"}
            << QString(reworded(a) + "\n" + reworded(b))
            << "高级去重：1 行经 ja 改写，相同 21 → 0 字";
        QTest::newRow("worse through Japanese, fewer through Korean")
            << a << QStringList{a1} << QStringList{"="} << QStringList{reworded(a)} << reworded(a)
            << "高级去重：1 行经 ko 改写，相同 21 → 0 字";
        QTest::newRow("two lines, each through its own pivot")
            << QString(a + "\n\n" + c) << QStringList{a1, "-", c1}
            << QStringList{reworded(a), "-", "="} << QStringList{"-", "-", reworded(c)}
            << QString(reworded(a) + "\n\n" + reworded(c))
            << "高级去重：2 行经 ja、ko 改写，相同 37 → 0 字";
        // Its first ten characters and the heading's last eight stand together in the source:
        // counted across the line break, taking the candidate would raise the figure from 13
        // to 18.
        const QString heading = "3.2 实验结果与分析";
        QTest::newRow("a candidate that continues the heading above it")
            << QString(heading + "\n本节给出了三组实验的结果，并与基线方法逐项进行了比较。")
            << QStringList{"=", "这里有三组实验的结论，并与基线方法逐项进行了比较。"}
            << QStringList{"-", "本节给出了三组实验的情况，也和基线方法一一做了对照。"}
            << QStringList{"-", "-"}
            << QString(heading + "\n本节给出了三组实验的情况，也和基线方法一一做了对照。")
            << "高级去重：1 行经 ja 改写，相同 13 → 0 字";
    }

    // A line takes another pivot's answer only when its copied count falls: the figure after
    // the pass is never above the one before it, and the line says what the pass did.
    void secondPass_neverRaisesTheFigure() {
        QFETCH(QString, source);
        QFETCH(QStringList, en);
        QFETCH(QStringList, ja);
        QFETCH(QStringList, ko);
        QFETCH(QString, expected);
        QFETCH(QString, said);
        const QStringList lines = source.split('\n');
        const QMap<QString, QStringList> answers{{"en", en}, {"jp", ja}, {"kor", ko}};
        LimitedTranslator fake(Kind::Reapi, 1000, 1000);
        fake.set_translator([&](const QString& line, const QString& target) {
            if (target != "zh") return target + ":" + line;
            const QString text = line.section(':', 1);
            const int i = lines.indexOf(text);
            if (i < 0 || text.isEmpty()) return text;
            const QString answer = answers.value(line.section(':', 0, 0)).value(i);
            return answer == "=" ? text : answer;  // "-": never asked
        });
        reapi::Reapi backend(fake.reapi_config());
        roundtrip::Job job;
        job.options.pivots = QStringList{"en", "ja", "ko"};
        job.options.second_pass = true;
        QString line;
        job.second_pass_line = &line;
        CaptureFd out;
        const std::optional<QString> result = backend.rewrite(source, job);
        QCOMPARE(out.take(), (said + "\n").toUtf8());
        QCOMPARE(result, expected);
        QCOMPARE(line, said);
        QStringList main;
        for (int i = 0; i < lines.size(); ++i) main << (en[i] == "=" ? lines[i] : en[i]);
        const int before = similarity::compare(source, main.join('\n'), 13).copied;
        const int after = similarity::compare(source, *result, 13).copied;
        QVERIFY(after <= before);
        if (said.contains("→")) {
            QVERIFY2(said.endsWith(QString("相同 %1 → %2 字").arg(before).arg(after)),
                     qPrintable(QString("%1 → %2").arg(before).arg(after)));
        }
    }

    void rateRefusal_isRetriedSilentlyThreeTimes_data() { add_kinds(); }

    void rateRefusal_isRetriedSilentlyThreeTimes() {
        QFETCH(Kind, kind);
        for (const int refusals : {3, 4}) {
            LimitedTranslator fake(kind, 20, 1000);
            auto backend = backend_of(kind, fake);
            fake.refuse_rate(refusals);
            const QString text = QString("第一句话。第二句话。第三句话。第四句话。第五句话。");
            CaptureFd out;
            const std::optional<QString> result = backend->rewrite(text, {});
            const QByteArray printed = out.take();
            const auto seen = fake.seen();
            if (refusals == 3) {
                QCOMPARE(printed, QByteArray());
                QCOMPARE(LimitedTranslator::unmarked(*result), text);
                // The same request four times, 10, 20 and 40 ms apart at least.
                QVERIFY(seen[1].time - seen[0].time >= 10ms);
                QVERIFY(seen[2].time - seen[1].time >= 20ms);
                QVERIFY(seen[3].time - seen[2].time >= 40ms);
                QCOMPARE(seen[3].text, seen[0].text);
            } else {
                QVERIFY(!result);
                QCOMPARE(printed.count('\n'), 1);
                QCOMPARE(seen.size(), size_t(4));
            }
        }
    }

    void failures_data() { add_kinds(); }

    // A failure in the middle ends the rewrite: no text, its one line, nothing sent after it.
    // A line count that does not match sends that request's pieces one by one.
    void failures() {
        QFETCH(Kind, kind);
        const QString text = QString("甲句。\n乙句。\n丙丁戊己。");
        {
            LimitedTranslator fake(kind, 7, 1000);
            auto backend = backend_of(kind, fake);
            fake.set_override([kind](int index, const QString&) -> std::string {
                if (index != 2) return {};
                return kind == Kind::Reapi
                           ? R"({"error_code":"54001","error_msg":"Invalid Sign"})"
                           : R"({"Response":{"Error":{"Code":"InternalError","Message":"x"},)"
                             R"("RequestId":"r"}})";
            });
            CaptureFd out;
            QVERIFY(!backend->rewrite(text, {}));
            const QByteArray printed = out.take();
            QCOMPARE(printed.count('\n'), 1);
            QVERIFY(printed.contains(kind == Kind::Reapi ? "54001" : "InternalError"));
            QCOMPARE(fake.seen().size(), size_t(3));
        }
        {
            LimitedTranslator fake(kind, 7, 1000);
            auto backend = backend_of(kind, fake);
            fake.join_lines(true);
            CaptureFd out;
            const std::optional<QString> result = backend->rewrite(text, {});
            QCOMPARE(out.take(), QByteArray());
            QVERIFY(result);
            QCOMPARE(LimitedTranslator::unmarked(*result), text);
            bool alone = false;  // some piece went out by itself after a joined answer
            for (const auto& s : fake.seen()) alone |= s.text == QString("乙句。");
            QVERIFY(alone);
        }
    }

    void trailingLineBreak_data() { add_kinds(); }

    // One line break too many at the end of an answer ends its last line; two are a mismatch,
    // and its pieces go again one by one.
    void trailingLineBreak() {
        QFETCH(Kind, kind);
        const QString text = QString("甲乙。\n丙丁。\n戊己庚辛壬癸子丑寅卯。");
        for (const QString extra : {QString("\n"), QString("\n\n")}) {
            LimitedTranslator fake(kind, 10, 1000);
            auto backend = backend_of(kind, fake);
            fake.set_override([&fake, extra](int index, const QString& sent) -> std::string {
                // A request of two lines, then one of a single line (with "\n\n" that one is
                // the first piece sent again alone, and answered plainly).
                if (index != 0 && (index != 1 || extra.size() != 1)) return {};
                QStringList lines;
                for (const QString& line : sent.split('\n')) lines << "«" + line + "»";
                lines.last() += extra;
                return fake.success(lines, "en");
            });
            CaptureFd out;
            const std::optional<QString> result = backend->rewrite(text, {});
            QCOMPARE(out.take(), QByteArray());
            QVERIFY(result);
            QCOMPARE(LimitedTranslator::unmarked(*result), text);
            bool alone = false;  // a piece went again by itself
            for (const auto& s : fake.seen()) alone |= s.text == QString("丙丁。");
            QCOMPARE(alone, extra.size() == 2);
        }
    }

    // The English halves of one line meet with a space, so that the way back sees the
    // sentence end and the words apart. (Back in Chinese, here the English repeated, the
    // pieces meet without one.)
    void englishHalves_areJoinedWithASpace_data() { add_kinds(); }

    void englishHalves_areJoinedWithASpace() {
        QFETCH(Kind, kind);
        LimitedTranslator fake(kind, 12, 1000);
        auto backend = backend_of(kind, fake);
        fake.set_override([&fake](int index, const QString&) -> std::string {
            if (index == 0) return fake.success({"It is today."}, "en");
            if (index == 1) return fake.success({"He left."}, "en");
            return {};
        });
        CaptureFd out;
        const std::optional<QString> result =
            backend->rewrite(QString("第一句话在这里。第二句话在这里。"), {});
        QCOMPARE(out.take(), QByteArray());
        QVERIFY(result);
        QCOMPARE(LimitedTranslator::unmarked(*result), QString("It is today.He left."));
        const auto seen = fake.seen();
        QCOMPARE(seen.size(), size_t(4));
        QCOMPARE(seen[2].text, QString("It is today."));
        QCOMPARE(seen[3].text, QString("He left."));
    }

    // The way back from English is cut at ". ": the blank there goes in neither request, so a
    // service that keeps a line's blanks puts none between two Chinese sentences.
    void englishCutAtABlank_leavesNoBlankBetweenChineseSentences_data() { add_kinds(); }

    void englishCutAtABlank_leavesNoBlankBetweenChineseSentences() {
        QFETCH(Kind, kind);
        const QString first = "This is the first one.", second = "This is the second one.";
        LimitedTranslator fake(kind, 25, 1000);
        fake.set_translator([&](const QString& line, const QString& target) {
            QString out = line;
            if (target == "en")
                return out.replace("第一句话。", first + " ").replace("第二句话。", second);
            return out.replace(first, "第一句话。").replace(second, "第二句话。");
        });
        auto backend = backend_of(kind, fake);
        CaptureFd out;
        const std::optional<QString> result = backend->rewrite("　　第一句话。第二句话。\n", {});
        QCOMPARE(out.take(), QByteArray());
        QCOMPARE(result, std::optional<QString>("　　第一句话。第二句话。\n"));
        QCOMPARE(sequence(fake.seen()),
                 (QStringList{"en:　　第一句话。第二句话。\n", "zh:" + first, "zh:" + second}));
    }

    // Lines the caller names (a document's headings and tables) go nowhere, on either way or in
    // the second pass, and come back as they were, with kept structure off as on.
    void namedLines_areLeftAsTheyAre_data() {
        QTest::addColumn<bool>("second_pass");
        QTest::newRow("one pass") << false;
        QTest::newRow("with the second pass") << true;
    }

    void namedLines_areLeftAsTheyAre() {
        QFETCH(bool, second_pass);
        LimitedTranslator fake(Kind::Reapi, 1000, 1000);
        // Japanese rewords; English keeps every line, so the second pass has work.
        fake.set_translator([](const QString& line, const QString& target) {
            if (target != "zh") return target + ":" + line;
            const QString text = line.section(':', 1);
            return line.startsWith("jp:") ? reworded(text) : text;
        });
        reapi::Reapi backend(fake.reapi_config());
        const QString text =
            "第一段的文字经过往返之后仍然保持不变的样子。\n"
            "表格里的一行文字不应发送出去，也不该被改写。\n"
            "第三段里引用了⟦[12]⟧一处文献，这里也会被改写。";
        roundtrip::Job job;
        job.options.keep_structure = false;
        job.options.leave = {false, true, false};
        job.options.second_pass = second_pass;
        job.options.pivots = QStringList{"en", "ja"};
        const std::optional<QString> result = backend.rewrite(text, job);
        QVERIFY(result);
        const QStringList lines = result->split('\n');
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[1], text.section('\n', 1, 1));
        for (const auto& seen : fake.seen()) {
            QVERIFY2(!seen.text.contains("表格里的一行"), qPrintable(seen.text));
            QVERIFY2(!seen.text.contains(QChar(0x27E6)), qPrintable(seen.text));
        }
        QVERIFY(lines[2].contains("⟦[12]⟧"));
        if (second_pass) QCOMPARE(lines[0], reworded(text.section('\n', 0, 0)));
    }

    void oneLineAnsweredWithTwo_failsWithoutGuessing() {
        LimitedTranslator fake(Kind::Reapi, 4, 1000);
        reapi::Reapi backend(fake.reapi_config());
        fake.set_override([](int, const QString&) {
            return std::string(R"({"trans_result":[{"dst":"a"},{"dst":"b"}]})");
        });
        CaptureFd out;
        QVERIFY(!backend.rewrite(QString("一二三。四五六。"), {}));
        const QByteArray printed = out.take();
        QCOMPARE(printed.count('\n'), 1);
        QVERIFY(printed.contains("2 lines"));
    }

    void keptSpans_comeBackAsWritten_data() { add_kinds(); }

    // Terms, citation marks and addresses come back as written; a line whose placeholders
    // were eaten goes again whole and unmasked, and one line names what it could not keep.
    void keptSpans_comeBackAsWritten() {
        QFETCH(Kind, kind);
        const QString first =
            "　　图神经网络的鲁棒性见[12]与［3］，代码在https://example.org/gnn，"
            "联系li@example.edu。";
        const QString eaten = "吃：鲁棒性[5]与图神经网络。";
        const QString text = first + "\n\n宽：鲁棒性[2-4]很好。\n" + eaten + "\n无保留的一行。";
        LimitedTranslator fake(kind, 1000, 1000);
        fake.set_translator(rewording);
        auto backend = backend_of(kind, fake);
        roundtrip::Job job;
        job.options.keep = QStringList{"鲁棒性", "图神经网络"};
        CaptureFd out;
        const std::optional<QString> result = backend->rewrite(text, job);
        const QByteArray printed = out.take();
        QCOMPARE(result, first +
                             "\n\n宽：鲁棒性[2-4]很好。\n吃：稳健性（5）与图形神经网络。\n"
                             "无保留的一行。");
        QCOMPARE(printed.count('\n'), 1);
        for (const char* lost : {"吃：鲁棒性", "“鲁棒性”", "“[5]”", "“图神经网络”"})
            QVERIFY2(printed.contains(lost), printed.constData());
        int alone = 0;
        for (const auto& s : fake.seen()) {
            if (s.text == eaten) {
                ++alone;
                QCOMPARE(s.target, QString("en"));
                continue;
            }
            QVERIFY2(!s.text.contains("鲁棒性") && !s.text.contains("[12]") &&
                         !s.text.contains("example"),
                     qPrintable(s.text));
        }
        QCOMPARE(alone, 1);
        QCOMPARE(fake.over_limit() + fake.too_fast(), 0);

        // A text without kept spans goes as it always has.
        LimitedTranslator plain(kind, 1000, 1000);
        auto other = backend_of(kind, plain);
        QVERIFY(other->rewrite("  无保留。\n\n", job));
        QCOMPARE(plain.seen().size(), size_t(2));
        QCOMPARE(plain.seen()[0].text, QString("  无保留。\n\n"));
    }

    // Lines are kept in the cache masked; their placeholders are numbered by the line alone,
    // so that a kept answer serves whatever span stands behind them.
    void keptSpans_cachedLinesStayCorrect() {
        Pacer pacer(1000);
        QMap<QPair<QString, QString>, QString> cache;
        int requests = 0;
        roundtrip::Service service;
        service.pacer = &pacer;
        service.request = [&requests](const QString& text, const QString& target,
                                      const roundtrip::Sending&) {
            ++requests;
            QStringList lines;
            for (const QString& line : text.split('\n'))
                lines << (target == "zh" ? line.mid(1) : "~" + line);
            roundtrip::Attempt attempt;
            attempt.text = lines.join('\n');
            return attempt;
        };
        service.cached = [&cache](const QString& line,
                                  const QString& target) -> std::optional<QString> {
            const auto it = cache.constFind({line, target});
            if (it == cache.constEnd()) return std::nullopt;
            return *it;
        };
        service.keep = [&cache](const QString& line, const QString& target, const QString& answer) {
            cache[{line, target}] = answer;
        };
        roundtrip::Job job;
        job.options.keep = QStringList{"鲁棒性", "图神经网络"};
        QCOMPARE(roundtrip::run(service, "用鲁棒性的方法。\n其他。", job),
                 std::optional<QString>("用鲁棒性的方法。\n其他。"));
        QCOMPARE(requests, 2);
        QCOMPARE(cache.value({"用{1}的方法。", "en"}), QString("~用{1}的方法。"));
        QCOMPARE(roundtrip::run(service, "用图神经网络的方法。\n其他。", job),
                 std::optional<QString>("用图神经网络的方法。\n其他。"));
        QCOMPARE(requests, 2);
    }

    void structureLines_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QStringList>("keep");
        QTest::newRow("default back-end") << Kind::Reapi << 1000 << QStringList();
        QTest::newRow("advanced back-end") << Kind::Txapi << 1000 << QStringList();
        QTest::newRow("a request a line") << Kind::Reapi << 12 << QStringList();
        QTest::newRow("kept terms masked") << Kind::Txapi << 1000 << QStringList{"系统", "正文"};
    }

    // Headings, captions and table rows are sent neither way and come back byte for byte,
    // counted as done; with keep_structure off they go like any line.
    void structureLines() {
        QFETCH(Kind, kind);
        QFETCH(int, maxChars);
        QFETCH(QStringList, keep);
        const QStringList structure{"3.2 实验结果", "\t图 3-1 系统结构\r", "召回率/%\t85\t90",
                                    "　第三章 结论"};
        const QString text = structure[0] + "\n　　这是正文的第一句话。\n" + structure[1] + "\n" +
                             structure[2] + "\n\n" + structure[3] + "\n第二段正文。";
        for (const bool on : {true, false}) {
            LimitedTranslator fake(kind, maxChars, 1000);
            auto backend = backend_of(kind, fake);
            roundtrip::Job job;
            job.options.keep = keep;
            job.options.keep_structure = on;
            std::vector<roundtrip::Progress> reports;
            job.progress = [&reports](const roundtrip::Progress& p) { reports.push_back(p); };
            CaptureFd out;
            const std::optional<QString> result = backend->rewrite(text, job);
            QCOMPARE(out.take(), QByteArray());
            QVERIFY(result);
            QCOMPARE(LimitedTranslator::unmarked(*result), text);
            QCOMPARE(backend->last_structure_lines(), on ? 4 : 0);
            QString sent;
            for (const auto& s : fake.seen()) sent += s.text + "\n";
            for (const QString& line : structure) {
                QCOMPARE(sent.contains(line.trimmed().left(5)), !on);
                if (on) QVERIFY(result->split('\n').contains(line));
            }
            QVERIFY(sent.contains("第一句话"));
            QCOMPARE(reports.back().done, reports.back().total);
            // Each line its own request: those left as they are saved some.
            if (on && maxChars == 12) QVERIFY(reports.back().done > int(fake.seen().size()));
            QCOMPARE(fake.over_limit() + fake.too_fast(), 0);
        }
    }

    // In the second pass a caption that keeps its runs is never sent again; with only such
    // lines left, the pass sends nothing.
    void structureLines_secondPass() {
        const QString caption = "图 3-1 基于图神经网络的系统总体结构与各个模块之间的关系";
        for (const QChar first : {u'一', u'二'}) {
            LimitedTranslator fake(Kind::Txapi, 1000, 1000);
            fake.set_translator(pivot_dependent);
            auto backend = backend_of(Kind::Txapi, fake);
            roundtrip::Job job;
            job.options.pivots = QStringList{"en", "ja"};
            job.options.second_pass = true;
            job.options.keep = QStringList{"图神经网络"};
            CaptureFd out;
            const std::optional<QString> result =
                backend->rewrite(case_line(first) + "\n" + caption, job);
            out.take();
            QCOMPARE(result, reworded(case_line(first)) + "\n" + caption);
            const auto through = sent_through(fake.seen());
            QVERIFY(!through.contains(u'图'));
            QCOMPARE(fake.seen().size(), size_t(first == u'一' ? 4 : 2));
        }
    }

    void leaveLines_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<bool>("secondPass");
        QTest::addColumn<QStringList>("keep");
        QTest::newRow("default back-end, one request")
            << Kind::Reapi << 1000 << false << QStringList();
        QTest::newRow("advanced back-end, a request a line")
            << Kind::Txapi << 30 << false << QStringList();
        QTest::newRow("kept terms masked")
            << Kind::Txapi << 1000 << false << QStringList{"英文", "来源"};
        QTest::newRow("second pass") << Kind::Txapi << 1000 << true << QStringList();
    }

    // Lines the options leave (those no source flags) are sent neither way nor in the second
    // pass, come back byte for byte, and the requests they save count as done.
    void leaveLines() {
        QFETCH(Kind, kind);
        QFETCH(int, maxChars);
        QFETCH(bool, secondPass);
        QFETCH(QStringList, keep);
        const QStringList lines{case_line(u'一'), "这一段是学生自己写的，没有出现在任何来源里。",
                                case_line(u'四'), "　　第二段也是自己写的文字，来源里没有。\r"};
        LimitedTranslator fake(kind, maxChars, 1000);
        if (secondPass) fake.set_translator(pivot_dependent);
        auto backend = backend_of(kind, fake);
        roundtrip::Job job;
        job.options.keep = keep;
        job.options.leave = {false, true, false, true};
        if (secondPass) {
            job.options.pivots = QStringList{"en", "ja"};
            job.options.second_pass = true;
        }
        std::vector<roundtrip::Progress> reports;
        job.progress = [&reports](const roundtrip::Progress& p) { reports.push_back(p); };
        CaptureFd out;
        const std::optional<QString> result = backend->rewrite(lines.join('\n'), job);
        out.take();
        QVERIFY(result);
        const QStringList got = result->split('\n');
        QCOMPARE(got.size(), 4);
        QCOMPARE(got[1], lines[1]);
        QCOMPARE(got[3], lines[3]);
        if (secondPass) {
            QCOMPARE(got[0], reworded(lines[0]));
            QCOMPARE(got[2], lines[2]);  // Japanese made it three times as long: refused
        } else {
            QCOMPARE(LimitedTranslator::unmarked(*result), lines.join('\n'));
            QVERIFY(got[0] != lines[0]);
        }
        QVERIFY(!fake.seen().empty());
        QString sent;
        for (const auto& s : fake.seen()) sent += s.text + "\n";
        QVERIFY2(!sent.contains("自己写的"), qPrintable(sent));
        QVERIFY(sent.contains("一号段落") && sent.contains("四号段落"));
        QCOMPARE(reports.back().done, reports.back().total);
        QCOMPARE(fake.over_limit() + fake.too_fast(), 0);

        // Every line left: nothing is sent, and the text comes back as it is.
        LimitedTranslator idle(kind, maxChars, 1000);
        auto quiet = backend_of(kind, idle);
        roundtrip::Job all = job;
        all.options.leave = {true, true, true, true};
        reports.clear();
        CaptureFd none;
        QCOMPARE(quiet->rewrite(lines.join('\n'), all), std::optional<QString>(lines.join('\n')));
        // The second pass finds nothing to send again, and says so.
        QCOMPARE(QString::fromUtf8(none.take()).trimmed(),
                 secondPass ? QString("高级去重：没有需要再改写的行") : QString());
        QCOMPARE(int(idle.seen().size()), 0);
    }

    void cancel_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("between requests") << "between";
        QTest::newRow("during a pacing wait") << "wait";
        QTest::newRow("during a request") << "request";
    }

    // Cancel stops before the next request, or abandons the one under way, writes nothing
    // and gives no text.
    void cancel() {
        QFETCH(QString, when);
        const bool inPacingWait = when == "wait";
        LimitedTranslator fake(Kind::Reapi, 5, inPacingWait ? 0.05 : 1000);
        if (when == "request") {
            fake.set_override([](int, const QString&) {
                std::this_thread::sleep_for(2s);
                return std::string();
            });
        }
        reapi::Reapi backend(fake.reapi_config());
        std::atomic<bool> stop{false};
        roundtrip::Job job;
        job.cancel = &stop;
        job.progress = [&stop, when](const roundtrip::Progress& p) {
            if (when == "between" && p.done == 2) stop = true;
        };
        std::thread canceller;
        if (when != "between") {
            canceller = std::thread([&stop] {
                std::this_thread::sleep_for(200ms);
                stop = true;
            });
        }
        CaptureFd out;
        const auto started = std::chrono::steady_clock::now();
        QVERIFY(!backend.rewrite(QString("一句。二句。三句。四句。五句。"), job));
        const auto took = std::chrono::steady_clock::now() - started;
        if (canceller.joinable()) canceller.join();
        QCOMPARE(out.take(), QByteArray());
        QCOMPARE(fake.seen().size(), size_t(when == "between" ? 2 : 1));
        if (inPacingWait) QVERIFY(took < 10s);          // the next turn was 20 s away
        if (when == "request") QVERIFY(took < 1900ms);  // the answer was 2 s away
    }
    void inFlight_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("outOfOrder");
        QTest::newRow("default back-end") << Kind::Reapi << false;
        QTest::newRow("advanced back-end") << Kind::Txapi << false;
        QTest::newRow("answers out of order") << Kind::Reapi << true;
    }

    // Several requests under way at once: no arrival comes sooner than the rate allows, the
    // answers go back in their order whatever order they come in, and each is counted once.
    void inFlight() {
        QFETCH(Kind, kind);
        QFETCH(bool, outOfOrder);
        constexpr int kRequests = 6;
        LimitedTranslator fake(kind, 12, 2);
        // Out of order: every third request takes long enough for the next two to pass it.
        fake.set_delay(
            [outOfOrder](int index) { return outOfOrder && index % 3 == 0 ? 1200ms : 700ms; });
        auto backend = flying(kind, fake, 4);
        const QString text = request_lines(kRequests);
        QCOMPARE(backend->requests_needed(text), kRequests);
        std::vector<roundtrip::Progress> reports;
        roundtrip::Job job;
        job.progress = [&reports](const roundtrip::Progress& p) { reports.push_back(p); };
        CaptureFd out;
        const std::optional<QString> result = backend->rewrite(text, job);
        QCOMPARE(out.take(), QByteArray());
        QVERIFY(result);
        QCOMPARE(LimitedTranslator::unmarked(*result), text);
        QCOMPARE(fake.too_fast(), 0);
        QCOMPARE(fake.over_limit(), 0);
        QVERIFY(fake.most_at_once() > 1);
        QVERIFY(fake.most_at_once() <= 4);
        const auto seen = fake.seen();
        QCOMPARE(seen.size(), size_t(2 * kRequests));
        // Each way started in its order, and the way back once the English had all come.
        const QStringList sent = sequence(seen);
        for (int i = 0; i < kRequests; ++i) {
            QCOMPARE(sent[i], QString("en:") + text.section('\n', i, i));
            QVERIFY(
                sent[kRequests + i].startsWith("zh:«第" + QString("%1").arg(i, 2, 10, QChar('0'))));
        }
        // Each answer counted once, as it came; once the English was whole, the way back's
        // estimate beyond its plan counted as done, once.
        int ones = 0, jumps = 0;
        for (size_t i = 1; i < reports.size(); ++i) {
            const int step = reports[i].done - reports[i - 1].done;
            ones += step == 1;
            jumps += step > 1;
        }
        QCOMPARE(reports.front().done, 0);
        QCOMPARE(ones, 2 * kRequests);
        QVERIFY(jumps <= 1);
        check_progress(reports, 1, 2);
        qint64 chars = 0;
        for (const auto& s : seen) chars += passage::length(s.text);
        QCOMPARE(backend->last_sent(), chars);
    }

    // One at a time, each request starts an interval after the answer before it, and the
    // fake sees the same requests in the same order as with several under way.
    void inFlight_oneSendsAsBefore() {
        LimitedTranslator one(Kind::Reapi, 12, 2), four(Kind::Reapi, 12, 2);
        one.set_delay([](int) { return 100ms; });
        four.set_delay([](int) { return 100ms; });
        const QString text = request_lines(4);
        QVERIFY(flying(Kind::Reapi, one, 1)->api(text));
        QVERIFY(flying(Kind::Reapi, four, 4)->api(text));
        QCOMPARE(one.most_at_once(), 1);
        const auto seen = one.seen();
        for (size_t i = 1; i < seen.size(); ++i) {
            QVERIFY(seen[i].time - seen[i - 1].time >= 600ms);  // its answer, then 1/rate
        }
        QCOMPARE(sequence(seen), sequence(four.seen()));
    }

    // The first failure abandons the requests under way and ends the rewrite with its one
    // line.
    void inFlight_failureInTheMiddle() {
        LimitedTranslator fake(Kind::Reapi, 12, 2);
        fake.set_delay([](int index) { return index == 3 ? 0ms : 4s; });
        fake.set_override([](int index, const QString&) -> std::string {
            if (index != 3) return {};
            return R"({"error_code":"54001","error_msg":"Invalid Sign"})";
        });
        auto backend = flying(Kind::Reapi, fake, 4);
        reason::Failure failure;
        roundtrip::Job job;
        job.failure = &failure;
        CaptureFd out;
        const auto started = std::chrono::steady_clock::now();
        QVERIFY(!backend->rewrite(request_lines(8), job));
        const auto took = std::chrono::steady_clock::now() - started;
        const QByteArray printed = out.take();
        QCOMPARE(printed.count('\n'), 1);
        QVERIFY(printed.contains("54001"));
        QCOMPARE(failure.code, QString("54001"));
        QCOMPARE(fake.seen().size(), size_t(4));  // nothing started after the failure
        QVERIFY(took < 3500ms);                   // the others' answers were 4 s away
    }

    // Requests that never connect never take a turn: the first failure still ends the
    // rewrite at once, with its one line, instead of leaving the others waiting for it.
    void inFlight_noConnection() {
        LimitedTranslator fake(Kind::Reapi, 12, 2);
        reapi::Config config = fake.reapi_config();
        config.host = QStringLiteral("127.0.0.1:%1").arg(refused_port());
        config.in_flight = 4;
        reapi::Reapi backend(config);
        CaptureFd out;
        const auto started = std::chrono::steady_clock::now();
        QVERIFY(!backend.rewrite(request_lines(8), {}));
        QVERIFY(std::chrono::steady_clock::now() - started < 3s);
        QCOMPARE(out.take().count('\n'), 1);
        QVERIFY(fake.seen().empty());
    }

    // A request held up between its turn and its write holds back the next: each way's
    // requests are written in their order, a spacing apart, so the service still sees them
    // 1/rate apart.
    void inFlight_spacedFromTheWrite() {
        using Clock = std::chrono::steady_clock;
        Pacer pacer(100);
        std::mutex mutex;
        QMap<QString, Clock::time_point> written;  // "en:text"
        roundtrip::Service service;
        service.max_chars = 12;
        service.in_flight = 4;
        service.pacer = &pacer;
        service.request = [&](const QString& text, const QString& target,
                              const roundtrip::Sending& sending) {
            roundtrip::Attempt attempt;
            if (!sending.turn || !sending.turn()) return attempt;
            if (text.contains("01")) std::this_thread::sleep_for(100ms);
            {
                std::lock_guard<std::mutex> lock(mutex);
                written[target + ":" + text] = Clock::now();
            }
            if (sending.gone) sending.gone();
            std::this_thread::sleep_for(50ms);
            attempt.text = text;
            return attempt;
        };
        const QString text = request_lines(4);
        QCOMPARE(roundtrip::run(service, text), std::optional<QString>(text));
        QCOMPARE(written.size(), 8);
        for (const QString target : {"en", "zh"}) {
            for (int i = 1; i < 4; ++i) {
                const auto before = written.value(target + ":" + text.section('\n', i - 1, i - 1));
                const auto after = written.value(target + ":" + text.section('\n', i, i));
                QVERIFY2(after - before >= pacer.spacing(),
                         qPrintable(QString("%1 line %2").arg(target).arg(i)));
            }
        }
    }

    // The plain-HTTP fake judges a request by when it reached the machine, not by when its
    // server got to read it: a server that reads 300 ms late still learns when it came, for
    // each request of a kept connection.
    void fake_stampsWhenTheRequestCame() {
        int port = 0;
        const int listener = listen_on_loopback(4, &port);
        QVERIFY(listener >= 0);
        StampingRelay relay(port);
        const int client = connect_to_loopback(relay.host().section(':', 1).toInt());
        QVERIFY(client >= 0);
        const int server = ::accept(listener, nullptr, nullptr);
        QVERIFY(server >= 0);

        for (int request = 0; request < 2; ++request) {
            const auto sent = std::chrono::steady_clock::now();
            const char get[] = "GET / HTTP/1.1\r\n\r\n";
            QCOMPARE(::send(client, get, sizeof get - 1, 0), ssize_t(sizeof get - 1));
            std::this_thread::sleep_for(300ms);
            char got[64];
            QCOMPARE(::recv(server, got, sizeof get - 1, MSG_WAITALL), ssize_t(sizeof get - 1));
            const auto came = relay.arrival(peer_port(server));
            QVERIFY(came);
            QVERIFY(*came - sent > -5ms);
            QVERIFY(*came - sent < 100ms);
            const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
            QCOMPARE(::send(server, answer, sizeof answer - 1, 0), ssize_t(sizeof answer - 1));
            QCOMPARE(::recv(client, got, sizeof answer - 1, MSG_WAITALL),
                     ssize_t(sizeof answer - 1));
        }
        for (int fd : {client, server, listener}) ::close(fd);
    }

    // Cancel abandons every request under way, writes nothing and gives no text.
    void inFlight_cancel() {
        LimitedTranslator fake(Kind::Reapi, 12, 2);
        fake.set_delay([](int) { return 4s; });
        auto backend = flying(Kind::Reapi, fake, 4);
        std::atomic<bool> stop{false};
        roundtrip::Job job;
        job.cancel = &stop;
        std::thread canceller([&stop] {
            std::this_thread::sleep_for(1900ms);
            stop = true;
        });
        CaptureFd out;
        const auto started = std::chrono::steady_clock::now();
        QVERIFY(!backend->rewrite(request_lines(8), job));
        const auto took = std::chrono::steady_clock::now() - started;
        canceller.join();
        QCOMPARE(out.take(), QByteArray());
        QVERIFY(fake.most_at_once() > 1);
        QCOMPARE(fake.seen().size(), size_t(4));
        QVERIFY(took < 3500ms);  // within a second of the cancel, the answers 4 s away
    }

    void inFlight_setUpsOverlap_data() {
        QTest::addColumn<int>("perConnection");  // requests a connection serves
        QTest::newRow("connections kept") << 100;
        QTest::newRow("a connection a request") << 1;
    }

    // Against a service whose connections take 300 ms to set up: kept, a rewrite needs no more
    // connections than it has requests under way at once, both ways together; made anew for
    // each request, one is set up while others go out, in their order and spacing.
    void inFlight_setUpsOverlap() {
        QFETCH(int, perConnection);
        LimitedTranslator fake(Kind::Reapi, 12, 10, LimitedTranslator::Arrival::Reached,
                               {300ms, perConnection});
        auto backend = flying(Kind::Reapi, fake, 3);
        const QString text = request_lines(6);
        CaptureFd out;
        const std::optional<QString> result = backend->rewrite(text, {});
        QCOMPARE(out.take(), QByteArray());
        QVERIFY(result);
        QCOMPARE(LimitedTranslator::unmarked(*result), text);
        QCOMPARE(fake.too_fast(), 0);
        const QStringList sent = sequence(fake.seen());
        for (int i = 0; i < 6; ++i) QCOMPARE(sent[i], "en:" + text.section('\n', i, i));
        if (perConnection > 1) {
            QCOMPARE(fake.connections(), 3);
        } else {
            QCOMPARE(fake.connections(), 12);
            QVERIFY(fake.overlapped() > 0);
        }
    }

    void inFlight_keepsEveryAnswer_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("slow");        // fails after 300 ms, or cancels after 50 ms
        QTest::addColumn<bool>("cancels");        // the rewrite instead of failing
        QTest::addColumn<int>("answerMs");        // every other request's
        QTest::addColumn<QStringList>("resent");  // to English by the next run
        const QString lines = request_lines(8);
        const auto line = [&lines](int i) { return lines.section('\n', i, i); };
        QTest::newRow("a failure while later answers come")
            << lines << line(1) << false << 20 << QStringList{line(1)};
        // The answers under way come after the stop; the requests never started go next time.
        QTest::newRow("a cancel while answers are under way")
            << lines << line(1) << true << 400
            << QStringList{line(1), line(4), line(5), line(6), line(7)};
        // A line in three requests is kept only whole: its answered pieces go again with it.
        const QStringList pieces{QString(12, u'甲'), QString(12, u'乙'), QString(6, u'丙')};
        QTest::newRow("a failed piece of a line")
            << line(0) + "\n" + pieces.join("") + "\n" + line(2) << pieces[1] << false << 20
            << pieces;
    }

    // Every answer paid for is kept, whatever order it came in and however the rewrite ended,
    // so that the next run sends only what was never answered. Each line is kept once, and
    // the cache is used on the rewrite's own thread only.
    void inFlight_keepsEveryAnswer() {
        QFETCH(QString, text);
        QFETCH(QString, slow);
        QFETCH(bool, cancels);
        QFETCH(int, answerMs);
        QFETCH(QStringList, resent);
        Pacer pacer(1000);
        std::atomic<bool> stop{false}, first{true};
        std::mutex mutex;
        QStringList sent, kept;  // sent: to English
        QMap<QPair<QString, QString>, QString> cache;
        const auto here = std::this_thread::get_id();
        bool elsewhere = false;
        roundtrip::Service service;
        service.max_chars = 12;
        service.in_flight = 4;
        service.pacer = &pacer;
        service.request = [&](const QString& t, const QString& target,
                              const roundtrip::Sending& sending) {
            roundtrip::Attempt attempt;
            if (sending.turn && !sending.turn()) return attempt;
            if (target == "en") {
                std::lock_guard<std::mutex> lock(mutex);
                sent << t;
            }
            if (sending.gone) sending.gone();
            if (first && t == slow) {
                std::this_thread::sleep_for(cancels ? 50ms : 300ms);
                if (cancels) stop = true;
                attempt.error = "refused";
                return attempt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(first ? answerMs : 0));
            attempt.text = t;
            return attempt;
        };
        service.answered = [&](const QString&, const roundtrip::Attempt&) {
            elsewhere |= std::this_thread::get_id() != here;
        };
        service.cached = [&](const QString& line, const QString& target) -> std::optional<QString> {
            elsewhere |= std::this_thread::get_id() != here;
            const auto it = cache.constFind({line, target});
            if (it == cache.constEnd()) return std::nullopt;
            return *it;
        };
        service.keep = [&](const QString& line, const QString& target, const QString& answer) {
            elsewhere |= std::this_thread::get_id() != here;
            if (first) kept << line;
            cache[{line, target}] = answer;
        };
        roundtrip::Job job;
        job.cancel = &stop;
        CaptureFd out;
        QVERIFY(!roundtrip::run(service, text, job));
        QCOMPARE(out.take().count('\n'), cancels ? 0 : 1);
        QCOMPARE(QSet<QString>(kept.begin(), kept.end()).size(), kept.size());

        first = false;
        stop = false;
        service.in_flight = 1;  // the order it sends in
        sent.clear();
        QVERIFY(roundtrip::run(service, text, job));
        QCOMPARE(sent, resent);
        QVERIFY(!elsewhere);
    }
};

QTEST_GUILESS_MAIN(TestRoundtrip)
#include "tst_roundtrip.moc"
