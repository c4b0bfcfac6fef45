#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "pacer.h"
#include "reason.h"

// The round trip of a passage of any length through one service: each way is cut into
// requests within the service's limit, paced to its rate, and put back together.
namespace roundtrip {

// What one request brought back.
struct Attempt {
    std::optional<QString> text;
    QString error;              // without text: one readable line
    bool rate_limited = false;  // the service refused the request for its rate
    reason::Failure failure;    // without text: what the user is told
};

struct Progress {
    int done = 0;   // requests answered
    int total = 0;  // planned; the way back is planned when the English has arrived
    bool to_english = true;
};

// Given by whoever runs a long rewrite; both may be left empty.
struct Job {
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(const Progress&)> progress;  // called on the rewrite's own thread
    // When set, receives what ended a failed rewrite (nothing on success or a cancel).
    reason::Failure* failure = nullptr;
};

// What a back-end lends to the round trip.
struct Service {
    int max_chars = 1000;
    Pacer* pacer = nullptr;
    // The waits before each new try of a request the service refused for its rate.
    std::vector<std::chrono::milliseconds> retry_delays;
    std::function<Attempt(const QString& text, const QString& target)> request;
};

// Requests the way to English takes; more than one makes a long rewrite.
int requests_needed(const QString& text, int max_chars);

// English, then Chinese. A text that fits in one request goes as it is, in one request each
// way. No text on failure, after one line naming it; no text and no line when cancelled.
std::optional<QString> run(const Service& service, const QString& text, const Job& job = {});

// The attempt's text; without one, its error is written as one diagnostic line first.
std::optional<QString> text_or_line(const Attempt& attempt);

}  // namespace roundtrip
