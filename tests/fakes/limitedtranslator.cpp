/*
 * Answers translation requests in either of two protocols, refusing those that are too long or
 * come too soon after another, and keeps count of what it saw. The routes reduce a request to its
 * text, its target and its arrival time, and pass these to handle(). That records the request and
 * has respond() choose the answer under mutex_, then waits out any delay with the lock released.
 * The counters and settings kept here share that mutex, so a test can change or read them while
 * requests are being served.
 */
#include "limitedtranslator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <algorithm>
#include <thread>

#include "passage.h"
#include "testpki.h"

namespace {

// Only the exact code "en" gets «…»; every other target gets ‹…›. unmarked() takes off both kinds.
QString mark(const QString& line, const QString& target) {
    return target == QLatin1String("en") ? QStringLiteral("«") + line + QStringLiteral("»")
                                         : QStringLiteral("‹") + line + QStringLiteral("›");
}

}  // namespace

LimitedTranslator::LimitedTranslator(Kind kind, int max_chars, double rate, Arrival arrival)
    : LimitedTranslator(kind, max_chars, rate, arrival, Connecting()) {}

// rate must be above zero, since it is divided by: a rate of 4 gives an interval_ of 250 ms.
LimitedTranslator::LimitedTranslator(Kind kind, int max_chars, double rate, Arrival arrival,
                                     Connecting connecting)
    : kind_(kind),
      max_chars_(max_chars),
      rate_(rate),
      interval_(
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate))) {
    if (kind_ == Kind::Reapi) {
        // A long request comes as a form POST.
        server_ = std::make_unique<FakeServer>([this, connecting](httplib::Server& s) {
            // At least one request per connection: a negative count would turn into a huge size_t.
            s.set_keep_alive_max_count(size_t(std::max(1, connecting.requests)));
            s.Get("/api/trans/vip/translate", [this](const httplib::Request& req,
                                                     httplib::Response& res) {
                res.set_content(handle_query(req.params, req.remote_port), "application/json");
            });
            s.Post("/api/trans/vip/translate",
                   [this](const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& reader) {
                       httplib::Params params;
                       // A form body is encoded like a query string, so GET and POST both end in
                       // handle_query() with the same parameters.
                       httplib::detail::parse_query_text(read_body(reader), params);
                       res.set_content(handle_query(params, req.remote_port), "application/json");
                   });
        });
        // A set-up time wins over arrival, and only it makes the route. The relay is made after
        // the server because it needs the server's port.
        if (connecting.set_up.count() > 0) {
            relay_ = std::make_unique<StampingRelay>(server_->port(), connecting.set_up);
            route_ = std::make_unique<ProxyRoute>(relay_->host());
        } else if (arrival == Arrival::Reached) {
            relay_ = std::make_unique<StampingRelay>(server_->port());
        }
    } else {
        server_ = std::make_unique<FakeServer>(
            [this, connecting](httplib::Server& s) {
                s.set_keep_alive_max_count(size_t(std::max(1, connecting.requests)));
                // A body that isn't a JSON object gives an empty text and target, and is still
                // recorded. The time is taken once the body has been read; arrival and set_up play
                // no part over HTTPS.
                s.Post("/", [this](const httplib::Request& req, httplib::Response& res) {
                    const QJsonObject body =
                        QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
                    res.set_content(handle(body.value("SourceText").toString(),
                                           body.value("Target").toString(), Clock::now()),
                                    "application/json");
                });
            },
            test_pki().server_cert, test_pki().server_key);
    }
}

LimitedTranslator::~LimitedTranslator() {
    // The environment is put back before the proxy it names goes away, and the relay joins its
    // connections' threads before the server they talk to stops.
    route_.reset();
    relay_.reset();
    server_.reset();
}

template <typename Config>
Config LimitedTranslator::limited(Config c) const {
    // With a route, the config names the server itself, since the environment already leads the
    // client through the relay. With a relay alone, the client must be given the relay's address.
    c.host = relay_ && !route_ ? relay_->host() : server_->host();
    c.max_chars = max_chars_;
    c.rate = rate_;
    c.retry_delays = {std::chrono::milliseconds(10), std::chrono::milliseconds(20),
                      std::chrono::milliseconds(40)};
    c.http.connect_timeout_ms = 2000;
    c.http.total_timeout_ms = 5000;
    return c;
}

reapi::Config LimitedTranslator::reapi_config() const {
    reapi::Config c;
    c.app_id = "20150630000000011";
    c.key = "limited_signing_key";
    return limited(c);
}

txapi::Config LimitedTranslator::txapi_config() const {
    txapi::Config c;
    c.secret_id = "AKIDlimitedSecretId000000000000test";
    c.secret_key = "limitedSecretKey0000000000000000";
    c.region = "ap-chengdu";
    c.http.ca_file = test_pki().ca;
    return limited(c);
}

// The function runs with mutex_ held, so it must not call a method here that locks it. The same
// goes for those given to set_translator() and set_delay().
void LimitedTranslator::set_override(std::function<std::string(int, const QString&)> answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    override_ = std::move(answer);
}

void LimitedTranslator::set_translator(
    std::function<QString(const QString& line, const QString& target)> f) {
    std::lock_guard<std::mutex> lock(mutex_);
    translator_ = std::move(f);
}

void LimitedTranslator::join_lines(bool join) {
    std::lock_guard<std::mutex> lock(mutex_);
    join_ = join;
}

void LimitedTranslator::set_marks(bool marks) {
    std::lock_guard<std::mutex> lock(mutex_);
    marks_ = marks;
}

// Sets the number still to refuse; it doesn't add to what is left of an earlier call.
void LimitedTranslator::refuse_rate(int n) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_ = n;
}

void LimitedTranslator::set_delay(std::function<std::chrono::milliseconds(int index)> delay) {
    std::lock_guard<std::mutex> lock(mutex_);
    delay_ = std::move(delay);
}

int LimitedTranslator::connections() {
    return relay_ ? relay_->connections() : 0;
}

int LimitedTranslator::overlapped() {
    return relay_ ? relay_->overlapped() : 0;
}

int LimitedTranslator::most_at_once() {
    std::lock_guard<std::mutex> lock(mutex_);
    return most_at_once_;
}

std::vector<LimitedTranslator::Seen> LimitedTranslator::seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

int LimitedTranslator::over_limit() {
    std::lock_guard<std::mutex> lock(mutex_);
    return over_limit_;
}

// Leaves out the refusals asked for with refuse_rate().
int LimitedTranslator::too_fast() {
    std::lock_guard<std::mutex> lock(mutex_);
    return too_fast_;
}

int LimitedTranslator::blank_lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return blank_lines_;
}

QString LimitedTranslator::unmarked(QString text) {
    for (const char* m : {"«", "»", "‹", "›"}) text.remove(QString::fromUtf8(m));
    return text;
}

// port: the client's, which is the relay's when there is one.
std::string LimitedTranslator::handle_query(const httplib::Params& params, int port) {
    const auto value = [&params](const char* name) {
        const auto it = params.find(name);
        return it == params.end() ? QString() : QString::fromStdString(it->second);
    };
    // The client port the server sees is the relay's own port on that connection, the key under
    // which the relay notes arrivals.
    const std::optional<Clock::time_point> came = relay_ ? relay_->arrival(port) : std::nullopt;
    return handle(value("q"), value("to"), came.value_or(Clock::now()));
}

std::string LimitedTranslator::handle(const QString& text, const QString& target,
                                      Clock::time_point came) {
    std::string answer;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taken before the request is added, so the first has index 0.
        const int index = int(seen_.size());
        // Requests that came close together may be read in either order.
        const bool early = std::any_of(seen_.begin(), seen_.end(), [&](const Seen& s) {
            // With an interval of 100 ms and a request seen at 200, arrivals at 140 or 260 are
            // early, and one at 300 is not. Refused requests count too. The new one is added only
            // afterwards, or it would be early against itself.
            return came - s.time < interval_ && s.time - came < interval_;
        });
        seen_.push_back({text, target, came});
        most_at_once_ = std::max(most_at_once_, ++at_once_);
        answer = respond(text, target, index, early);
        if (delay_) delay = delay_(index);
    }
    // Sleeping without the lock lets other requests in meanwhile; at_once_ drops only after the
    // wait, so delayed requests count as under way.
    std::this_thread::sleep_for(delay);
    std::lock_guard<std::mutex> lock(mutex_);
    --at_once_;
    return answer;
}

// Under mutex_.
std::string LimitedTranslator::respond(const QString& text, const QString& target, int index,
                                       bool early) {
    // An answer from here skips the blank-line count and the limits, and uses up none of refuse_.
    if (override_) {
        const std::string answer = override_(index, text);
        if (!answer.empty()) return answer;
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    // split() keeps empty parts: "a\n\nb" counts one blank line, and an empty text also counts
    // one. Requests refused below are included.
    for (const QString& line : lines) blank_lines_ += line.trimmed().isEmpty() ? 1 : 0;
    if (refuse_ > 0) {
        --refuse_;
        return error(true);
    }
    if (early) {
        ++too_fast_;
        return error(true);
    }
    // Exactly max_chars_ is accepted. A request both early and too long has already been refused
    // for its rate, and isn't counted here.
    if (passage::length(text) > max_chars_) {
        ++over_limit_;
        return error(false);
    }
    QStringList out;
    for (const QString& line : lines) {
        if (translator_) {
            out << translator_(line, target);
        } else {
            out << (marks_ ? mark(line, target) : line);
        }
    }
    // Lines "a" and "b" to English become the single line "«a»«b»", fewer than were asked for.
    if (join_) out = QStringList{out.join(QString())};
    return success(out, target);
}

std::string LimitedTranslator::success(const QStringList& lines, const QString& target) const {
    QJsonDocument doc;
    // One trans_result entry per line here; the other service's lines share one TargetText, parted
    // by line breaks.
    if (kind_ == Kind::Reapi) {
        QJsonArray result;
        for (const QString& line : lines) result.append(QJsonObject{{"src", "x"}, {"dst", line}});
        doc.setObject(QJsonObject{{"from", "zh"}, {"to", target}, {"trans_result", result}});
    } else {
        doc.setObject(QJsonObject{{"Response", QJsonObject{{"TargetText", lines.join('\n')},
                                                           {"Source", "zh"},
                                                           {"Target", target},
                                                           {"RequestId", "limited"}}}});
    }
    return doc.toJson(QJsonDocument::Compact).toStdString();
}

// Sent like a success, with no HTTP error status set, so a client can tell a refusal only from the
// JSON.
std::string LimitedTranslator::error(bool rate) const {
    if (kind_ == Kind::Reapi) {
        return rate ? R"({"error_code":"54003","error_msg":"Invalid Access Limit"})"
                    : R"({"error_code":"54000","error_msg":"text too long"})";
    }
    return rate ? R"({"Response":{"Error":{"Code":"RequestLimitExceeded","Message":"too fast"},)"
                  R"("RequestId":"limited"}})"
                : R"({"Response":{"Error":{"Code":"UnsupportedOperation.TextTooLong",)"
                  R"("Message":"too long"},"RequestId":"limited"}})";
}
