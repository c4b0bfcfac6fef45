/*
 * Checks the Chinese messages that a failed rewrite or recognition, or an incomplete settings
 * file, is turned into. Table rows build a reason::Failure from a service code, a transfer trouble
 * or a bare kind, and the test of the same name compares the text made from it, character for
 * character. The settings test instead fills one Settings object step by step and checks which
 * names are still reported, so its statements depend on their order.
 */
#include <QtTest>

#include "reason.h"
#include "settings.h"

// Lets QtTest store a Failure in a table column and QFETCH read it back; it has to stand outside
// any namespace and before the first addColumn that uses the type.
Q_DECLARE_METATYPE(reason::Failure)

namespace {

// Sets nothing but the trouble in the reply, so the rows differ only by trouble and host.
reason::Failure network(http::Trouble trouble, const QString& host) {
    http::Result reply;
    reply.trouble = trouble;
    return reason::network(reply, host);
}

// Fills the fields directly, for kinds whose row needs no service code to be interpreted; without
// a code the text has no number to quote.
reason::Failure of_kind(reason::Failure::Kind kind, const QString& code = QString()) {
    reason::Failure failure;
    failure.kind = kind;
    failure.code = code;
    return failure;
}

}  // namespace

class TestReason : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this once, then runs rewriteLine for each row; column names and types must
    // match the QFETCH lines there.
    void rewriteLine_data() {
        using Kind = reason::Failure::Kind;
        QTest::addColumn<reason::Failure>("failure");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("line");
        QTest::newRow("quota, general service") << reason::refused("54004") << ""
                                                << "翻译失败：额度已用完（54004）";
        QTest::newRow("quota, machine translation")
            << reason::refused("FailedOperation.NoFreeAmount") << ""
            << "翻译失败：额度已用完（FailedOperation.NoFreeAmount）";
        QTest::newRow("wrong key") << reason::refused("54001") << ""
                                   << "翻译失败：签名错误，请检查 app_id 和 key（54001）";
        // The line gives the general authentication wording and still quotes the full code.
        QTest::newRow("an authentication code of its own group")
            << reason::refused("AuthFailure.Whatever") << ""
            << "翻译失败：身份验证失败（AuthFailure.Whatever）";
        QTest::newRow("unknown code") << reason::refused("77") << ""
                                      << "翻译失败：服务返回错误（77）";
        QTest::newRow("time-out") << network(http::Trouble::Timeout, "api.example") << ""
                                  << "翻译失败：无法连接 api.example（超时）";
        QTest::newRow("no such host") << network(http::Trouble::Resolve, "api.example") << ""
                                      << "翻译失败：无法连接 api.example（找不到主机）";
        QTest::newRow("refused") << network(http::Trouble::Connect, "127.0.0.1:9") << ""
                                 << "翻译失败：无法连接 127.0.0.1:9（连接被拒绝）";
        QTest::newRow("certificate") << network(http::Trouble::Certificate, "api.example") << ""
                                     << "翻译失败：无法连接 api.example（证书验证失败）";
        // An empty host is replaced by the word 服务, so the sentence keeps its object.
        QTest::newRow("other transfer error") << network(http::Trouble::Other, "") << ""
                                              << "翻译失败：无法连接 服务（网络错误）";
        // The host is passed but must not appear: the connection worked, only the answer was too
        // big.
        QTest::newRow("huge answer") << network(http::Trouble::TooLarge, "api.example") << ""
                                     << "翻译失败：服务的回答过大";
        QTest::newRow("HTTP status") << of_kind(Kind::Status, "502") << ""
                                     << "翻译失败：服务返回 HTTP 502";
        QTest::newRow("unreadable") << reason::unreadable() << ""
                                    << "翻译失败：无法读取服务的回答";
        // A default Failure gives the bare prefix, without a colon or brackets.
        QTest::newRow("nothing known") << reason::Failure() << ""
                                       << "翻译失败";
        // Without credentials the service's refusal, or a missing host, says less than this.
        QTest::newRow("missing settings first")
            << network(http::Trouble::Resolve, "") << "[translate] app_id 和 key"
            << "翻译失败：未设置 [translate] app_id 和 key";
    }

    void rewriteLine() {
        QFETCH(reason::Failure, failure);
        QFETCH(QString, missing);
        QFETCH(QString, line);
        // An empty missing leaves the failure's own text; a non-empty one takes its place.
        QCOMPARE(reason::rewrite_line(failure, missing), line);
    }

    void recognitionLine_data() {
        using Kind = reason::Failure::Kind;
        QTest::addColumn<reason::Failure>("failure");
        QTest::addColumn<QString>("line");
        QTest::newRow("image format")
            << reason::refused("216201") << "识别失败：图片格式错误（216201）";
        QTest::newRow("daily limit") << reason::refused("17") << "识别失败：今日额度已用完（17）";
        QTest::newRow("token") << of_kind(Kind::Token)
                               << "识别失败：无法取得访问令牌，请检查 [ocr] api_key 和 secret_key";
        QTest::newRow("file") << of_kind(Kind::File) << "识别失败：无法读取图片";
    }

    void recognitionLine() {
        QFETCH(reason::Failure, failure);
        QFETCH(QString, line);
        QCOMPARE(reason::recognition_line(failure, QString()), line);
    }

    void missingSettings() {
        Settings s;
        // Set first so that region stays out of the [tmt] list checked below.
        s.tmt.region = "ap-chengdu";  // what the reader gives when the file has none
        // Three names are joined as "a、b 和 c", two as "a 和 b", and one stands alone.
        QCOMPARE(reason::missing_translate(s), QString("[translate] app_id、key 和 host"));
        QCOMPARE(reason::missing_tmt(s), QString("[tmt] secret_id、secret_key 和 host"));
        QCOMPARE(reason::missing_ocr(s), QString("[ocr] api_key、secret_key 和 host"));
        s.translate.host = "api.example";
        s.translate.key = "  ";  // blanks are no key
        QCOMPARE(reason::missing_translate(s), QString("[translate] app_id 和 key"));
        s.translate.app_id = "1";
        s.translate.key = "k";
        // QString equality treats null and empty alike, so this accepts either when nothing is
        // missing.
        QCOMPARE(reason::missing_translate(s), QString());
        // The reverse case: the other three are filled and region alone is reported.
        s.tmt.region.clear();
        s.tmt.secret_id = s.tmt.secret_key = s.tmt.host = "x";
        QCOMPARE(reason::missing_tmt(s), QString("[tmt] region"));

        QCOMPARE(reason::settings_note("[tmt] region", "/home/u/.config/sorvane/sorvane.ini"),
                 QString("未设置 [tmt] region，请在“设置”中填写（设置文件：/home/u/.config/sorvane/"
                         "sorvane.ini）"));
        // With nothing missing there is no note, even though a path is given.
        QCOMPARE(reason::settings_note(QString(), "/x.ini"), QString());
    }
};

// The .moc include must follow because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestReason)
#include "tst_reason.moc"
