#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "fakeserver.h"
#include "reapi.h"
#include "stampingrelay.h"
#include "txapi.h"

// A translation service that holds to a service's limits: it refuses a request over
// max_chars characters, or one that starts sooner than 1/rate seconds after the one before,
// as the real services do. Speaks the default back-end's GET (Kind::Reapi) or TextTranslate
// over HTTPS (Kind::Txapi). It translates each line of a request by wrapping it in marks of its
// target ("«…»" to English, "‹…›" to Chinese), so that removing the marks gives the text back.
class LimitedTranslator {
public:
    enum class Kind { Reapi, Txapi };
    using Clock = std::chrono::steady_clock;

    struct Seen {
        QString text, target;
        Clock::time_point time;
    };

    // When a request starts: when the server reads it, or when it reached the machine, through
    // a StampingRelay (plain HTTP only). The server's thread may wake to read it many
    // milliseconds late, which matters where starts are spaced start to start, by less than
    // that; the relay costs each request about a millisecond more.
    enum class Arrival { Read, Reached };

    // How clients' connections come.
    struct Connecting {
        // When not zero, each new connection takes this long to be made, as to a service far
        // away: the process's plain-HTTP requests reach the fake through its relay, as a SOCKS
        // proxy (see ProxyRoute), for the fake's life, and arrivals are judged as Reached.
        std::chrono::milliseconds set_up{0};
        // Requests a connection serves before the server closes it; a service's serves many.
        int requests = 100;
    };

    LimitedTranslator(Kind kind, int max_chars, double rate, Arrival arrival = Arrival::Read);
    LimitedTranslator(Kind kind, int max_chars, double rate, Arrival arrival,
                      Connecting connecting);
    ~LimitedTranslator();

    // Configs paced to the fake's rate, with retry delays of 10, 20 and 40 ms.
    reapi::Config reapi_config() const;
    txapi::Config txapi_config() const;

    // Called for each request (index from 0) before the limits are checked: a non-empty answer
    // is sent as it is.
    void set_override(std::function<std::string(int index, const QString& text)> answer);
    // Translates each line with translate(line, target) instead of marking it; target is the
    // service's own code.
    void set_translator(std::function<QString(const QString& line, const QString& target)> f);
    // Answers every request with all its lines' translations joined into one line.
    void join_lines(bool join);
    // Answers each line unchanged instead of marked (for a bench that counts requests).
    void set_marks(bool marks);
    // Refuses the next n requests for their rate, whatever their timing.
    void refuse_rate(int n);
    // Answers each request (index from 0) after its delay, as a service far away does; its
    // arrival is judged when it comes, before the delay.
    void set_delay(std::function<std::chrono::milliseconds(int index)> delay);

    std::vector<Seen> seen();
    int over_limit();
    int too_fast();
    int blank_lines();   // request lines that were empty or blank
    int most_at_once();  // the most requests under way at the same time
    // Through the relay: connections made, and requests that came while another connection
    // was still being set up.
    int connections();
    int overlapped();

    static QString unmarked(QString text);
    // A successful answer of these lines, in the service's own shape.
    std::string success(const QStringList& lines, const QString& target) const;

private:
    template <typename Config>
    Config limited(Config c) const;
    std::string handle(const QString& text, const QString& target, Clock::time_point came);
    std::string respond(const QString& text, const QString& target, int index, bool early);
    std::string handle_query(const httplib::Params& params, int port);
    std::string error(bool rate) const;

    Kind kind_;
    int max_chars_;
    double rate_;
    Clock::duration interval_;
    std::mutex mutex_;
    std::vector<Seen> seen_;
    int over_limit_ = 0, too_fast_ = 0, blank_lines_ = 0, refuse_ = 0;
    int at_once_ = 0, most_at_once_ = 0;
    std::function<std::chrono::milliseconds(int)> delay_;
    bool join_ = false;
    bool marks_ = true;
    std::function<std::string(int, const QString&)> override_;
    std::function<QString(const QString&, const QString&)> translator_;
    std::unique_ptr<FakeServer> server_;
    std::unique_ptr<StampingRelay> relay_;  // in front of server_ for Arrival::Reached
    std::unique_ptr<ProxyRoute> route_;     // to relay_, with a set-up
};
