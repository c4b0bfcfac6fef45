#include "jsonbody.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <QTextCodec>
#include <vector>

namespace {

bool is_utf8(const QByteArray& bytes) {
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// A member name as the JSON parser reads it: "a" and "\u0061" are one name. Like the parser,
// an unknown escape stands for the character after the backslash.
QString decode_name(const QByteArray& raw) {
    QString name;
    QByteArray run;
    for (int i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            run += raw[i];
            continue;
        }
        name += QString::fromUtf8(run);
        run.clear();
        const char c = raw[++i];
        if (c == 'u' && i + 4 < raw.size()) {
            name += QChar(raw.mid(i + 1, 4).toUShort(nullptr, 16));
            i += 4;
            continue;
        }
        static const QByteArray from = "bfnrt", to = "\b\f\n\r\t";
        const int k = from.indexOf(c);
        name += k >= 0 ? QChar::fromLatin1(to[k]) : QChar::fromLatin1(c);
    }
    return name + QString::fromUtf8(run);
}

// Qt's JSON parser leaks the value it drops when an object repeats a member name. No
// service repeats one, so such a body is refused before the parser sees it. Only as strict
// as that needs: any other fault in the body is left to the parser.
bool repeats_a_name(const QByteArray& body) {
    struct Level {
        bool object;
        bool expects_name;
        QSet<QString> names;
    };
    std::vector<Level> levels;
    for (int i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '"') {
            const int start = ++i;
            while (i < body.size() && body[i] != '"') i += body[i] == '\\' ? 2 : 1;
            if (i >= body.size()) return false;
            if (levels.empty() || !levels.back().object || !levels.back().expects_name) continue;
            const QString name = decode_name(body.mid(start, i - start));
            if (levels.back().names.contains(name)) return true;
            levels.back().names.insert(name);
            levels.back().expects_name = false;
        } else if (c == '{' || c == '[') {
            // The parser refuses deeper nesting than this anyway.
            if (levels.size() > 1024) return false;
            levels.push_back({c == '{', c == '{', {}});
        } else if (c == '}' || c == ']') {
            if (!levels.empty()) levels.pop_back();
        } else if (c == ',' && !levels.empty()) {
            levels.back().expects_name = levels.back().object;
        }
    }
    return false;
}

}  // namespace

std::optional<QJsonObject> parse_json_object(const QByteArray& body, QString* error) {
    if (!is_utf8(body)) {
        *error = QStringLiteral("response is not UTF-8");
        return std::nullopt;
    }
    if (repeats_a_name(body)) {
        *error = QStringLiteral("response repeats a member name");
        return std::nullopt;
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError) {
        *error = QStringLiteral("response is not JSON: ") + parse.errorString();
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("response is not a JSON object");
        return std::nullopt;
    }
    return doc.object();
}

QString code_text(const QJsonValue& code) {
    return code.isDouble() ? QString::number(code.toDouble(), 'f', 0) : code.toString();
}
