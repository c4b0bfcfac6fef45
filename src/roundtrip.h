#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "pacer.h"

// The round trip of a passage of any length through one service: each way is cut into
// requests within the service's limit, paced to its rate, and put back together.
namespace roundtrip {

// What one request brought back.
struct Attempt {
    std::optional<QString> text;
    QString error;              // without text: one readable line
    bool rate_limited = false;  // the service refused the request for its rate
    qint64 billed = -1;         // characters the service says it billed, when it says
};

struct Progress {
    int done = 0;   // requests answered, and those that lines found in the cache saved
    int total = 0;  // planned; the way back is planned when the English has arrived
    bool to_english = true;
};

// Given by whoever runs a long rewrite; both may be left empty.
struct Job {
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(const Progress&)> progress;  // called on the rewrite's own thread
};

// What a back-end lends to the round trip.
struct Service {
    int max_chars = 1000;
    Pacer* pacer = nullptr;
    // The waits before each new try of a request the service refused for its rate.
    std::vector<std::chrono::milliseconds> retry_delays;
    std::function<Attempt(const QString& text, const QString& target)> request;
    // Optional: answers kept from earlier requests, by a line's text without its outer
    // whitespace. A line found is not sent; each line answered is offered to keep.
    std::function<std::optional<QString>(const QString& line, const QString& target)> cached;
    std::function<void(const QString& line, const QString& target, const QString& answer)> keep;
};

// Requests the way to English takes; more than one makes a long rewrite.
int requests_needed(const QString& text, int max_chars);

// English, then Chinese. A text that fits in one request goes as it is, in one request each
// way, unless some of its lines are found in the service's cache: then only the others go. No text
// on failure, after one line naming it; no text and no line when cancelled.
std::optional<QString> run(const Service& service, const QString& text, const Job& job = {});

// The attempt's text; without one, its error is written as one diagnostic line first.
std::optional<QString> text_or_line(const Attempt& attempt);

}  // namespace roundtrip
