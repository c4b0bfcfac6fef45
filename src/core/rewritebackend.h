#pragma once

#include <QString>
#include <atomic>
#include <optional>
#include <utility>

#include "history.h"
#include "http.h"
#include "pacer.h"
#include "passage.h"
#include "reason.h"
#include "roundtrip.h"

// One round trip (to English and back to Chinese) through a translation service.
// No text means failure; the back-end has already written its diagnostic line.
class RewriteBackend {
public:
    virtual ~RewriteBackend() = default;
    virtual std::optional<QString> api(const QString& text) = 0;

    // The requests the way to English takes: more than one makes a long rewrite, which the
    // window runs on a worker through rewrite().
    virtual int requests_needed(const QString& text) const {
        (void)text;
        return 1;
    }
    // api() that reports its progress and stops when the job is cancelled (no text, no line).
    virtual std::optional<QString> rewrite(const QString& text, const roundtrip::Job& job) {
        (void)job;
        return api(text);
    }
    // What ended the last rewrite that failed; read once that rewrite has returned.
    virtual reason::Failure last_failure() const { return {}; }
    // What the second pass of the last rewrite did, in one line (see
    // roundtrip::Job::second_pass_line); read once that rewrite has returned.
    virtual QString last_second_pass() const { return QString(); }

    // Where answers are kept and the characters sent are counted; none keeps nothing.
    void set_history(history::Store* store) { history_ = store; }
    // The settings section of the service ("translate", "tmt"); empty when there is none.
    virtual QString service() const { return QString(); }
    // Characters the last rewrite sent to the service: lines found in the cache are not sent.
    qint64 last_sent() const { return sent_.load(); }
    // Lines of the last rewrite's text left as they are: headings, captions and table rows.
    int last_structure_lines() const { return structure_lines_.load(); }

protected:
    history::Store* history_ = nullptr;
    std::atomic<qint64> sent_{0};
    std::atomic<int> structure_lines_{0};
};

// A back-end of one service whose one request is Call(config, text, target): the round trip
// through roundtrip::run, its requests paced across rewrites and their connections kept for
// the next requests. Config has max_chars, rate, retry_delays and http. Scope(config) tells the
// server and account that answer apart (see history::scope), so that cached answers are only
// those they gave.
template <typename Config,
          roundtrip::Attempt (*Call)(const Config&, const QString& text, const QString& target),
          QString (*Scope)(const Config&)>
class ServiceBackend : public RewriteBackend {
public:
    ServiceBackend(Config config, QString service)
        : config_(std::move(config)), service_(std::move(service)), pacer_(config_.rate) {
        config_.http.connections = &connections_;
    }

    std::optional<QString> api(const QString& text) override { return rewrite(text, {}); }

    std::optional<QString> rewrite(const QString& text, const roundtrip::Job& job) override {
        // A worker's connection ends with its rewrite: the pool's thread outlives it.
        const history::Store::ThreadScope scope(history_);
        Config config = config_;
        config.http.cancel = job.cancel;  // a cancel also abandons the request under way
        roundtrip::Service service;
        service.max_chars = config.max_chars;
        service.rate = config.rate;
        service.pacer = &pacer_;
        service.retry_delays = config.retry_delays;
        sent_ = 0;
        service.in_flight = config.in_flight;
        // Requests under way at once run on threads of their own: they only read config, and
        // one sent otherwise takes a copy.
        service.request = [&config](const QString& t, const QString& target,
                                    const roundtrip::Sending& sending) {
            if (sending.cancel == config.http.cancel && !sending.turn) {
                return Call(config, t, target);
            }
            Config own = config;
            own.http.cancel = sending.cancel;
            own.http.before_send = sending.turn;
            own.http.after_send = sending.gone;
            return Call(own, t, target);
        };
        // On the rewrite's own thread, where its history connection is.
        service.answered = [this](const QString& t, const roundtrip::Attempt& attempt) {
            count(attempt.billed >= 0 ? attempt.billed : passage::length(t));
        };
        if (history_ && history_->caches()) {
            const QString scope = Scope(config_);
            service.cached = [this, scope](const QString& line, const QString& target) {
                return history_->cached(service_, scope, target, line);
            };
            service.keep = [this, scope](const QString& line, const QString& target,
                                         const QString& answer) {
                history_->keep_answer(service_, scope, target, line, answer);
            };
        }
        reason::Failure failure;
        int structure = 0;
        QString pass;
        roundtrip::Job own = job;
        own.failure = &failure;
        own.structure_lines = &structure;
        own.second_pass_line = &pass;
        std::optional<QString> result = roundtrip::run(service, text, own);
        last_failure_ = failure;
        last_second_pass_ = pass;
        if (job.failure) *job.failure = failure;
        structure_lines_ = structure;
        if (job.structure_lines) *job.structure_lines = structure;
        if (job.second_pass_line) *job.second_pass_line = pass;
        return result;
    }

    reason::Failure last_failure() const override { return last_failure_; }
    QString last_second_pass() const override { return last_second_pass_; }

    QString service() const override { return service_; }

    int requests_needed(const QString& text) const override {
        return roundtrip::requests_needed(text, config_.max_chars);
    }

protected:
    Config config_;

private:
    // An answered request is billed; a refused one is not.
    void count(qint64 chars) {
        sent_ += chars;
        if (history_) history_->count_sent(service_, chars);
    }

    QString service_;
    Pacer pacer_;
    http::Connections connections_;
    reason::Failure last_failure_;
    QString last_second_pass_;
};
