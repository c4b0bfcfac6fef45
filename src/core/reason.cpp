/*
 * Turns a failure, or a list of empty settings, into one line of Chinese for the user. Callers
 * build a Failure with the small constructors near the end, or fill one in themselves, and pass it
 * to rewrite_line() or recognition_line() with the text from one of the missing_ functions. Both
 * go through line(), which lets missing settings win and otherwise asks what() for the reason. For
 * a refusal, what() looks the service's code up through service_phrase(). Nothing is kept between
 * calls but the constant phrase table.
 */
#include "reason.h"

#include <QHash>
#include <utility>

#include "settings.h"

namespace reason {
namespace {

// The codes the services document, by what the user can do about them.
const QHash<QString, QString>& phrases() {
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid. A code must appear once only, since all services share these keys.
    static const QHash<QString, QString> table{
        // The general translation service.
        {QStringLiteral("52001"), QStringLiteral("服务超时，请重试")},
        {QStringLiteral("52002"), QStringLiteral("服务出错，请重试")},
        {QStringLiteral("52003"), QStringLiteral("app_id 无效或服务未开通")},
        {QStringLiteral("54000"), QStringLiteral("请求缺少参数")},
        {QStringLiteral("54001"), QStringLiteral("签名错误，请检查 app_id 和 key")},
        {QStringLiteral("54003"), QStringLiteral("请求过于频繁")},
        {QStringLiteral("54004"), QStringLiteral("额度已用完")},
        {QStringLiteral("54005"), QStringLiteral("长文本请求过于频繁")},
        {QStringLiteral("58000"), QStringLiteral("本机 IP 不在服务允许的范围内")},
        {QStringLiteral("58001"), QStringLiteral("不支持该语言方向")},
        {QStringLiteral("58002"), QStringLiteral("服务已关闭")},
        {QStringLiteral("90107"), QStringLiteral("认证未通过或未生效")},
        // The machine translation service.
        {QStringLiteral("AuthFailure.SecretIdNotFound"), QStringLiteral("secret_id 不存在")},
        {QStringLiteral("AuthFailure.InvalidSecretId"), QStringLiteral("secret_id 无效")},
        {QStringLiteral("AuthFailure.SignatureFailure"),
         QStringLiteral("签名错误，请检查 secret_id 和 secret_key")},
        {QStringLiteral("AuthFailure.SignatureExpire"), QStringLiteral("签名过期，请校准系统时间")},
        {QStringLiteral("AuthFailure.UnauthorizedOperation"), QStringLiteral("没有操作权限")},
        {QStringLiteral("FailedOperation.NoFreeAmount"), QStringLiteral("额度已用完")},
        {QStringLiteral("FailedOperation.ServiceIsolate"), QStringLiteral("账户欠费，服务已停用")},
        {QStringLiteral("FailedOperation.StopUsing"), QStringLiteral("服务已停用")},
        {QStringLiteral("FailedOperation.UserNotRegistered"), QStringLiteral("未开通机器翻译服务")},
        {QStringLiteral("RequestLimitExceeded"), QStringLiteral("请求过于频繁")},
        {QStringLiteral("LimitExceeded.LimitedAccessFrequency"), QStringLiteral("请求过于频繁")},
        {QStringLiteral("UnsupportedOperation.TextTooLong"), QStringLiteral("文本过长")},
        {QStringLiteral("UnsupportedOperation.UnsupportedLanguage"),
         QStringLiteral("不支持该语言")},
        {QStringLiteral("InternalError"), QStringLiteral("服务出错，请重试")},
        // The recognition service.
        {QStringLiteral("4"), QStringLiteral("服务繁忙，请稍后再试")},
        {QStringLiteral("6"), QStringLiteral("没有接口权限")},
        {QStringLiteral("14"), QStringLiteral("身份验证失败")},
        {QStringLiteral("17"), QStringLiteral("今日额度已用完")},
        {QStringLiteral("18"), QStringLiteral("请求过于频繁")},
        {QStringLiteral("19"), QStringLiteral("额度已用完")},
        {QStringLiteral("110"), QStringLiteral("访问令牌无效")},
        {QStringLiteral("111"), QStringLiteral("访问令牌已过期")},
        {QStringLiteral("216200"), QStringLiteral("图片为空")},
        {QStringLiteral("216201"), QStringLiteral("图片格式错误")},
        {QStringLiteral("216202"), QStringLiteral("图片大小不符合要求")},
        {QStringLiteral("216630"), QStringLiteral("识别出错")},
        {QStringLiteral("282000"), QStringLiteral("服务出错，请重试")},
    };
    return table;
}

// TooLarge never gets here from what(), which words it first. Any other value without a case of
// its own falls to the general network phrase.
QString trouble_phrase(http::Trouble trouble) {
    switch (trouble) {
        case http::Trouble::Resolve:
            return QStringLiteral("找不到主机");
        case http::Trouble::Connect:
            return QStringLiteral("连接被拒绝");
        case http::Trouble::Timeout:
            return QStringLiteral("超时");
        case http::Trouble::Certificate:
            return QStringLiteral("证书验证失败");
        default:
            return QStringLiteral("网络错误");
    }
}

// "a", "a 和 b", "a、b 和 c".
QString join(const QStringList& names) {
    // With no names this gives an empty text, with one the name itself. From two on, the last name
    // is set apart by 和 and those before it by 、.
    if (names.size() < 2) return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral("、")) + QStringLiteral(" 和 ") +
           names.last();
}

// The list holds addresses of the caller's strings, which are read only during this call. The
// order of the keys is the order in the message.
QString missing(const QString& section,
                std::initializer_list<std::pair<const char*, const QString*>> keys) {
    QStringList empty;
    for (const auto& [name, value] : keys) {
        // A value of nothing but whitespace counts as empty. With app_id set to spaces, key empty
        // and host filled in, section "translate" gives "[translate] app_id 和 key".
        if (value->trimmed().isEmpty()) empty << QString::fromLatin1(name);
    }
    if (empty.isEmpty()) return QString();
    return QStringLiteral("[%1] %2").arg(section, join(empty));
}

// Gives the reason without the heading that line() puts before it. An empty text means there is no
// reason to show.
QString what(const Failure& failure) {
    switch (failure.kind) {
        case Failure::Kind::None:
            return QString();
        case Failure::Kind::Refused: {
            const QString phrase = service_phrase(failure.code);
            // An unknown code is still shown, so that the user can look it up.
            if (phrase.isEmpty()) return QStringLiteral("服务返回错误（%1）").arg(failure.code);
            // Both values go into one arg() call, which fills the places in a single step: a "%1"
            // inside a value is left alone, where chained calls could replace it.
            return QStringLiteral("%1（%2）").arg(phrase, failure.code);
        }
        case Failure::Kind::Network:
            // Tested before the general wording, which would blame the connection although the
            // service did answer.
            if (failure.trouble == http::Trouble::TooLarge) return QStringLiteral("服务的回答过大");
            return QStringLiteral("无法连接 %1（%2）")
                .arg(failure.host.trimmed().isEmpty() ? QStringLiteral("服务")
                                                      : failure.host.trimmed(),
                     trouble_phrase(failure.trouble));
        case Failure::Kind::Status:
            return QStringLiteral("服务返回 HTTP %1").arg(failure.code);
        case Failure::Kind::Answer:
            return QStringLiteral("无法读取服务的回答");
        case Failure::Kind::File:
            return QStringLiteral("无法读取图片");
        case Failure::Kind::Token:
            return QStringLiteral("无法取得访问令牌，请检查 [ocr] api_key 和 secret_key");
    }
    // Every enumerator returns above, so this is reached only by a value outside the enum. A new
    // Kind needs its own case, or it shows the bare heading.
    return QString();
}

// head must end in a one-character colon, because chopped(1) removes exactly one: with no reason,
// "翻译失败：" becomes "翻译失败". Missing settings are tested first and what() is then not called, so a
// network error caused by an empty host is reported as the empty setting.
QString line(const QString& head, const Failure& failure, const QString& missing) {
    if (!missing.isEmpty()) return head + QStringLiteral("未设置 ") + missing;
    const QString why = what(failure);
    return why.isEmpty() ? head.chopped(1) : head + why;
}

}  // namespace

// Copies the trouble without checking that the transfer failed, so the caller decides that first.
// The host is kept as given; what() trims it and puts a general word in place of a blank one.
Failure network(const http::Result& reply, const QString& host) {
    Failure failure;
    failure.kind = Failure::Kind::Network;
    failure.trouble = reply.trouble;
    failure.host = host;
    return failure;
}

Failure refused(const QString& code) {
    Failure failure;
    failure.kind = Failure::Kind::Refused;
    failure.code = code;
    return failure;
}

Failure unreadable() {
    Failure failure;
    failure.kind = Failure::Kind::Answer;
    return failure;
}

QString service_phrase(const QString& code) {
    // value() gives an empty text for a code not in the table, so no entry may have an empty
    // phrase. The exact match must come before the prefixes: "AuthFailure.SignatureExpire" keeps
    // its advice about the clock, while an unlisted "AuthFailure.X" gets the general phrase.
    const QString known = phrases().value(code);
    if (!known.isEmpty()) return known;
    // Each group of the machine translation service's codes has a meaning of its own.
    if (code.startsWith(QLatin1String("AuthFailure"))) return QStringLiteral("身份验证失败");
    // Without a dot in the prefix, the bare code and longer group names such as
    // "InvalidParameterValue" match as well.
    if (code.startsWith(QLatin1String("InvalidParameter"))) return QStringLiteral("请求参数有误");
    return QString();
}

QString missing_translate(const Settings& s) {
    return missing(
        QStringLiteral("translate"),
        {{"app_id", &s.translate.app_id}, {"key", &s.translate.key}, {"host", &s.translate.host}});
}

QString missing_tmt(const Settings& s) {
    return missing(QStringLiteral("tmt"), {{"secret_id", &s.tmt.secret_id},
                                           {"secret_key", &s.tmt.secret_key},
                                           {"region", &s.tmt.region},
                                           {"host", &s.tmt.host}});
}

QString missing_ocr(const Settings& s) {
    return missing(
        QStringLiteral("ocr"),
        {{"api_key", &s.ocr.api_key}, {"secret_key", &s.ocr.secret_key}, {"host", &s.ocr.host}});
}

QString rewrite_line(const Failure& failure, const QString& missing) {
    return line(QStringLiteral("翻译失败："), failure, missing);
}

QString recognition_line(const Failure& failure, const QString& missing) {
    return line(QStringLiteral("识别失败："), failure, missing);
}

// The missing text goes in as one of the missing_ functions made it, section name included.
QString settings_note(const QString& missing, const QString& settings_path) {
    if (missing.isEmpty()) return QString();
    return QStringLiteral("未设置 %1，请在“设置”中填写（设置文件：%2）")
        .arg(missing, settings_path);
}

}  // namespace reason
