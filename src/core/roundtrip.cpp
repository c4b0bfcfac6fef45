#include "roundtrip.h"

#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "diag.h"
#include "keep.h"
#include "linecache.h"
#include "passage.h"
#include "pivots.h"
#include "structure.h"

namespace roundtrip {
namespace {

// A wait the window may spend frozen, as a short rewrite's one-second pause always has.
constexpr auto kLongestBlockingWait = std::chrono::seconds(1);

// Characters the way back sends for each one the way there sent, until the pivot's text is
// whole: English runs 2 to 3.5 characters for each Chinese one (fewer where Latin words and
// numbers pass through as they are), and cuts at sentence ends leave each request of the way
// back some way short of the limit.
constexpr double kBackPerThere = 2.5;

// The share of the bar that the round trip fills when 高级去重 may follow it: the pass sends
// the lines that keep copied runs again, usually about a third as many requests.
constexpr double kRoundShare = 0.75;

// Requests the way back is expected to take after the way there sent chars characters.
int expected_back(int chars, int max_chars) {
    if (chars <= 0) return 0;
    return std::max(1, int(std::ceil(chars * kBackPerThere / std::max(1, max_chars))));
}

// Characters a plan sends: its pieces, without the whitespace between them.
int sent_chars(const passage::Plan& plan) {
    int chars = 0;
    for (int i = 0; i < int(plan.pieces.size()); ++i) chars += passage::length(plan.piece_text(i));
    return chars;
}

// When a request under way at once with others may go out: in order, once the one before it
// has been written. Another may still be connecting meanwhile: set-ups overlap. Nothing is
// woken when a request goes out: on a busy machine the woken thread can take the processor
// from the one about to send, and two starts then reach the service closer than the pacer
// spaced them.
struct Turns {
    explicit Turns(int n) : passed(new std::atomic<bool>[size_t(n)]()) {}
    bool open(int r) const { return r == 0 || passed[size_t(r - 1)]; }

    // Until request r's turn has come; false when cancel is set first. It cannot go sooner
    // than a spacing after the pacer's next start, so it looks again then (or in 10 ms).
    // Threads that all look at once would crowd the one about to send.
    bool wait(int r, Pacer& pacer, const std::atomic<bool>* cancel) const {
        using namespace std::chrono_literals;
        while (!open(r)) {
            const auto ahead = pacer.wait_ahead() + pacer.spacing();
            if (!sleep_unless_cancelled(std::clamp<Pacer::Clock::duration>(ahead, 1ms, 10ms),
                                        cancel)) {
                return false;
            }
        }
        return true;
    }

    std::unique_ptr<std::atomic<bool>[]> passed;  // written, or ended without it
};

// Languages written without spaces between words: their pieces of one line meet directly.
bool spaced(const QString& target) {
    return target != QLatin1String("zh") && target != QLatin1String("ja") &&
           target != QLatin1String("jp");
}

// An answer's lines. One line break too many at its end is taken as the end of its last line.
QStringList answer_lines(const QString& answer, int sent) {
    QStringList lines = answer.split(QLatin1Char('\n'));
    if (lines.size() == sent + 1 && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

class Trip {
public:
    Trip(const Service& service, const Job& job)
        : service_(service),
          job_(job),
          terms_(job.options.keep),
          goal_(job.options.second_pass && job.options.pivots.size() > 1 ? kRoundShare : 1) {}

    std::optional<QString> run(const QString& text) {
        // A text that fits goes as it always has, refusals included, until it runs behind the
        // dialog; a longer one is retried.
        retry_all_ = passage::length(text) > service_.max_chars;
        if (job_.second_pass_line) job_.second_pass_line->clear();
        const Options& options = job_.options;
        if (job_.structure_lines) {
            const std::vector<bool> same = left_as_is(text, options.leave);
            *job_.structure_lines = int(std::count(same.begin(), same.end(), true));
        }
        std::optional<QString> result =
            round(text, options.pivots.value(0, QStringLiteral("en")), false, options.leave);
        if (result && options.second_pass) second_pass(text, *result);
        if (result && progress_.done == progress_.total) {
            progress_.filled = 1;
            report();
        }
        return result;
    }

private:
    // There and back. exact: every line is answered by one line, even when the text fits.
    // Kept spans are masked once, line by line, before the way out; the pivot's text goes back
    // with its placeholders, and they are restored after the way back. Both legs then go line
    // for line, so that a line whose placeholders were lost can go again alone, unmasked. A
    // text without kept spans goes as it always has.
    // Lines left as they are (see left_as_is) are judged by the text as written, and keep their
    // places on both legs.
    // leave: by line index, lines the caller leaves as they are, beside the structure lines.
    std::optional<QString> round(const QString& text, const QString& pivot, bool exact,
                                 const std::vector<bool>& leave) {
        const std::vector<bool> same = left_as_is(text, leave);
        estimate_ = true;
        const keep::Text masked = keep::mask_text(text, terms_);
        if (!masked.any()) return unmasked_round(text, pivot, exact, same);
        keep::Legs legs;
        legs.there = [&](const QString& t) {
            progress_.pivot = pivot;
            progress_.to_pivot = true;
            return leg(t, pivot, false, same, true);
        };
        legs.back = [&](const QString& t) {
            progress_.to_pivot = false;
            return leg(t, QStringLiteral("zh"), true, same, true);
        };
        legs.unmasked = [&](const QString& t) {
            go_long();
            return unmasked_round(t, pivot, true, left_as_is(t, {}));
        };
        const keep::Result kept = keep::round_trip(text, masked, legs);
        for (const QString& line : kept.lost) diag::line(line);
        if (kept.mismatch) fail(reason::unreadable());
        return kept.text;
    }

    std::optional<QString> unmasked_round(const QString& text, const QString& pivot, bool exact,
                                          const std::vector<bool>& same) {
        progress_.pivot = pivot;
        progress_.to_pivot = true;
        const std::optional<QString> there = leg(text, pivot, false, same, exact);
        if (!there) return std::nullopt;
        progress_.to_pivot = false;
        return leg(*there, QStringLiteral("zh"), true, same, exact);
    }

    // By line index: those that go nowhere and answer themselves, structure lines and those
    // of leave; empty when none does.
    std::vector<bool> left_as_is(const QString& text, const std::vector<bool>& leave) const {
        std::vector<bool> same;
        if (job_.options.keep_structure) same = structure::lines(text);
        if (std::find(leave.begin(), leave.end(), true) == leave.end()) return same;
        same.resize(std::max(same.size(), leave.size()), false);
        for (size_t i = 0; i < leave.size(); ++i) same[i] = same[i] || leave[i];
        return same;
    }

    void second_pass(const QString& source, QString& result) {
        const QStringList& list = job_.options.pivots;
        const bool others = list.size() > 1;
        pivots::Lines lines(source, result, job_.options.min_run);
        // A line left as written stays so: the pass never sends it, nor counts it.
        lines.leave(job_.options.leave);
        if (lines.copied_before() == 0 || (lines.aligned() && lines.pending().empty())) {
            return say(QStringLiteral("高级去重：没有需要再改写的行"), others);
        }
        if (!others) {
            return say(QStringLiteral("高级去重：只有 %1 一种中转语言，可在\"设置\"中添加")
                           .arg(list.value(0, QStringLiteral("en"))),
                       false);
        }
        if (!lines.aligned()) {
            return say(QStringLiteral("高级去重：结果与原文的行数不同，未再改写"), true);
        }
        // Reported first: a dialog that shows at go_long() names the pass at once.
        progress_.second_pass = true;
        progress_.pivot = job_.options.pivots[1];
        progress_.to_pivot = true;
        goal_ = 1;
        report();
        go_long();
        const int before = lines.copied_before();
        const int pending = int(lines.pending().size());
        QStringList tried, taken;  // the pivots the pending lines went through; that replaced
        for (int p = 1; p < list.size() && !lines.pending().empty(); ++p) {
            std::vector<bool> leave;  // the caller's lines among those pending
            for (const int i : lines.pending()) {
                leave.push_back(size_t(i) < options_leave().size() && options_leave()[size_t(i)]);
            }
            const std::optional<QString> back =
                round(lines.pending_sources(), list[p], true, leave);
            if (!back) {
                // Its line is written, or it was cancelled: what the pass had done stays.
                result = lines.result();
                const QString stop = cancelled() ? QStringLiteral("已取消")
                                                 : QStringLiteral("经 %1 再译失败").arg(list[p]);
                if (lines.replaced() == 0) {
                    return say(QStringLiteral("高级去重：%1，未改写").arg(stop), false);
                }
                return say(replaced(lines, taken, before) + QStringLiteral("；") + stop, false);
            }
            tried << list[p];
            if (lines.offer(back->split(QLatin1Char('\n'))) > 0) taken << list[p];
        }
        result = lines.result();
        if (lines.replaced() == 0) {
            return say(QStringLiteral("高级去重：%1 行经 %2 再译，相同字数未减少，未改写")
                           .arg(pending)
                           .arg(tried.join(QStringLiteral("、"))),
                       true);
        }
        say(replaced(lines, taken, before), true);
    }

    static QString replaced(const pivots::Lines& lines, const QStringList& taken, int before) {
        return QStringLiteral("高级去重：%1 行经 %2 改写，相同 %3 → %4 字")
            .arg(lines.replaced())
            .arg(taken.join(QStringLiteral("、")))
            .arg(before)
            .arg(lines.copied());
    }

    // What the second pass did, for the window; written out too when the pass ran to its end.
    void say(const QString& line, bool written) {
        if (written) diag::line(line);
        if (job_.second_pass_line) *job_.second_pass_line = line;
    }

    // same: by line index, the lines left as they are (see left_as_is).
    std::optional<QString> leg(const QString& text, const QString& target, bool english,
                               const std::vector<bool>& same, bool exact = false) {
        english_ = english;
        spaced_ = spaced(target);
        const linecache::Known known = find_known(text, target, same);
        if (!known.lines.empty()) {
            // Only the other lines are planned and sent.
            const passage::Plan rest = passage::plan(known.rest, service_.max_chars, english);
            const int all = int(passage::plan(text, service_.max_chars, english).requests.size());
            const std::optional<QString> answer =
                planned(rest, target, std::max(0, all - int(rest.requests.size())));
            if (!answer) return std::nullopt;
            return linecache::restore(*answer, known);
        }
        if (!exact && passage::length(text) <= service_.max_chars) {
            set_remaining(1, passage::length(text));
            const std::optional<QString> answer = send(text, target, retry_all_ || long_);
            if (answer) linecache::keep_whole(text, *answer, keeper(target));
            return answer;
        }
        return planned(passage::plan(text, service_.max_chars, english), target);
    }

    // saved: requests that lines found in the cache or left as they are made unnecessary,
    // counted as done.
    std::optional<QString> planned(const passage::Plan& plan, const QString& target,
                                   int saved = 0) {
        set_remaining(int(plan.requests.size()), sent_chars(plan), saved);
        if (plan.requests.size() > 1) go_long();
        std::vector<QString> answers(plan.segments.size());
        // Each line is kept as soon as it is answered whole, so that a rewrite that fails
        // later still keeps what it paid for.
        linecache::Answered kept(plan, spaced_, keeper(target));
        if (service_.in_flight > 1 && plan.requests.size() > 1) {
            if (!in_flight(plan, target, answers, kept)) return std::nullopt;
            return passage::assemble(plan, answers, spaced_);
        }
        for (int r = 0; r < int(plan.requests.size()); ++r) {
            if (!translate(plan, r, target, answers, kept)) return std::nullopt;
        }
        return passage::assemble(plan, answers, spaced_);
    }

    // The plan's requests with up to in_flight under way at once, each on a thread of its own
    // that connects at once, goes out in its turn (Turns) when the pacer allows, and retries
    // a rate refusal. So the set-up of a connection is not inside the spacing.
    // This thread takes the answers as they come: it counts, reports and keeps each in the
    // cache, and puts them back in order; an answer whose lines cannot be told apart goes
    // again piece by piece in its order. Everything but the request itself (the cache, the
    // history, the progress, diagnostics) stays on this thread. The first failure or a cancel
    // abandons the requests still under way; what they bring back meanwhile is kept too.
    bool in_flight(const passage::Plan& plan, const QString& target, std::vector<QString>& answers,
                   linecache::Answered& kept) {
        const int n = int(plan.requests.size());
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<std::optional<Attempt>> ended(size_t(n), std::nullopt);  // under mutex
        std::vector<std::thread> threads(static_cast<size_t>(n));
        std::vector<QString> texts(static_cast<size_t>(n));
        std::vector<bool> seen(size_t(n), false), filled(size_t(n), false);
        std::atomic<bool> stop{false};
        Turns turns(n);
        int next = 0, taken = 0, running = 0;
        // Its answer's lines into answers, and into the cache, when they can be told apart.
        const auto fill_and_keep = [&](int r) {
            filled[size_t(r)] = fill(plan, r, *ended[size_t(r)]->text, answers);
            if (filled[size_t(r)]) kept.request(r, answers);
        };

        const auto fly = [this, &mutex, &arrived, &ended, &stop, &target, &turns](int r,
                                                                                  QString text) {
            bool out = false;
            roundtrip::Sending sending;
            sending.cancel = &stop;
            sending.turn = [this, &stop, &turns, &out, r] {
                if (!out && !turns.wait(r, *service_.pacer, &stop)) return false;
                if (!service_.pacer->claim(&stop)) return false;
                out = true;
                return true;
            };
            sending.gone = [this, &turns, r] {
                service_.pacer->sent();
                turns.passed[size_t(r)] = true;
            };
            Attempt attempt;
            for (size_t tries = 0;; ++tries) {
                attempt = service_.request(text, target, sending);
                if (attempt.text || !attempt.rate_limited || stop ||
                    tries >= service_.retry_delays.size()) {
                    break;
                }
                if (!sleep_unless_cancelled(service_.retry_delays[tries], &stop)) break;
            }
            // If it never went out, it never will.
            turns.passed[size_t(r)] = true;
            {
                std::lock_guard<std::mutex> lock(mutex);
                ended[size_t(r)] = std::move(attempt);
            }
            arrived.notify_all();
        };
        // Abandons what is under way and waits for it; what was answered meanwhile was still
        // billed, and is counted and kept so.
        const auto land = [&] {
            stop = true;
            for (int r = 0; r < next; ++r) {
                if (threads[size_t(r)].joinable()) threads[size_t(r)].join();
                if (seen[size_t(r)] || !ended[size_t(r)]->text) continue;
                if (service_.answered) service_.answered(texts[size_t(r)], *ended[size_t(r)]);
                fill_and_keep(r);
            }
            flying_ = false;
        };

        flying_ = true;
        while (taken < n) {
            if (cancelled()) {
                land();
                return false;
            }
            // The answers that have come, as they come.
            std::vector<int> come;
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (int r = taken; r < next; ++r) {
                    if (!seen[size_t(r)] && ended[size_t(r)]) come.push_back(r);
                }
            }
            for (const int r : come) {
                threads[size_t(r)].join();
                seen[size_t(r)] = true;
                --running;
                const Attempt& attempt = *ended[size_t(r)];
                if (!attempt.text) {
                    if (!cancelled()) {
                        diag::line(attempt.error);
                        fail(attempt.failure);
                    }
                    land();
                    return false;
                }
                if (service_.answered) service_.answered(texts[size_t(r)], attempt);
                ++progress_.done;
                report();
                fill_and_keep(r);
            }
            // What could not be told apart goes again in order, each once those before it
            // are in.
            for (; taken < next && seen[size_t(taken)]; ++taken) {
                if (!filled[size_t(taken)] &&
                    !take(plan, taken, target, *ended[size_t(taken)]->text, answers, kept)) {
                    land();
                    return false;
                }
            }
            if (next < n && running < service_.in_flight) {
                texts[size_t(next)] = plan.request_text(next);
                threads[size_t(next)] = std::thread(fly, next, texts[size_t(next)]);
                ++next;
                ++running;
                continue;
            }
            if (taken == n) break;
            // Until an answer comes, or it is time to look at the cancel flag again.
            std::unique_lock<std::mutex> lock(mutex);
            arrived.wait_for(lock, std::chrono::milliseconds(10), [&] {
                for (int r = taken; r < next; ++r) {
                    if (!seen[size_t(r)] && ended[size_t(r)]) return true;
                }
                return false;
            });
        }
        land();
        return true;
    }

    // The lines of text found in the cache, and those left as they are: their answer is
    // themselves, on the way there as on the way back, where they stand at the same index.
    linecache::Known find_known(const QString& text, const QString& target,
                                const std::vector<bool>& same) const {
        if (!service_.cached && same.empty()) return {};
        return linecache::find(
            text, [this, &target, &same](int index, const QString& line) -> std::optional<QString> {
                if (size_t(index) < same.size() && same[size_t(index)]) return line;
                if (!service_.cached) return std::nullopt;
                return service_.cached(line, target);
            });
    }

    linecache::Keep keeper(const QString& target) const {
        if (!service_.keep) return {};
        return [this, target](const QString& line, const QString& answer) {
            service_.keep(line, target, answer);
        };
    }

    // Fills the request's segments' answers.
    bool translate(const passage::Plan& plan, int r, const QString& target,
                   std::vector<QString>& answers, linecache::Answered& kept) {
        const std::optional<QString> answer = send(plan.request_text(r), target, true);
        if (!answer) return false;
        return take(plan, r, target, *answer, answers, kept);
    }

    // The request's segments' answers from its answer, when its lines can be told apart.
    static bool fill(const passage::Plan& plan, int r, const QString& answer,
                     std::vector<QString>& answers) {
        const passage::Request& request = plan.requests[size_t(r)];
        const QStringList lines = answer_lines(answer, request.count);
        if (lines.size() != request.count) return false;
        for (int k = 0; k < request.count; ++k) answers[size_t(request.first + k)] = lines[k];
        return true;
    }

    // The request's segments' answers from the answer that came, each kept once answered.
    bool take(const passage::Plan& plan, int r, const QString& target, const QString& answer,
              std::vector<QString>& answers, linecache::Answered& kept) {
        if (fill(plan, r, answer, answers)) {
            kept.request(r, answers);
            return true;
        }
        const passage::Request& request = plan.requests[size_t(r)];
        const QStringList lines = answer_lines(answer, request.count);
        // The lines cannot be told apart: each piece again, alone.
        std::vector<std::vector<QStringView>> parts;
        int count = 0;
        for (int g = request.first; g < request.first + request.count; ++g) {
            parts.push_back(passage::pieces(plan.segment_text(g), service_.max_chars, english_));
            count += int(parts.back().size());
        }
        if (count == 1) return mismatch(lines.size(), request.count);
        progress_.total += count;
        go_long();
        for (int k = 0; k < request.count; ++k) {
            QString& answer = answers[size_t(request.first + k)];
            for (const QStringView piece : parts[size_t(k)]) {
                const std::optional<QString> part = send(piece.toString(), target, true);
                if (!part) return false;
                const QStringList got = answer_lines(*part, 1);
                if (got.size() > 1) return mismatch(got.size(), 1);
                passage::join(answer, got.front(), spaced_);
            }
            kept.segment(request.first + k, answers);
        }
        return true;
    }

    bool mismatch(int got, int sent) {
        if (!cancelled()) {
            diag::line(
                QStringLiteral("the answer has %1 lines for the %2 sent").arg(got).arg(sent));
            fail(reason::unreadable());
        }
        return false;
    }

    // One request, in its turn; a rate refusal is tried again after each retry delay.
    std::optional<QString> send(const QString& text, const QString& target, bool retry) {
        for (size_t tries = 0;; ++tries) {
            if (service_.pacer->wait_ahead() > kLongestBlockingWait) go_long();
            Sending sending;
            sending.cancel = job_.cancel;
            if (flying_) {
                // Requests are under way on other threads: it goes out in its turn as theirs do.
                sending.turn = [this] { return service_.pacer->claim(job_.cancel); };
                sending.gone = [this] { service_.pacer->sent(); };
            } else if (!service_.pacer->wait_turn(job_.cancel)) {
                return std::nullopt;
            }
            const Attempt attempt = service_.request(text, target, sending);
            if (!flying_) service_.pacer->done();
            if (cancelled()) return std::nullopt;
            if (attempt.text) {
                if (service_.answered) service_.answered(text, attempt);
                ++progress_.done;
                report();
                return attempt.text;
            }
            const bool again =
                retry && attempt.rate_limited && tries < service_.retry_delays.size();
            if (!again) {
                diag::line(attempt.error);
                fail(attempt.failure);
                return std::nullopt;
            }
            if (!sleep_unless_cancelled(service_.retry_delays[tries], job_.cancel)) {
                return std::nullopt;
            }
        }
    }

    // A leg's requests are planned; chars: the characters they send. A round trip's first way
    // there also estimates its way back, which corrects it once its plan is known; what goes
    // again (pieces, lines without their placeholders) and the second pass add their requests
    // as they come. The total never falls, so that the count the user reads only ever grows:
    // an estimate beyond the plan counts as done, as lines found in the cache do, and the bar
    // jumps ahead where the total would have fallen.
    void set_remaining(int requests, int chars, int saved = 0) {
        progress_.done += saved;
        saved_ += saved;
        int ahead = 0;
        if (progress_.to_pivot && estimate_) ahead = expected_back(chars, service_.max_chars);
        estimate_ = false;
        const int total = progress_.done + requests + ahead;
        if (total < progress_.total) {
            saved_ += progress_.total - total;
            progress_.done += progress_.total - total;
        }
        progress_.total = std::max(progress_.total, total);
        report();
    }

    // Moves the bar by the requests done since it last moved. What is left of it, up to the
    // share of the work known now, is spread over the requests left and the end: work added
    // later slows it but never turns it back, and only the end fills it.
    void report() {
        const int moved = progress_.done - counted_;
        if (moved > 0) {
            const int ahead = std::max(1, progress_.total - counted_ + 1);
            progress_.filled += (goal_ - progress_.filled) * std::min(moved, ahead) / ahead;
            counted_ = progress_.done;
        }
        progress_.left = time_left();
        if (job_.progress) job_.progress(progress_);
    }

    // The requests left at the pace so far, never faster than the rate allows: one at a time,
    // each answer's own time adds to the rate's spacing; several under way at once overlap it.
    std::optional<std::chrono::milliseconds> time_left() const {
        if (service_.rate <= 0) return std::nullopt;
        double pace = 1 / service_.rate;
        const int answered = progress_.done - saved_;
        if (answered > 0) {
            const std::chrono::duration<double> elapsed = Clock::now() - started_;
            pace = std::max(pace, elapsed.count() / answered);
        }
        const double seconds = (progress_.total - progress_.done) * pace;
        return std::chrono::milliseconds(std::llround(seconds * 1000));
    }

    bool cancelled() const { return job_.cancel && job_.cancel->load(); }

    const std::vector<bool>& options_leave() const { return job_.options.leave; }

    void go_long() {
        if (long_ || !job_.going_long) return;
        long_ = true;
        job_.going_long();
    }

    void fail(const reason::Failure& failure) {
        if (job_.failure) *job_.failure = failure;
    }

    using Clock = std::chrono::steady_clock;

    const Service& service_;
    const Job& job_;
    const keep::Terms terms_;
    Progress progress_;
    double goal_ = 1;        // the bar's fill once the work known now is done
    int counted_ = 0;        // progress_.done when the bar last moved
    int saved_ = 0;          // of progress_.done, those never sent
    bool estimate_ = false;  // the next way there estimates its way back
    const Clock::time_point started_ = Clock::now();
    bool retry_all_ = false;
    bool english_ = false;  // the way that runs starts from English
    bool spaced_ = false;   // its answers are in a language written with spaces
    bool long_ = false;     // going_long has been called
    bool flying_ = false;   // requests are under way on other threads
};

}  // namespace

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
