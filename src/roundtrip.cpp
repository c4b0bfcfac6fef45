/*
 * Takes a text to English and back through one service, the first leg's answer being the second
 * leg's text. A leg asks the cache first, then sends the text whole if it fits the limit, else in
 * planned requests, one after another. Every request passes through send(), which waits for its
 * turn, retries and counts progress. A failure or a cancel in either leg ends the whole trip
 * without text.
 */
#include "roundtrip.h"

#include <QStringList>

#include "diag.h"
#include "linecache.h"
#include "passage.h"

namespace roundtrip {
namespace {

class Trip {
public:
    Trip(const Service& service, const Job& job) : service_(service), job_(job) {}

    std::optional<QString> run(const QString& text) {
        // A text that fits goes as it always has, refusals included; a longer one is retried.
        retry_all_ = passage::length(text) > service_.max_chars;
        const std::optional<QString> english = leg(text, QStringLiteral("en"), false);
        if (!english) return std::nullopt;
        // Set before the second leg, whose total then no longer includes a guess for a way back.
        progress_.to_english = false;
        return leg(*english, QStringLiteral("zh"), true);
    }

private:
    std::optional<QString> leg(const QString& text, const QString& target, bool english) {
        // Kept for translate(), which must cut a segment by the same sentence rule as the plan
        // did.
        english_ = english;
        const linecache::Known known = find_known(text, target);
        if (!known.lines.empty()) {
            // Only the other lines are planned and sent.
            const passage::Plan rest = passage::plan(known.rest, service_.max_chars, english);
            // For progress alone: a text of 5 requests with 2 left to send counts 3 as done at
            // once.
            const int all = requests_needed(text, service_.max_chars);
            const std::optional<QString> answer =
                planned(rest, target, all - int(rest.requests.size()));
            if (!answer) return std::nullopt;
            return linecache::restore(*answer, known);
        }
        if (passage::length(text) <= service_.max_chars) {
            set_remaining(1);
            const std::optional<QString> answer = send(text, target, retry_all_);
            if (answer) linecache::keep_whole(text, *answer, keeper(target));
            return answer;
        }
        return planned(passage::plan(text, service_.max_chars, english), target);
    }

    // saved: requests that lines found in the cache made unnecessary, counted as done.
    std::optional<QString> planned(const passage::Plan& plan, const QString& target,
                                   int saved = 0) {
        set_remaining(int(plan.requests.size()), saved);
        std::vector<QString> answers(plan.segments.size());
        for (int r = 0; r < int(plan.requests.size()); ++r) {
            if (!translate(plan, r, target, answers)) return std::nullopt;
            // At once, so that a rewrite that fails later still keeps what it paid for.
            linecache::keep_request(plan, r, answers, keeper(target));
        }
        return passage::assemble(plan, answers);
    }

    linecache::Known find_known(const QString& text, const QString& target) const {
        if (!service_.cached) return {};
        return linecache::find(
            text, [this, &target](const QString& line) { return service_.cached(line, target); });
    }

    linecache::Keep keeper(const QString& target) const {
        if (!service_.keep) return {};
        // target is copied because the function is returned from here. service_ is reached through
        // this, so the function must not be called after the trip ends.
        return [this, target](const QString& line, const QString& answer) {
            service_.keep(line, target, answer);
        };
    }

    // Fills the request's segments' answers.
    bool translate(const passage::Plan& plan, int r, const QString& target,
                   std::vector<QString>& answers) {
        const passage::Request& request = plan.requests[size_t(r)];
        const std::optional<QString> answer = send(plan.request_text(r), target, true);
        if (!answer) return false;
        const QStringList lines = answer->split(QLatin1Char('\n'));
        // Each segment is one line of the request, so only an equal number of lines lets the
        // answers be matched by position.
        if (lines.size() == request.count) {
            for (int k = 0; k < request.count; ++k) answers[size_t(request.first + k)] = lines[k];
            return true;
        }
        // The lines cannot be told apart: each piece again, alone.
        std::vector<std::vector<QStringView>> parts;
        int count = 0;
        for (int g = request.first; g < request.first + request.count; ++g) {
            parts.push_back(passage::pieces(plan.segment_text(g), service_.max_chars, english_));
            count += int(parts.back().size());
        }
        // A single piece alone would be the same request again, so it fails here.
        if (count == 1) return mismatch(lines.size(), request.count);
        progress_.total += count;
        for (int k = 0; k < request.count; ++k) {
            QString& answer = answers[size_t(request.first + k)];
            for (const QStringView piece : parts[size_t(k)]) {
                if (piece.trimmed().isEmpty()) {
                    answer += piece;  // whitespace stays where it is
                    continue;
                }
                const std::optional<QString> part = send(piece.toString(), target, true);
                if (!part) return false;
                // A piece holds no line break, so an answer with one would add a line to the text.
                if (part->contains(QLatin1Char('\n'))) return mismatch(part->count('\n') + 1, 1);
                answer += *part;
            }
        }
        return true;
    }

    // Returns false so that translate() can return it directly; a cancelled trip fails without a
    // line.
    bool mismatch(int got, int sent) {
        if (!cancelled()) {
            diag::line(
                QStringLiteral("the answer has %1 lines for the %2 sent").arg(got).arg(sent));
        }
        return false;
    }

    // One request, in its turn; a rate refusal is tried again after each retry delay.
    std::optional<QString> send(const QString& text, const QString& target, bool retry) {
        for (size_t tries = 0;; ++tries) {
            if (!service_.pacer->wait_turn(job_.cancel)) return std::nullopt;
            const Attempt attempt = service_.request(text, target);
            // Comes before every return below, so a turn once granted is also ended, and no retry
            // delay is spent inside one.
            service_.pacer->done();
            // After a cancel even an answer that did arrive is dropped.
            if (cancelled()) return std::nullopt;
            if (attempt.text) {
                ++progress_.done;
                report();
                return attempt.text;
            }
            // Two delays allow three tries: after tries 0 and 1 it waits, at 2 the error is final.
            const bool again =
                retry && attempt.rate_limited && tries < service_.retry_delays.size();
            if (!again) {
                diag::line(attempt.error);
                return std::nullopt;
            }
            if (!sleep_unless_cancelled(service_.retry_delays[tries], job_.cancel)) {
                return std::nullopt;
            }
        }
    }

    // Until the English is known, the way back is taken to need as many requests.
    void set_remaining(int requests, int saved = 0) {
        // On the way to English, 3 requests with 1 saved give done 1 and total 1 + 3 + 4 = 8. If
        // the way back then needs 5, done is 4 and total 9.
        progress_.done += saved;
        progress_.total = progress_.done + requests + (progress_.to_english ? requests + saved : 0);
        report();
    }

    void report() {
        if (job_.progress) job_.progress(progress_);
    }

    bool cancelled() const { return job_.cancel && job_.cancel->load(); }

    // References, not copies: both must outlive the trip, which run() ensures by using it within
    // one expression.
    const Service& service_;
    const Job& job_;
    Progress progress_;
    // Matters only to a leg sent whole; planned requests are retried in any case.
    bool retry_all_ = false;
    bool english_ = false;  // the way that runs starts from English
};

}  // namespace

// Plans with english false because the first leg starts from Chinese. A text that fits counts as 1
// without being planned.
int requests_needed(const QString& text, int max_chars) {
    if (passage::length(text) <= max_chars) return 1;
    return int(passage::plan(text, max_chars, false).requests.size());
}

std::optional<QString> text_or_line(const Attempt& attempt) {
    if (!attempt.text) diag::line(attempt.error);
    return attempt.text;
}

std::optional<QString> run(const Service& service, const QString& text, const Job& job) {
    return Trip(service, job).run(text);
}

}  // namespace roundtrip
