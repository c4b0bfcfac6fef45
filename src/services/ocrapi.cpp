#include "ocrapi.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <limits>
#include <memory>

#include "diag.h"
#include "jsonbody.h"
#include "regularfile.h"

namespace ocrapi {
namespace {

using Clock = std::chrono::steady_clock;

const char kFormType[] = "Content-Type: application/x-www-form-urlencoded";

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX: base64's + / = must not reach the form decoder.
QByteArray form_value(const QByteArray& value) {
    return value.toPercentEncoding();
}
QByteArray form_value(const QString& value) {
    return form_value(value.toUtf8());
}

// Calls put with each character of data's base64, padding included. The recognition body is
// written straight from the image: a 4 MB image makes a 5.6 MB body, and every intermediate
// copy of that size (base64, percent-encoding and concatenation made four) cost more in fresh
// pages than the encoding itself.
template <typename Put>
void for_each_base64(const QByteArray& data, Put put) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = reinterpret_cast<const uchar*>(data.constData());
    const int size = data.size();
    int i = 0;
    for (; i + 3 <= size; i += 3) {
        const uint group = uint(in[i]) << 16 | uint(in[i + 1]) << 8 | in[i + 2];
        put(alphabet[group >> 18]);
        put(alphabet[group >> 12 & 63]);
        put(alphabet[group >> 6 & 63]);
        put(alphabet[group & 63]);
    }
    if (i < size) {
        const bool two = i + 1 < size;
        const uint group = uint(in[i]) << 16 | (two ? uint(in[i + 1]) << 8 : 0);
        put(alphabet[group >> 18]);
        put(alphabet[group >> 12 & 63]);
        put(two ? alphabet[group >> 6 & 63] : '=');
        put('=');
    }
}

// Of base64's alphabet, the characters that a form value carries as %XX.
bool is_form_reserved(char c) {
    return c == '+' || c == '/' || c == '=';
}

// 110: token invalid, 111: token expired.
bool is_token_error(const QJsonValue& code) {
    const QString text = code_text(code);
    return text == QLatin1String("110") || text == QLatin1String("111");
}

// Every element's words, in array order, with nothing between them. log_id is never read:
// it may exceed what a double holds exactly.
Recognition read_words(const QJsonObject& response) {
    Recognition result;
    const QJsonValue words_result = response.value(QLatin1String("words_result"));
    if (!words_result.isArray()) {
        const QJsonValue code = response.value(QLatin1String("error_code"));
        if (is_token_error(code)) result.outcome = Outcome::TokenRejected;
        if (!code.isUndefined()) result.code = code_text(code);
        return result;
    }
    for (const QJsonValue& element : words_result.toArray()) {
        const QJsonValue words = element.toObject().value(QLatin1String("words"));
        if (!words.isString()) return result;
        result.text += words.toString();
    }
    result.outcome = Outcome::Text;
    return result;
}

std::string url(const Config& config, const char* path) {
    return "https://" + config.host.toStdString() + path;
}

std::optional<Token> request_token(const Config& config, reason::Failure* failure) {
    http::Request request;
    request.method = "POST";
    request.url = url(config, "/oauth/2.0/token");
    request.headers = {kFormType};
    request.body = "grant_type=client_credentials&client_id=" + form_value(config.api_key) +
                   "&client_secret=" + form_value(config.secret_key);
    const http::Result reply = http::perform(request, config.http);
    if (!reply.ok) {
        *failure = reason::network(reply, config.host);
        return std::nullopt;
    }
    std::optional<Token> token = read_token(reply.response.body);
    if (!token) failure->kind = reason::Failure::Kind::Token;
    return token;
}

// The unit's one client: its settings and the access token it holds between recognitions.
class Client {
public:
    explicit Client(Config config) : config_(std::move(config)) {}

    std::optional<QString> recognise(const QByteArray& image, const std::atomic<bool>* cancel) {
        // The caller's flag, for the requests of this recognition only.
        config_.http.cancel = cancel;
        std::optional<QString> text = recognise(image);
        config_.http.cancel = nullptr;
        return text;
    }

    // What the last recognise() failed of; set by it and the steps it takes.
    reason::Failure failure;

private:
    std::optional<QString> recognise(const QByteArray& image) {
        failure = {};
        const QByteArray body = recognition_body(image);
        Recognition result = recognise_with_token(body);
        if (result.outcome == Outcome::TokenRejected) {
            // Once only: a second rejection of a fresh token will not mend itself.
            token_.clear();
            result = recognise_with_token(body);
        }
        if (result.outcome == Outcome::TokenRejected) token_.clear();
        if (result.outcome != Outcome::Text) {
            if (failure.kind == reason::Failure::Kind::None) {
                failure =
                    result.code.isEmpty() ? reason::unreadable() : reason::refused(result.code);
            }
            return std::nullopt;
        }
        return result.text;
    }

    std::string url(const char* path) const { return ocrapi::url(config_, path); }

    Recognition recognise_with_token(const QByteArray& body) {
        if (!valid_token() && !fetch_token()) return {};
        http::Request request;
        request.method = "POST";
        request.url =
            url("/rest/2.0/ocr/v1/webimage?access_token=") + form_value(token_).toStdString();
        request.headers = {kFormType};
        request.body = body;
        const http::Result reply = http::perform(request, config_.http);
        if (!reply.ok) {
            failure = reason::network(reply, config_.host);
            return {};
        }
        return read_recognition(reply.response.body);
    }

    bool valid_token() const { return !token_.isEmpty() && Clock::now() < token_expiry_; }

    // A token that comes without a usable expires_in serves the current recognition only.
    bool fetch_token() {
        token_.clear();
        const std::optional<Token> token = request_token(config_, &failure);
        if (!token) return false;
        token_ = token->value;
        token_expiry_ = Clock::now() +
                        std::max(token->lifetime - config_.token_margin, std::chrono::seconds(0));
        return true;
    }

    Config config_;
    QString token_;
    Clock::time_point token_expiry_;
};

// The whole content, or no value when it passes limit bytes. The cap holds for the bytes
// actually read: the size a file reports may be wrong, or the file may grow while read.
std::optional<QByteArray> read_capped(QFile& file, qint64 limit) {
    if (file.size() > limit) return std::nullopt;  // refused unread
    // Room for the reported size and one byte more, which shows a file longer than reported.
    QByteArray content(static_cast<int>(file.size() + 1), Qt::Uninitialized);
    qint64 filled = 0;
    for (;;) {
        if (filled == content.size()) {
            if (filled > limit) return std::nullopt;
            content.resize(static_cast<int>(std::min(2 * filled, limit + 1)));
        }
        const qint64 n = file.read(content.data() + filled, content.size() - filled);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        filled += n;
    }
    content.resize(static_cast<int>(filled));
    return content;
}

std::unique_ptr<Client> client;
reason::Failure lastFailure;

}  // namespace

QByteArray recognition_body(const QByteArray& image) {
    static const char prefix[] = "image=";
    static const char suffix[] = "&detect_direction=true&language_type=CHN_ENG";
    // One pass sizes the body, the next writes it: the body is the only large buffer made.
    qint64 size = sizeof prefix - 1 + sizeof suffix - 1;
    for_each_base64(image, [&size](char c) { size += is_form_reserved(c) ? 3 : 1; });
    // More than a QByteArray holds; get_file_content never reads an image that large.
    if (size > std::numeric_limits<int>::max()) return {};
    QByteArray body(static_cast<int>(size), Qt::Uninitialized);
    char* out = std::copy_n(prefix, sizeof prefix - 1, body.data());
    for_each_base64(image, [&out](char c) {
        if (!is_form_reserved(c)) {
            *out++ = c;
            return;
        }
        static const char hex[] = "0123456789ABCDEF";
        *out++ = '%';
        *out++ = hex[static_cast<uchar>(c) >> 4];
        *out++ = hex[c & 15];
    });
    std::copy_n(suffix, sizeof suffix - 1, out);
    return body;
}

Recognition read_recognition(const QByteArray& body) {
    QString error;
    const std::optional<QJsonObject> response = parse_json_object(body, &error);
    if (!response) return {};
    return read_words(*response);
}

std::optional<Token> read_token(const QByteArray& body) {
    QString error;
    const std::optional<QJsonObject> response = parse_json_object(body, &error);
    if (!response) return std::nullopt;
    const QJsonValue token = response->value(QLatin1String("access_token"));
    if (!token.isString() || token.toString().isEmpty()) return std::nullopt;
    // Capped so that a wild value cannot overflow the clock; a missing one counts as 0.
    const double expires_in =
        std::clamp(response->value(QLatin1String("expires_in")).toDouble(0), 0.0, 1e9);
    return Token{token.toString(), std::chrono::seconds(static_cast<long long>(expires_in))};
}

QString filePath;

Config config_from(const Settings& settings) {
    Config config;
    config.app_id = settings.ocr.app_id;
    config.api_key = settings.ocr.api_key;
    config.secret_key = settings.ocr.secret_key;
    config.host = settings.ocr.host;
    config.http.ca_file = settings.ca_file;
    return config;
}

void init(const Config& config) {
    client = std::make_unique<Client>(config);
}

std::optional<QByteArray> get_file_content(const QString& path) {
    if (path.isEmpty()) return std::nullopt;
    QFile file;
    if (!regularfile::open(path, &file)) return std::nullopt;
    // The service takes about 4 MB; a huge file would only exhaust memory once encoded.
    return read_capped(file, max_image_size);
}

std::optional<QString> api(const std::atomic<bool>* cancel) {
    lastFailure = {};
    if (!client) return std::nullopt;
    const std::optional<QByteArray> image = get_file_content(filePath);
    if (!image) {
        lastFailure.kind = reason::Failure::Kind::File;
        return std::nullopt;
    }
    const std::optional<QString> text = client->recognise(*image, cancel);
    if (text) diag::line(*text);
    lastFailure = client->failure;
    return text;
}

reason::Failure check(const Config& config) {
    reason::Failure failure;
    request_token(config, &failure);
    return failure;
}

reason::Failure last_failure() {
    return lastFailure;
}

}  // namespace ocrapi
