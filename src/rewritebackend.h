#pragma once

#include <QString>
#include <optional>
#include <utility>

#include "pacer.h"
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
};

// A back-end of one service whose one request is Call(config, text, target): the round trip
// through roundtrip::run, its requests paced across rewrites. Config has max_chars, rate,
// retry_delays and http.
template <typename Config,
          roundtrip::Attempt (*Call)(const Config&, const QString& text, const QString& target)>
class ServiceBackend : public RewriteBackend {
public:
    explicit ServiceBackend(Config config) : config_(std::move(config)), pacer_(config_.rate) {}

    std::optional<QString> api(const QString& text) override { return rewrite(text, {}); }

    std::optional<QString> rewrite(const QString& text, const roundtrip::Job& job) override {
        Config config = config_;
        config.http.cancel = job.cancel;  // a cancel also abandons the request under way
        roundtrip::Service service;
        service.max_chars = config.max_chars;
        service.pacer = &pacer_;
        service.retry_delays = config.retry_delays;
        service.request = [&config](const QString& t, const QString& target) {
            return Call(config, t, target);
        };
        reason::Failure failure;
        roundtrip::Job own = job;
        own.failure = &failure;
        std::optional<QString> result = roundtrip::run(service, text, own);
        last_failure_ = failure;
        if (job.failure) *job.failure = failure;
        return result;
    }

    reason::Failure last_failure() const override { return last_failure_; }

    int requests_needed(const QString& text) const override {
        return roundtrip::requests_needed(text, config_.max_chars);
    }

protected:
    Config config_;

private:
    Pacer pacer_;
    reason::Failure last_failure_;
};
