#pragma once

#include <QString>
#include <QStringList>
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
    qint64 billed = -1;         // characters the service says it billed, when it says
};

struct Progress {
    // Requests answered, and those found not to be needed: lines found in the cache, and the
    // way back's estimate beyond its plan.
    int done = 0;
    // Never falls. Each round trip's way back is estimated from its way there until the pivot's
    // text is whole, then planned; requests sent again and the second pass add theirs.
    int total = 0;
    // The bar, from 0 to 1: it never falls, and reaches 1 when the rewrite has ended.
    double filled = 0;
    // Until total is done, at the service's rate, or at the pace so far when that is slower;
    // none without a rate.
    std::optional<std::chrono::milliseconds> left;
    bool to_pivot = true;                  // else back to Chinese
    QString pivot = QStringLiteral("en");  // ISO 639-1
    bool second_pass = false;
};

// How one request goes out.
struct Sending {
    const std::atomic<bool>* cancel = nullptr;  // abandons the request once true
    // When set, called once the connection is made or a kept one taken, right before the
    // request goes out; false abandons it. Requests under way at once take their turns at the
    // pacer there, so that the time a connection takes to set up does not shrink the spacing
    // at the service.
    std::function<bool()> turn;
    // When set, called once the request has been written; the next turn counts from there.
    std::function<void()> gone;
};

// What the user asked of a rewrite.
struct Options {
    // ISO 639-1 codes: the main round trip's language, then the second pass's, in order.
    QStringList pivots{QStringLiteral("en")};
    // Lines of the result that keep runs of the source go again through the other pivots.
    bool second_pass = false;
    int min_run = 13;  // as the copied-run figure counts
    // Terms that come back exactly as written, as citation marks and addresses always do.
    QStringList keep;
    // Headings, captions and table rows (structure::is_structure) are not sent, either way or
    // in the second pass, and come back as they were; the progress counts the requests they
    // save as done, as it counts those of lines found in the cache.
    bool keep_structure = true;
    // By line index of the text: lines the caller leaves as they are (a document's headings,
    // tables...), which go nowhere and come back as they were, as structure lines do, whatever
    // keep_structure says.
    std::vector<bool> leave;
};

// Given by whoever runs a rewrite; each may be left empty.
struct Job {
    Options options;
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(const Progress&)> progress;  // called on the rewrite's own thread
    // Called once, on the rewrite's own thread, before the first step that a window should not
    // wait for unseen: a way of more than one request, or a pacing wait over a second.
    std::function<void()> going_long;
    // When set, receives what ended a failed rewrite (nothing on success or a cancel).
    reason::Failure* failure = nullptr;
    // When set, receives how many lines of the text are left as they are (keep_structure).
    int* structure_lines = nullptr;
    // When set, receives one line for the status bar that says what the second pass did, or
    // why it did nothing ("高级去重：3 行经 ja 改写，相同 723 → 650 字"); empty when the options
    // ask for no second pass, or when the round trip itself fails.
    QString* second_pass_line = nullptr;
};

// What a back-end lends to the round trip.
struct Service {
    int max_chars = 1000;
    double rate = 0;  // requests a second, for the time left; 0: not known
    Pacer* pacer = nullptr;
    // The waits before each new try of a request the service refused for its rate.
    std::vector<std::chrono::milliseconds> retry_delays;
    // The most requests of one way under way at once; 1 sends each after the one before.
    int in_flight = 1;
    // target is an ISO 639-1 code; the back-end sends its own code for it. With in_flight over
    // 1 it is called on other threads than the rewrite's, several at once.
    std::function<Attempt(const QString& text, const QString& target, const Sending& sending)>
        request;
    // Optional: called on the rewrite's own thread for each answered request.
    std::function<void(const QString& text, const Attempt& attempt)> answered;
    // Optional: answers kept from earlier requests, by a line's text without its outer
    // whitespace. A line found is not sent; each line answered is offered to keep.
    std::function<std::optional<QString>(const QString& line, const QString& target)> cached;
    std::function<void(const QString& line, const QString& target, const QString& answer)> keep;
};

// Requests the way to English takes; more than one makes a long rewrite.
int requests_needed(const QString& text, int max_chars);

// To the main pivot (English unless the options say otherwise), then back to Chinese. A text
// that fits in one request goes as it is, in one request each way, unless some of its lines
// are found in the service's cache or are left as they are: then only the others go. No text
// on failure, after one line naming it; no text and no line when cancelled.
//
// With the second pass and more than one pivot, each line of that result that keeps copied
// characters sends its source line through the next pivot, and takes the answer when
// pivots::better() says so, until no line keeps any or the pivots end; then one diagnostic
// line sums it up, as job.second_pass_line does. Only a line whose copied count falls is
// replaced, so the pass never raises the figure. A failure there (its one line) or a cancel
// keeps the result as the pass had left it.
std::optional<QString> run(const Service& service, const QString& text, const Job& job = {});

// The attempt's text; without one, its error is written as one diagnostic line first.
std::optional<QString> text_or_line(const Attempt& attempt);

}  // namespace roundtrip
