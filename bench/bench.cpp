// Prints the benchmark table: each figure of the program beside its floor, both measured in
// this run, and how the two compare. Talks to 127.0.0.1 only, to servers it starts itself.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <curl/curl.h>
#include <zip.h>

#include <QXmlStreamReader>

#include "barecurl.h"
#include "brokenserver.h"
#include "check.h"
#include "docx.h"
#include "docxfixture.h"
#include "docxwrite.h"
#include "fakeserver.h"
#include "history.h"
#include "historywindow.h"
#include "index.h"
#include "limitedtranslator.h"
#include "localocr.h"
#include "ocrapi.h"
#include "passage.h"
#include "pdf.h"
#include "reader.h"
#include "reapi.h"
#include "similarity.h"
#include "testpki.h"
#include "txapi.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Repetitions of each in-process measurement, after a few unmeasured warm-up calls.
constexpr int kCallReps = 42;
constexpr int kPrepReps = 15;
constexpr int kWarmUp = 3;
// A ratio to the floor may exceed the one of the next smaller size by this much and still
// count as growing as the floor does: the margin absorbs noise, not a higher order.
constexpr double kLinearSlack = 1.25;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(2);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double cpu_ms(const struct rusage& usage) {
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// User and system time of this process so far, all its threads.
double own_cpu_ms() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return cpu_ms(usage);
}

struct Pair {
    double program = 0;
    double floor = 0;
};

using Task = std::function<double()>;

// Program and floor of each case (tasks alternate program, floor, program, floor...), as
// medians. The cases are measured in blocks, a few passes over all of them, so that drift of
// the machine falls on every case alike; within a block program and floor take turns. A case
// is not mixed call by call with the others: the allocator's state after a large call would
// be charged to the small one that follows.
std::vector<Pair> pairs_in_blocks(const std::vector<Task>& tasks, int reps) {
    constexpr int kPasses = 3;
    const size_t cases = tasks.size() / 2;
    std::vector<std::vector<double>> p(cases), f(cases);
    for (int pass = 0; pass < kPasses; ++pass) {
        for (size_t n = 0; n < cases; ++n) {
            // Every other pass backwards, so that no case always follows the same one.
            const size_t c = pass % 2 ? cases - 1 - n : n;
            const Task& program = tasks[2 * c];
            const Task& floor = tasks[2 * c + 1];
            for (int i = 0; i < kWarmUp; ++i) {
                program();
                floor();
            }
            for (int i = 0; i < (reps + kPasses - 1) / kPasses; ++i) {
                if (i % 2) {
                    p[c].push_back(program());
                    f[c].push_back(floor());
                } else {
                    f[c].push_back(floor());
                    p[c].push_back(program());
                }
            }
        }
    }
    std::vector<Pair> pairs;
    for (size_t c = 0; c < cases; ++c) pairs.push_back({median(p[c]), median(f[c])});
    return pairs;
}

// ---- child processes

struct Child {
    double wall_ms = 0;  // spawn to reaped
    double cpu_ms = 0;   // the child's user and system time
    std::string out;     // standard output, when not sent to a file
    int status = -1;
};

// Runs argv in cwd with the environment env. Standard output goes to out_file, or into
// Child::out when out_file is empty; standard error goes to err_file.
Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& cwd, const std::string& out_file, const std::string& err_file) {
    std::vector<char*> args, envs;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envs.push_back(const_cast<char*>(e.c_str()));
    envs.push_back(nullptr);

    int pipe_fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    if (out_file.empty()) {
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) fail("pipe");
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);

    Child child;
    pid_t pid = 0;
    const Clock::time_point start = Clock::now();
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envs.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) fail("cannot start " + argv[0] + ": " + std::strerror(spawned));
    if (pipe_fds[1] >= 0) {
        ::close(pipe_fds[1]);
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
            child.out.append(buffer, static_cast<size_t>(n));
        }
        ::close(pipe_fds[0]);
    }
    struct rusage usage {};
    if (::wait4(pid, &child.status, 0, &usage) != pid) fail("wait4");
    child.cpu_ms = cpu_ms(usage);
    child.wall_ms = ms_since(start);
    return child;
}

std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(overrides.begin(), overrides.end(), [&](auto& o) {
            return o.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
}

// ---- 1, 2: start-up

// A stand-in for the QR image: black and white modules, saved as JPEG as the real one is.
void write_qr(const QString& path) {
    QImage image(150, 150, QImage::Format_RGB32);
    for (int y = 0; y < 150; ++y) {
        for (int x = 0; x < 150; ++x) {
            const bool dark = ((x / 6) * 7 + (y / 6) * 13) % 5 < 2;
            image.setPixel(x, y, dark ? 0xff000000 : 0xffffffff);
        }
    }
    if (!image.save(path, "JPEG", 90)) fail("cannot write the QR image");
}

// The working folder of a start: the icons, img/qr.jpg and a settings file naming it.
void prepare_start_folder(const QString& dir) {
    for (const char* icon : {"exit.png", "icontool.png", "logo.ico"}) {
        if (!QFile::copy(QStringLiteral(BENCH_ASSETS_DIR "/") + icon, dir + "/" + icon)) {
            fail(std::string("cannot copy ") + icon);
        }
    }
    QDir(dir).mkdir(QStringLiteral("img"));
    write_qr(dir + QStringLiteral("/img/qr.jpg"));
    // The image is present, so its address is never asked; it names the file all the same.
    QFile ini(dir + QStringLiteral("/sorvane.ini"));
    if (!ini.open(QIODevice::WriteOnly)) fail("cannot write the settings");
    ini.write("[links]\nqr_url=https://127.0.0.1:9/qr.jpg\n");
    QDir(dir).mkdir(QStringLiteral("runtime"));
    ::chmod((dir + QStringLiteral("/runtime")).toLocal8Bit().constData(), 0700);
}

// The time and peak memory of one start, or the medians of an entry's starts.
struct StartRun {
    double ms = 0;
    double mib = 0;
};

// Every measured start of the program, its floor (the same window from Qt alone) and the
// two references, round by round.
struct Startup {
    enum Entry { Program, Floor, Empty, Text, kEntries };
    std::vector<StartRun> starts[kEntries];

    StartRun medians(Entry e) const {
        std::vector<double> ms, mib;
        for (const StartRun& r : starts[e]) {
            ms.push_back(r.ms);
            mib.push_back(r.mib);
        }
        return {median(ms), median(mib)};
    }

    // The median of the rounds' ratios. The starts of one round run close together, so load
    // that comes and goes on a shared machine falls on both sides of each ratio: on two
    // cores under a load of 3, repeated runs of 31 rounds gave ratios of medians from 0.83
    // to 1.08 and medians of ratios from 0.97 to 1.02.
    double ratio(Entry e, Entry against) const {
        std::vector<double> ratios;
        for (size_t i = 0; i < starts[e].size(); ++i) {
            ratios.push_back(starts[e][i].ms / starts[against][i].ms);
        }
        return median(ratios);
    }
};

// One start of a start-up entry, through the launcher: spawn to "ready <ns>", and its peak
// memory.
StartRun start(const std::string& entry, const std::vector<std::string>& env,
               const std::string& cwd) {
    const std::string err = cwd + "/stderr.txt";
    const Child child =
        spawn({BENCH_BIN_DIR "/launch", BENCH_BIN_DIR "/" + entry}, env, cwd, "", err);
    const size_t ready_at = child.out.rfind("ready ");
    const size_t report_at = child.out.rfind("spawned ");
    long long spawned = 0, ready = 0;
    long maxrss = 0;
    int status = -1;
    if (report_at != std::string::npos) {
        std::sscanf(child.out.c_str() + report_at, "spawned %lld maxrss %ld status %d", &spawned,
                    &maxrss, &status);
    }
    if (ready_at == std::string::npos || report_at < ready_at || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        QFile text(QString::fromStdString(err));
        text.open(QIODevice::ReadOnly);
        fail(entry + " did not reach an idle loop; its standard error:\n" +
             text.readAll().right(2000).toStdString());
    }
    // The QR check must have found the image: a start that downloads measures the network.
    if (entry == "startup_sorvane" && child.out.find("图片已存在") == std::string::npos) {
        fail("the program's start did not find its QR image");
    }
    ready = std::atoll(child.out.c_str() + ready_at + 6);
    return {static_cast<double>(ready - spawned) / 1e6, maxrss / 1024.0};
}

// The floor stands for the program's window only while the two look the same: a change to
// the window that the floor does not follow would make the comparison meaningless. One
// unmeasured start of each saves its window as a picture; they must match pixel for pixel.
void check_floor_window(const std::vector<std::string>& env, const std::string& cwd) {
    QImage pictures[2];
    const std::string entries[2] = {"startup_sorvane", "startup_floor"};
    for (int e = 0; e < 2; ++e) {
        const std::string file = cwd + "/" + entries[e] + ".png";
        std::vector<std::string> grab_env = env;
        grab_env.push_back("BENCH_GRAB=" + file);
        start(entries[e], grab_env, cwd);
        pictures[e] = QImage(QString::fromStdString(file));
        if (pictures[e].isNull()) fail(entries[e] + " saved no picture of its window");
    }
    if (pictures[0] != pictures[1]) {
        fail("bench/startup_floor.cpp no longer shows the program's window; make it the same");
    }
}

Startup measure_startup(int runs) {
    QTemporaryDir work;
    if (!work.isValid()) fail("no temporary folder");
    prepare_start_folder(work.path());
    const std::string cwd = work.path().toStdString();
    const std::vector<std::string> env = environment_with({
        "QT_QPA_PLATFORM=offscreen",
        "SORVANE_CONFIG=" + cwd + "/sorvane.ini",
        "XDG_RUNTIME_DIR=" + cwd + "/runtime",
    });
    check_floor_window(env, cwd);
    const std::string entries[Startup::kEntries] = {"startup_sorvane", "startup_floor",
                                                    "startup_empty", "startup_text"};
    // In four rounds each entry takes each place once, so that no entry always follows the
    // same one; the program and its floor always run one right after the other, and so do
    // the two references.
    constexpr int kOrders[4][Startup::kEntries] = {
        {0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
    Startup startup;
    // Two unmeasured rounds bring the libraries and fonts into the page cache.
    for (int round = -2; round < runs; ++round) {
        for (const int e : kOrders[(round + 4) % 4]) {
            const StartRun r = start(entries[e], env, cwd);
            if (round >= 0) startup.starts[e].push_back(r);
        }
    }
    return startup;
}

// ---- 3, 6: rewrite overhead of the default back-end

// n characters of ordinary Chinese prose, punctuation included.
QString chinese_text(int n) {
    const QString sentence =
        QStringLiteral("机器翻译先把这段中文译成英文，再译回中文，意思不变而措辞不同。");
    QString text;
    while (text.size() < n) text += sentence;
    text.truncate(n);
    return text;
}

// The default back-end's answer that translates text into itself.
QByteArray echo_answer(const QString& text) {
    const QByteArray t = text.toUtf8();
    return R"({"from":"zh","to":"en","trans_result":[{"src":")" + t + R"(","dst":")" + t +
           R"("}]})";
}

// One text length of the default back-end's rewrite, with a fake of its own that answers
// the text back. It is unpaced: the 1-second turn is a sleep, and its overshoot would be
// charged to the program as noise many times larger than the figure itself. The limit is
// lifted, so that every length is one request each way, as the floor's two GETs are.
class RewriteCase {
public:
    explicit RewriteCase(int chars)
        : text_(chinese_text(chars)), fake_({{BrokenServer::Fault::None, echo_answer(text_)}}) {
        config_.app_id = QStringLiteral("20240101000000001");
        config_.key = QStringLiteral("bench-signing-key");
        config_.host = fake_.host();
        config_.rate = 1e9;
        config_.max_chars = 1 << 30;
        backend_ = std::make_unique<reapi::Reapi>(config_);
        // The same two requests; the salt differs, its length does not.
        en_ = bare_request(reapi::request_target(config_, text_, QStringLiteral("en"), 40000));
        zh_ = bare_request(reapi::request_target(config_, text_, QStringLiteral("zh"), 40000));
    }

    double program() {
        const Clock::time_point start = Clock::now();
        const std::optional<QString> result = backend_->api(text_);
        const double ms = ms_since(start);
        if (result != text_) fail("the default back-end did not answer");
        return ms;
    }

    double floor() {
        std::string first, second;
        const Clock::time_point start = Clock::now();
        const bool ok = en_.send(&first) && zh_.send(&second);
        const double ms = ms_since(start);
        if (!ok) fail("bare request failed");
        return ms;
    }

private:
    // A request of the floor: a GET, or a form POST when its body is not empty.
    struct BareRequest {
        std::string url, body;
        bool send(std::string* answer) const {
            if (body.empty()) return barecurl::get(url, answer);
            return barecurl::post(url, {"Content-Type: application/x-www-form-urlencoded"}, body,
                                  "", answer);
        }
    };

    // As the program sends it: a target over 8,000 bytes goes as a form POST of its query.
    BareRequest bare_request(const std::string& target) const {
        const std::string origin = "http://" + fake_.host().toStdString();
        if (target.size() <= 8000) return {origin + target, ""};
        const size_t query = target.find('?');
        return {origin + target.substr(0, query), target.substr(query + 1)};
    }

    QString text_;
    BrokenServer fake_;
    reapi::Config config_;
    std::unique_ptr<reapi::Reapi> backend_;
    BareRequest en_, zh_;
};

std::vector<Pair> measure_rewrites(const std::vector<int>& sizes) {
    std::vector<std::unique_ptr<RewriteCase>> cases;
    std::vector<Task> tasks;
    for (const int chars : sizes) {
        cases.push_back(std::make_unique<RewriteCase>(chars));
        RewriteCase* c = cases.back().get();
        tasks.push_back([c] { return c->program(); });
        tasks.push_back([c] { return c->floor(); });
    }
    return pairs_in_blocks(tasks, kCallReps);
}

// ---- 4: one call of the advanced back-end

Pair measure_advanced() {
    const TestPki& pki = test_pki();
    const QString text = chinese_text(100);
    const std::string t = text.toStdString();
    const std::string answer =
        R"({"Response":{"TargetText":")" + t + R"(","Source":"zh","Target":"en","RequestId":"b"}})";
    FakeServer server(
        [&answer](httplib::Server& s) {
            // Otherwise the answer's head and body, written apart, meet the client's delayed
            // acknowledgement: 40 ms of waiting in every call that no real service adds.
            s.set_tcp_nodelay(true);
            s.Post("/", [&answer](const httplib::Request&, httplib::Response& res) {
                res.set_content(answer, "application/json");
            });
        },
        pki.server_cert, pki.server_key);

    txapi::Config config;
    config.secret_id = QStringLiteral("AKIDbench");
    config.secret_key = QStringLiteral("bench-secret-key");
    config.region = QStringLiteral("ap-chengdu");
    config.host = server.host();
    config.http.ca_file = pki.ca;

    // The same POST, signed once beforehand.
    const http::Request request =
        txapi::make_request(config, text, QStringLiteral("en"), QDateTime::currentSecsSinceEpoch());
    const std::string payload = request.body.toStdString();
    const std::string ca = pki.ca.toStdString();

    auto program = [&] {
        const Clock::time_point start = Clock::now();
        const std::optional<QString> result = txapi::translate(config, text, QStringLiteral("en"));
        const double ms = ms_since(start);
        if (result != text) fail("the advanced back-end did not answer");
        return ms;
    };
    auto floor = [&] {
        std::string body;
        const Clock::time_point start = Clock::now();
        const bool ok = barecurl::post(request.url, request.headers, payload, ca, &body);
        const double ms = ms_since(start);
        if (!ok) fail("bare POST failed");
        return ms;
    };
    return pairs_in_blocks({program, floor}, kCallReps)[0];
}

// ---- 5, 6: recognition request preparation

std::vector<Pair> measure_preparations(const QString& dir, const std::vector<qint64>& sizes) {
    const std::vector<std::string> env = environment_with({});
    const std::string out = (dir + QStringLiteral("/image.b64")).toStdString();
    const std::string err = (dir + QStringLiteral("/stderr.txt")).toStdString();
    std::vector<Task> tasks;
    for (const qint64 bytes : sizes) {
        const QString path = dir + QStringLiteral("/image-%1.jpg").arg(bytes);
        // Random bytes: a JPEG's compressed data looks no different to base64.
        QByteArray content(static_cast<int>(bytes), Qt::Uninitialized);
        QRandomGenerator(static_cast<quint32>(bytes))
            .fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
            fail("cannot write the test image");
        }
        tasks.push_back([path, bytes] {
            const Clock::time_point start = Clock::now();
            const std::optional<QByteArray> image = ocrapi::get_file_content(path);
            if (!image) fail("cannot read the test image");
            const QByteArray body = ocrapi::recognition_body(*image);
            const double ms = ms_since(start);
            if (body.size() < bytes * 4 / 3) fail("short recognition body");
            return ms;
        });
        tasks.push_back([image = path.toStdString(), &env, &out, &err] {
            const Child child = spawn({"base64", image}, env, "", out, err);
            if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0) fail("base64 failed");
            return child.wall_ms;
        });
    }
    return pairs_in_blocks(tasks, kPrepReps);
}

// ---- 7, 8: long passages

// A paper's section: paragraphs with indented first lines and a blank line between them,
// each paragraph's content `length` characters of sentences.
QString paragraphs(int count, int length) {
    const QString sentence = QStringLiteral("本段落说明一个观点，并给出理由。");
    QString text;
    for (int p = 0; p < count; ++p) {
        if (p > 0) text += QStringLiteral("\n\n");
        QString content;
        while (content.size() < length) content += sentence;
        content.truncate(length);
        text += QStringLiteral("　　") + content;
    }
    return text;
}

// Requests that greedy packing needs for paragraphs that each fit in one request: a request
// takes whole paragraphs while they and the line breaks between them fit.
int greedy_requests(int count, int length, int max_chars) {
    int requests = 0, used = 0;
    for (int p = 0; p < count; ++p) {
        if (requests > 0 && used + 1 + length <= max_chars) {
            used += 1 + length;
        } else {
            ++requests;
            used = length;
        }
    }
    return requests;
}

struct LongPassage {
    double ms = 0, floor_ms = 0;
    int requests = 0;
};

// 20,000 characters in 40 paragraphs through the default back-end, against a local fake that
// answers at once, refuses requests over 1000 characters or faster than 20 a second, and
// translates each line into itself, so that the way back needs as many requests. The floor is
// the pacing alone: (requests - 1) / rate. Median of three rewrites, each with a fresh fake
// and back-end, so that no pacing carries over.
LongPassage measure_long_passage() {
    constexpr int kParagraphs = 40, kLength = 496, kMaxChars = 1000;
    constexpr double kRate = 20;
    const QString text = paragraphs(kParagraphs, kLength) + QStringLiteral("\n\n");
    if (text.size() != 20000) fail("the long passage is not 20,000 characters");
    LongPassage figures;
    figures.requests = 2 * greedy_requests(kParagraphs, kLength, kMaxChars);
    figures.floor_ms = (figures.requests - 1) * 1000 / kRate;
    std::vector<double> runs;
    for (int run = 0; run < 3; ++run) {
        LimitedTranslator fake(LimitedTranslator::Kind::Reapi, kMaxChars, kRate);
        fake.set_marks(false);
        reapi::Reapi backend(fake.reapi_config());
        const Clock::time_point start = Clock::now();
        const std::optional<QString> result = backend.api(text);
        runs.push_back(ms_since(start));
        if (result != text) fail("the long passage did not come back whole");
        if (int(fake.seen().size()) != figures.requests || fake.too_fast() || fake.over_limit()) {
            fail("the long passage took other requests than greedy packing needs");
        }
    }
    figures.ms = median(runs);
    return figures;
}

struct InFlight {
    double ms = 0, floor_ms = 0;
    int requests = 0, in_flight = 0;
    double rate = 0;
    int set_up_ms = 0;
    int refused = 0;  // arrivals sooner than 1/rate after the one before, over all runs
};

// A rewrite of 40 requests, 20 each way, through the default back-end with in_flight requests
// under way at once, against a local fake that answers each after 400 ms and refuses requests
// faster than rate; with set_up, each new connection to it takes that long to be made. The
// floor: each way, its starts at the rate or its answers in waves of in_flight, whichever is
// longer, then its last answer; the way back starts once the English has come whole (a set-up
// is not in it). Median of three rewrites, each with a fresh fake and back-end.
InFlight measure_in_flight(double rate, int in_flight,
                           std::chrono::milliseconds set_up = std::chrono::milliseconds(0)) {
    constexpr int kPerWay = 20, kLength = 600, kMaxChars = 1000;
    constexpr double kAnswerMs = 400;
    const QString text = paragraphs(kPerWay, kLength);
    InFlight figures;
    figures.requests = 2 * kPerWay;
    figures.in_flight = in_flight;
    figures.rate = rate;
    figures.set_up_ms = int(set_up.count());
    const double starts = (kPerWay - 1) * 1000 / rate;
    const double waves = std::ceil(double(kPerWay) / in_flight) - 1;
    figures.floor_ms = 2 * (std::max(starts, waves * kAnswerMs) + kAnswerMs);
    std::vector<double> runs;
    for (int run = 0; run < 3; ++run) {
        LimitedTranslator fake(LimitedTranslator::Kind::Reapi, kMaxChars, rate,
                               LimitedTranslator::Arrival::Reached, {set_up});
        fake.set_marks(false);
        fake.set_delay([](int) { return std::chrono::milliseconds(int(kAnswerMs)); });
        reapi::Config config = fake.reapi_config();
        config.in_flight = in_flight;
        reapi::Reapi backend(config);
        const Clock::time_point start = Clock::now();
        const std::optional<QString> result = backend.api(text);
        runs.push_back(ms_since(start));
        if (result != text) fail("the passage in flight did not come back whole");
        // A refusal was retried, and is one request more.
        figures.refused += fake.too_fast();
        if (int(fake.seen().size()) != figures.requests + fake.too_fast() || fake.over_limit()) {
            fail("the passage in flight took other requests than one a paragraph each way");
        }
        if (fake.most_at_once() > in_flight) fail("more requests under way than in_flight");
    }
    figures.ms = median(runs);
    return figures;
}

// Paragraphs of all lengths, some over the limit, n characters in all.
QString passage_of(int n) {
    QString text;
    for (int p = 0; text.size() < n; ++p) {
        text += paragraphs(1, 100 + (p * 397) % 2900) + QStringLiteral("\n\n");
    }
    text.truncate(n);
    return text;
}

// One line of n characters without a sentence end, with one character outside the BMP near
// its start: every request is cut at the limit from a long rest of the line.
QString unpunctuated_line(int n) {
    QString text = QStringLiteral("开头") + QString::fromUtf8("😀");
    for (int i = 0; text.size() < n; ++i) text += QChar(0x4e00 + (i * 7) % 3000);
    return text;
}

// Splitting a text of each size made by make_text into requests of 1000, against one pass that
// counts its sentence ends.
std::vector<Pair> measure_splitting(const std::vector<int>& sizes, QString (*make_text)(int)) {
    std::vector<std::shared_ptr<QString>> texts;
    std::vector<Task> tasks;
    for (const int n : sizes) {
        auto text = std::make_shared<QString>(make_text(n));
        texts.push_back(text);
        tasks.push_back([text] {
            const Clock::time_point start = Clock::now();
            const passage::Plan plan = passage::plan(*text, 1000, false);
            const double ms = ms_since(start);
            if (plan.requests.empty()) fail("nothing planned");
            return ms;
        });
        tasks.push_back([text] {
            const Clock::time_point start = Clock::now();
            int ends = 0;
            for (const QChar c : *text) {
                const char16_t u = c.unicode();
                ends +=
                    u == u'。' || u == u'！' || u == u'？' || u == u'；' || u == u'!' || u == u'?';
            }
            const double ms = ms_since(start);
            if (ends > text->size()) fail("more sentence ends than characters");
            return ms;
        });
    }
    return pairs_in_blocks(tasks, kPrepReps);
}

// ---- 9, 6: the copied-run comparison

// n characters of made-up Chinese: Han characters with a mark every 8 to 20 of them, and a
// paragraph's end after about one sentence in eight.
QString made_up_text(int n, QRandomGenerator& random) {
    QString text;
    text.reserve(n);
    int next_mark = 8;
    while (text.size() < n) {
        if (--next_mark == 0) {
            const int mark = random.bounded(16);
            text += mark < 8 ? QChar(0xff0c) : QChar(0x3002);  // ， or 。
            if (mark == 15) text += QChar('\n');
            next_mark = 8 + random.bounded(13);
        } else {
            text += QChar(0x4e00 + random.bounded(3000));
        }
    }
    return text;
}

// A rewrite of source as a round trip may leave it: stretches of 1 to 40 characters kept,
// each followed by one changed character, so that most of it is copied, in runs of many
// lengths, and many windows are looked up in vain.
QString made_up_rewrite(const QString& source, QRandomGenerator& random) {
    QString result = source;
    for (int i = 1 + random.bounded(40); i < result.size(); i += 2 + random.bounded(40)) {
        if (result[i].unicode() >= 0x4e00) result[i] = QChar(0x4e00 + 3000 + random.bounded(3000));
    }
    return result;
}

constexpr int kMinRun = 13;

// The floor: every window of kMinRun characters of text hashed once, rolled one character
// on, with the same polynomial hash modulo 2^61 - 1 that the comparison uses.
std::uint64_t hash_windows(const QString& text) {
    constexpr std::uint64_t mod = (std::uint64_t(1) << 61) - 1;
    constexpr std::uint64_t base = 0x16a09e667f3bcc9;
    const auto mul = [](std::uint64_t a, std::uint64_t b) {
        const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
        const std::uint64_t r =
            static_cast<std::uint64_t>(p & mod) + static_cast<std::uint64_t>(p >> 61);
        return r >= mod ? r - mod : r;
    };
    std::uint64_t top = 1;
    for (int i = 1; i < kMinRun; ++i) top = mul(top, base);
    const char16_t* c = reinterpret_cast<const char16_t*>(text.utf16());
    std::uint64_t hash = 0, all = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (i >= kMinRun) {
            const std::uint64_t drop = mul(c[i - kMinRun] + 1u, top);
            hash = hash >= drop ? hash - drop : hash + mod - drop;
        }
        hash = mul(hash, base) + c[i] + 1u;
        if (hash >= mod) hash -= mod;
        if (i + 1 >= kMinRun) all ^= hash;
    }
    return all;
}

// Each call compares texts it has not just compared: in the program a comparison follows a
// rewrite, on new texts, so a small case must not find the last call's data still in the
// caches. Up to 16 pairs a size take turns (about 4 million characters of them at most), and
// the floor hashes the same pairs in the same turn.
std::vector<Pair> measure_comparisons(const std::vector<int>& sizes) {
    struct Texts {
        std::vector<QString> sources, results;
        size_t next_program = 0, next_floor = 0;
    };
    std::vector<Task> tasks;
    QRandomGenerator random(13);
    for (const int chars : sizes) {
        auto texts = std::make_shared<Texts>();
        const int pairs = std::max(1, std::min(16, 2000000 / chars));
        for (int i = 0; i < pairs; ++i) {
            texts->sources.push_back(made_up_text(chars, random));
            texts->results.push_back(made_up_rewrite(texts->sources.back(), random));
        }
        tasks.push_back([texts] {
            const size_t i = texts->next_program++ % texts->sources.size();
            const Clock::time_point start = Clock::now();
            const similarity::Comparison c =
                similarity::compare(texts->sources[i], texts->results[i], kMinRun);
            const double ms = ms_since(start);
            if (c.runs.empty() || c.copied == c.counted) fail("the comparison found no runs");
            return ms;
        });
        tasks.push_back([texts] {
            const size_t i = texts->next_floor++ % texts->sources.size();
            const Clock::time_point start = Clock::now();
            const std::uint64_t sum =
                hash_windows(texts->sources[i]) ^ hash_windows(texts->results[i]);
            const double ms = ms_since(start);
            if (sum == 1) fail("improbable hash");  // keeps the work from being optimised away
            return ms;
        });
    }
    return pairs_in_blocks(tasks, kPrepReps);
}

// ---- 13: the command line's check

// `sorvane check RESULT --against SOURCE` on two files of 1 MB (UTF-8), the whole process,
// against the floor: the same comparison in this process plus a process start of the program
// that does nothing (`sorvane --version`).
Pair measure_command_line(const QString& dir) {
    QRandomGenerator random(34);
    const QString source = made_up_text(1000000 / 3, random);  // 3 bytes a character
    const QString result = made_up_rewrite(source, random);
    const std::string source_file = (dir + QStringLiteral("/cli-source.txt")).toStdString();
    const std::string result_file = (dir + QStringLiteral("/cli-result.txt")).toStdString();
    for (const auto& [path, text] :
         {std::pair{source_file, source}, std::pair{result_file, result}}) {
        QFile f(QString::fromStdString(path));
        if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0)
            fail("cannot write " + path);
    }
    const std::string home = (dir + QStringLiteral("/cli-home")).toStdString();
    const std::vector<std::string> env =
        environment_with({"SORVANE_CONFIG=" + home + "/no-settings.ini", "XDG_DATA_HOME=" + home});
    const std::string out = home + ".out", err = home + ".err";
    const std::string figure =
        similarity::figure(similarity::compare(source, result, kMinRun), kMinRun).toStdString();
    const Task program = [&] {
        const Child c = spawn({BENCH_SORVANE, "check", result_file, "--against", source_file}, env,
                              std::string(), out, err);
        QFile printed(QString::fromStdString(out));
        if (c.status != 0 || !printed.open(QIODevice::ReadOnly) ||
            printed.readLine().trimmed().toStdString() != figure) {
            fail("sorvane check gave another figure");
        }
        return c.wall_ms;
    };
    const Task floor = [&] {
        const Child start = spawn({BENCH_SORVANE, "--version"}, env, std::string(), out, err);
        if (start.status != 0) fail("sorvane --version failed");
        const Clock::time_point begin = Clock::now();
        const similarity::Comparison c = similarity::compare(source, result, kMinRun);
        const double ms = ms_since(begin);
        if (c.runs.empty()) fail("the comparison found no runs");
        return start.wall_ms + ms;
    };
    return pairs_in_blocks({program, floor}, kPrepReps)[0];
}

// ---- the history list

struct HistoryList {
    Pair open;  // the list's model filled from the store, against a bare SELECT of the same rows
    double kib_per_entry = 0;
};

// 10,000 entries whose source and result have 5,000 characters each, written in one
// transaction through the store's own schema; then the list as the window opens it (the
// store's rows into its model), beside a bare SELECT of the same columns of the same rows
// through the same driver.
HistoryList measure_history_list(const QString& dir) {
    constexpr int kEntries = 10000, kChars = 5000;
    const QString path = dir + QStringLiteral("/history.sqlite");
    history::Store store(path, kEntries);
    store.rows();  // makes the file
    if (!store.usable()) fail("the history file cannot be made");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "fill");
        db.setDatabaseName(path);
        if (!db.open()) fail("cannot open the history file");
        QSqlQuery q(db);
        q.exec(QStringLiteral("BEGIN"));
        q.prepare(
            QStringLiteral("INSERT INTO entries (time, backend, pivots, head, figure, sent, "
                           "source, result) VALUES (?, ?, 'en', ?, ?, ?, ?, ?)"));
        QRandomGenerator random(24);
        const QDateTime start = QDateTime::currentDateTime().addDays(-100);
        for (int i = 0; i < kEntries; ++i) {
            const QString source = made_up_text(kChars, random);
            const QString result = made_up_rewrite(source, random);
            q.addBindValue(start.addSecs(i * 60).toMSecsSinceEpoch());
            q.addBindValue(i % 2 ? QStringLiteral("tmt") : QStringLiteral("translate"));
            q.addBindValue(source.left(100));
            q.addBindValue(QStringLiteral("与原文连续相同（≥13 字）：3 处，共 52 字，占 1.0%"));
            q.addBindValue(2 * kChars);
            q.addBindValue(source);
            q.addBindValue(result);
            if (!q.exec()) fail("cannot fill the history file");
        }
        if (!q.exec(QStringLiteral("COMMIT")) ||
            !q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"))) {
            fail("cannot fill the history file");
        }
    }
    QSqlDatabase::removeDatabase("fill");
    HistoryList out;
    out.kib_per_entry = QFileInfo(path).size() / 1024.0 / kEntries;

    QSqlDatabase bare = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "bare");
    bare.setDatabaseName(path);
    if (!bare.open()) fail("cannot open the history file");
    const std::vector<Task> tasks = {
        [&store] {
            const Clock::time_point start = Clock::now();
            HistoryModel model;
            model.setRows(store.rows());
            const double ms = ms_since(start);
            if (model.rowCount() != kEntries) fail("the list lost entries");
            return ms;
        },
        [&bare] {
            const Clock::time_point start = Clock::now();
            QSqlQuery q(bare);
            q.setForwardOnly(true);
            q.exec(
                QStringLiteral("SELECT id, time, backend, pivots, head, figure FROM entries "
                               "ORDER BY id DESC"));
            int n = 0;
            qint64 sum = 0;
            while (q.next()) {
                sum += q.value(0).toLongLong() + q.value(1).toLongLong() +
                       q.value(2).toString().size() + q.value(3).toString().size() +
                       q.value(4).toString().size() + q.value(5).toString().size();
                ++n;
            }
            const double ms = ms_since(start);
            if (n != kEntries || sum == 0) fail("the bare SELECT lost entries");
            return ms;
        },
    };
    out.open = pairs_in_blocks(tasks, kPrepReps)[0];
    bare.close();
    bare = QSqlDatabase();
    QSqlDatabase::removeDatabase("bare");
    return out;
}

// ---- the table

// ---- 11, 12: offline recognition

// A page of text of about `pixels` pixels, 4:3, in lines of 24 px Noto Sans CJK: paragraphs
// of Chinese with digits and Latin terms, down to the bottom, so that the work grows with the
// page. Saved as PNG at path.
const QString kPageParagraph = QStringLiteral(
    "在2023年的年度报告中，研究团队使用Python语言分析了超过15000条用户数据。结果表明，"
    "Transformer模型的准确率达到了97.5%，比传统方法提高了12个百分点。人工智能正在改变我们"
    "的生活方式，从智能手机到自动驾驶汽车，这项技术已经深入到社会的各个领域。");

void write_page(const QString& path, double pixels) {
    const int width = static_cast<int>(std::sqrt(pixels * 4 / 3));
    const int height = static_cast<int>(pixels / width);
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(Qt::white);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(24);
    QString text;
    while (text.size() < width * height / (24 * 24)) text += kPageParagraph + QStringLiteral("\n");
    QPainter painter(&page);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(30, 30, width - 60, height - 60),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    painter.end();
    // Grey, so that the command and the program start from the same pixels: the program hands
    // Tesseract a grey image as it is, the command reads it from the file.
    if (!page.convertToFormat(QImage::Format_Grayscale8).save(path, "PNG")) {
        fail("cannot write the page");
    }
}

qsizetype letters_and_digits(const QString& text) {
    return std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// Each page recognised in this process by the program's local engine, and by the tesseract
// command in its own process on the same file, in turns, after one unmeasured pair. Loading
// the models is part of both: the program's kept engine is released before each. Medians of the
// CPU time (user and system): one recognition takes seconds of one core, and on a shared
// machine its wall time varies more with the neighbours' load than with the code.
std::vector<Pair> measure_recognitions(const QString& dir, const std::vector<double>& sizes) {
    constexpr int kReps = 5;
    const std::vector<std::string> env = environment_with({});
    const std::string err = (dir + QStringLiteral("/tesseract-stderr.txt")).toStdString();
    std::vector<Pair> pairs;
    for (const double pixels : sizes) {
        const QString path = dir + QStringLiteral("/page-%1.png").arg(pixels);
        write_page(path, pixels);
        qsizetype program_read = 0, command_read = 0;
        auto program = [&path, &program_read] {
            localocr::release();
            const double start = own_cpu_ms();
            const localocr::Result r = localocr::recognise(localocr::Config(), path);
            const double ms = own_cpu_ms() - start;
            if (!r.text || r.text->size() < 10) {
                fail("the local engine read no text: " + r.error.toStdString());
            }
            program_read = letters_and_digits(*r.text);
            return ms;
        };
        auto floor = [&] {
            const Child child = spawn(
                {"tesseract", path.toStdString(), "stdout", "-l", "chi_sim+eng", "--psm", "3"}, env,
                "", "", err);
            if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0 ||
                child.out.size() < 10) {
                fail("the tesseract command failed");
            }
            command_read = letters_and_digits(QString::fromStdString(child.out));
            return child.cpu_ms;
        };
        program();
        floor();
        // The comparison holds only while both read the page alike.
        if (std::abs(program_read - command_read) > command_read / 50) {
            fail("the program and the command read different texts: " +
                 std::to_string(program_read) + " and " + std::to_string(command_read) +
                 " letters and digits");
        }
        std::vector<double> p, f;
        for (int i = 0; i < kReps; ++i) {
            if (i % 2) {
                p.push_back(program());
                f.push_back(floor());
            } else {
                f.push_back(floor());
                p.push_back(program());
            }
        }
        pairs.push_back({median(p), median(f)});
    }
    return pairs;
}

// Paragraphs as a screenshot of a passage holds them: each 125 characters of Chinese with
// digits and Latin terms, 24 px, wrapped at 760 px (one paragraph: 840 × 219 pixels, two:
// 840 × 359). Saved as PNG at path.
void write_passage(const QString& path, int paragraphs) {
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(24);
    QStringList text;
    for (int i = 0; i < paragraphs; ++i) text.append(kPageParagraph);
    const QRect area(40, 40, 760, 10000);
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
    const QRect used = QFontMetrics(font).boundingRect(area, flags, text.join(QLatin1Char('\n')));
    QImage page(840, used.bottom() + 40, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(area, flags, text.join(QLatin1Char('\n')));
    painter.end();
    if (!page.save(path, "PNG")) fail("cannot write the passage");
}

// What the child of measure_second_recognition does: the same picture recognised twice, as a
// user does after the program starts; prints the two CPU times in ms.
int recognise_twice(const QString& path) {
    double ms[2] = {0, 0};
    QString texts[2];
    for (int i = 0; i < 2; ++i) {
        const double start = own_cpu_ms();
        const localocr::Result r = localocr::recognise(localocr::Config(), path);
        ms[i] = own_cpu_ms() - start;
        if (!r.text || r.text->size() < 10) {
            fail("the local engine read no text: " + r.error.toStdString());
        }
        texts[i] = *r.text;
    }
    if (texts[0] != texts[1]) fail("the second recognition read another text");
    std::printf("%.3f %.3f\n", ms[0], ms[1]);
    return 0;
}

// The first and the second recognition of one picture, each pair in a new process of this
// program (--recognise-twice), after one unmeasured process: the first opens the library and
// loads the models, the second finds the engine kept. Medians of the CPU time; the floor is
// the first.
Pair measure_second_recognition(const QString& dir, int paragraphs) {
    constexpr int kReps = 7;
    const QString path = dir + QStringLiteral("/passage-%1.png").arg(paragraphs);
    write_passage(path, paragraphs);
    const std::vector<std::string> env = environment_with({});
    const std::string err = (dir + QStringLiteral("/recognise-twice-stderr.txt")).toStdString();
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    std::vector<double> first, second;
    for (int i = 0; i <= kReps; ++i) {
        const Child child =
            spawn({self, "--recognise-twice", path.toStdString()}, env, "", "", err);
        double a = 0, b = 0;
        if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0 ||
            std::sscanf(child.out.c_str(), "%lf %lf", &a, &b) != 2) {
            fail("the recognitions in a child failed");
        }
        if (i == 0) continue;
        first.push_back(a);
        second.push_back(b);
    }
    return {median(second), median(first)};
}

// ---- 16: text out of a PDF

// A paper of `pages` A4 pages of Chinese in 10.5-point Noto Sans CJK, one column, paragraphs
// down to the bottom of each page, as a word processor writes them.
void write_paper(const QString& path, int pages) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPointSizeF(10.5);
    painter.setFont(font);
    QString text;
    while (text.size() < 1500) text += kPageParagraph + QStringLiteral("\n");
    for (int page = 0; page < pages; ++page) {
        if (page > 0) writer.newPage();
        painter.drawText(QRectF(0, 0, writer.width(), writer.height()),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    }
    if (!painter.end()) fail("cannot write the paper");
}

// The program reads the file into a source (its bytes, their SHA-256, the module's pages in
// columns with their lines joined, NFKC; no history), the floor is `pdftotext` on the same
// file, its own process: wall times, the module opened before the first measured call.
Pair measure_pdf_text(const QString& dir, int pages) {
    const QString path = dir + QStringLiteral("/paper-%1.pdf").arg(pages);
    write_paper(path, pages);
    const std::vector<std::string> env = environment_with({});
    const std::string err = (dir + QStringLiteral("/pdftotext-stderr.txt")).toStdString();
    qsizetype read = 0;
    const Task program = [&] {
        const Clock::time_point start = Clock::now();
        const Source source = sources::read(path);
        const double ms = ms_since(start);
        if (source.state != Source::State::Read || source.text.size() < pages * 1000) {
            fail("the program read no text from the paper: " + source.error.toStdString());
        }
        read = source.text.size();
        return ms;
    };
    const Task floor = [&] {
        const Child child =
            spawn({"pdftotext", "-enc", "UTF-8", path.toStdString(), "-"}, env, "", "", err);
        if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0 ||
            child.out.size() < size_t(pages) * 1000) {
            fail("pdftotext failed (poppler-utils)");
        }
        return child.wall_ms;
    };
    const std::vector<Pair> pairs = pairs_in_blocks({program, floor}, 21);
    (void)read;
    return pairs[0];
}

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

struct Row {
    std::string figure, program, floor, compared, target;
    std::string verdict;  // "met", "**missed**", or a note for a row without a target
};

Row ratio_row(std::string figure, const Pair& p, const char* unit, double target) {
    return {std::move(figure),         format(unit, p.program),
            format(unit, p.floor),     format("%.2f×", p.program / p.floor),
            format("≤ %.3g×", target), p.program <= target * p.floor ? "met" : "**missed**"};
}

// A start-up entry beside another, without a target: what a part of the window costs.
Row reference_row(std::string figure, const StartRun& entry, const StartRun& against,
                  double ratio) {
    return {std::move(figure),
            format("%.1f ms", entry.ms),
            format("%.1f ms", against.ms),
            format("%.2f×", ratio),
            "none",
            "reference; peak memory " + format("%+.1f MiB", entry.mib - against.mib)};
}

void print_table(const char* header, const std::vector<Row>& rows) {
    std::printf("%s\n|---|---:|---:|---:|---|---|\n", header);
    for (const Row& r : rows) {
        std::printf("| %s | %s | %s | %s | %s | %s |\n", r.figure.c_str(), r.program.c_str(),
                    r.floor.c_str(), r.compared.c_str(), r.target.c_str(), r.verdict.c_str());
    }
}

// A row of the growth table: the ratio to the floor against the one of the next smaller size
// (none for the smallest). Both are measured in the same run, and the floor does the same
// work over the same memory, so the machine's caches weigh on both sides alike: the verdict
// follows the code, not the cache sizes. The per-unit figure is shown for reading.
Row growth_row(std::string figure, const Pair& p, const char* unit, double per_unit,
               const char* per_unit_format, double previous_ratio, double previous_per_unit) {
    const double ratio = p.program / p.floor;
    // A floor that is mostly a fixed cost (a process to spawn, a request to make) makes the
    // ratio of a linear program grow with the size: there the per-unit figure tells.
    const bool linear = previous_ratio == 0 || ratio <= previous_ratio * kLinearSlack ||
                        per_unit <= previous_per_unit * kLinearSlack;
    return {std::move(figure),
            format(unit, p.program),
            format(unit, p.floor),
            format("%.2f×", p.program / p.floor),
            format(per_unit_format, per_unit),
            linear ? "met" : "**missed**"};
}

// The growth rows of one measurement over its sizes: the ratio to the floor, each against the
// one of the next smaller size, and the time per unit of size (the unit being `unit` of the
// sizes' own measure).
template <typename Size, typename Name>
void add_growth(std::vector<Row>& rows, const std::vector<Size>& sizes,
                const std::vector<Pair>& pairs, Name name, double unit, const char* time_format,
                const char* per_unit_format) {
    double previous = 0, previous_per_unit = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const double per_unit = pairs[i].program / (sizes[i] / unit);
        rows.push_back(growth_row(name(sizes[i]), pairs[i], time_format, per_unit, per_unit_format,
                                  previous, previous_per_unit));
        previous = pairs[i].program / pairs[i].floor;
        previous_per_unit = per_unit;
    }
}

Row comparison_row(const Pair& p) {
    return ratio_row(
        "9. Copied-run comparison of two texts of 20,000 characters, in paragraphs "
        "(floor: hashing every 13-character window of both once)",
        p, "%.3f ms", 5.0);
}

Row command_line_row(const Pair& p) {
    return ratio_row(
        "13. Command line: `sorvane check RESULT --against SOURCE`, two files of 1 MB (UTF-8, "
        "333,333 characters each), the whole process (floor: the same comparison in-process "
        "plus the program's start, `sorvane --version`)",
        p, "%.1f ms", 1.3);
}

void add_comparison_growth(std::vector<Row>& growth, const std::vector<int>& texts,
                           const std::vector<Pair>& comparison) {
    add_growth(
        growth, texts, comparison,
        [](int n) { return "Comparison, " + std::to_string(n) + " characters each"; }, 1e6,
        "%.3f ms", "%.1f ns per character");
}

// Row 12, and beside it the same with twice the text: loading the models is a fixed cost, the
// recognition grows with the text, so the second recognition's share grows too.
std::vector<Row> second_recognition_rows(const QString& dir) {
    const Pair one = measure_second_recognition(dir, 1);
    const Pair two = measure_second_recognition(dir, 2);
    Row reference =
        ratio_row("Reference: the same with two paragraphs (250 characters, 840 × 359 pixels)", two,
                  "%.0f ms", 0.5);
    reference.target = "none";
    reference.verdict = "reference";
    return {ratio_row("12. Second offline recognition of the same picture, engine kept: a drawn "
                      "paragraph of Chinese with digits and Latin terms (125 characters, 840 × "
                      "219 pixels), in a new process, OMP_THREAD_LIMIT=1, CPU time (floor: the "
                      "first recognition in that process, library opened and models loaded "
                      "included)",
                      one, "%.0f ms", 0.5),
            reference};
}

// Row 16: the text of a PDF, beside pdftotext.
std::vector<Row> pdf_rows(const QString& dir) {
    pdf::testing::use_module(QStringLiteral(BENCH_PDF_MODULE));
    return {
        ratio_row("16. Text of a 20-page PDF paper (Chinese, one column, 10.5 pt, 1,500 "
                  "characters a page) into a source: read, SHA-256, pages by the PDF "
                  "module, lines joined, NFKC (floor: `pdftotext paper.pdf -`, its own "
                  "process, wall time)",
                  measure_pdf_text(dir, 20), "%.1f ms", 1.2)};
}

// ---- 15: the check against the sources

struct SourceCheck {
    Pair index, check;
    double bytes_per_char = 0;
};

// 100 made-up sources of 20,000 characters (as the comparison's texts), and a text of 30,000
// characters that takes a third of its sentences from them (in stretches of 1 to 40 kept
// characters, as a rewrite leaves them) and makes up the rest.
// Indexing: every source's index and the index of all, against hashing every window of the
// same sources once (hash_windows). Checking: the text against that index, against hashing
// every window of the text once and looking each up in a bare open-addressing table of all the
// sources' window hashes, built beforehand.
SourceCheck measure_source_check() {
    constexpr int kSources = 100, kChars = 20000, kText = 30000;
    QRandomGenerator random(36);
    std::vector<QString> texts;
    for (int i = 0; i < kSources; ++i) texts.push_back(made_up_text(kChars, random));
    QString text;
    while (text.size() < kText) {
        if (random.bounded(3) == 0) {
            const QString& from = texts[size_t(random.bounded(kSources))];
            const int at = random.bounded(kChars - 400);
            text += made_up_rewrite(from.mid(at, 100 + random.bounded(300)), random);
        } else {
            text += made_up_text(100 + random.bounded(300), random);
        }
    }
    text.truncate(kText);

    const auto build = [&texts] {
        std::vector<std::shared_ptr<const sources::SourceIndex>> parts;
        for (const QString& t : texts) {
            parts.push_back(
                std::make_shared<const sources::SourceIndex>(t, std::vector<int>{}, kMinRun));
        }
        return sources::Index(std::move(parts));
    };
    const Task index_program = [&build] {
        const Clock::time_point start = Clock::now();
        const sources::Index index = build();
        const double ms = ms_since(start);
        if (index.size() != kSources) fail("the index lost a source");
        return ms;
    };
    const Task index_floor = [&texts] {
        const Clock::time_point start = Clock::now();
        std::uint64_t sum = 0;
        for (const QString& t : texts) sum ^= hash_windows(t);
        const double ms = ms_since(start);
        if (sum == 1) fail("improbable hash");
        return ms;
    };

    const sources::Index index = build();
    std::size_t chars = 0;
    for (const QString& t : texts) chars += size_t(t.size());
    // The floor's table: every window hash of the sources, as hash_windows rolls them.
    std::vector<std::uint64_t> table(std::size_t(1) << 23, 0);
    const std::size_t mask = table.size() - 1;
    constexpr std::uint64_t mod = (std::uint64_t(1) << 61) - 1;
    constexpr std::uint64_t base = 0x16a09e667f3bcc9;
    const auto mul = [](std::uint64_t a, std::uint64_t b) {
        const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
        const std::uint64_t r =
            static_cast<std::uint64_t>(p & mod) + static_cast<std::uint64_t>(p >> 61);
        return r >= mod ? r - mod : r;
    };
    std::uint64_t top = 1;
    for (int i = 1; i < kMinRun; ++i) top = mul(top, base);
    // f(hash) for each window of t.
    const auto windows = [&](const QString& t, auto f) {
        const char16_t* c = reinterpret_cast<const char16_t*>(t.utf16());
        std::uint64_t hash = 0;
        for (int i = 0; i < t.size(); ++i) {
            if (i >= kMinRun) {
                const std::uint64_t drop = mul(c[i - kMinRun] + 1u, top);
                hash = hash >= drop ? hash - drop : hash + mod - drop;
            }
            hash = mul(hash, base) + c[i] + 1u;
            if (hash >= mod) hash -= mod;
            if (i + 1 >= kMinRun) f(hash);
        }
    };
    for (const QString& t : texts) {
        windows(t, [&](std::uint64_t h) {
            std::size_t i = (h * 0x9e3779b97f4a7c15) >> 40 & mask;
            while (table[i] != 0 && table[i] != h + 1) i = (i + 1) & mask;
            table[i] = h + 1;
        });
    }
    const Task check_program = [&index, &text] {
        const Clock::time_point start = Clock::now();
        const sources::Check c = sources::check(index, text);
        const double ms = ms_since(start);
        if (c.runs.empty() || c.whole.copied == 0) fail("the check found no runs");
        return ms;
    };
    const Task check_floor = [&] {
        const Clock::time_point start = Clock::now();
        std::size_t found = 0;
        windows(text, [&](std::uint64_t h) {
            std::size_t i = (h * 0x9e3779b97f4a7c15) >> 40 & mask;
            while (table[i] != 0 && table[i] != h + 1) i = (i + 1) & mask;
            found += table[i] != 0;
        });
        const double ms = ms_since(start);
        if (found == 0) fail("the floor found no window");
        return ms;
    };
    SourceCheck out;
    const std::vector<Pair> pairs =
        pairs_in_blocks({index_program, index_floor, check_program, check_floor}, kPrepReps);
    out.index = pairs[0];
    out.check = pairs[1];
    out.bytes_per_char = double(index.bytes()) / double(chars);
    return out;
}

std::vector<Row> source_check_rows() {
    const SourceCheck s = measure_source_check();
    return {ratio_row("15. Indexing 100 sources of 20,000 characters for the check, every "
                      "13-character window (floor: hashing every window of the same sources "
                      "once)",
                      s.index, "%.1f ms", 2.0),
            ratio_row("15b. Checking a text of 30,000 characters against them: NFKC, the "
                      "reference list and quotations, runs per source with their pages "
                      "(floor: hashing every window of the text once and looking each up in a "
                      "bare table of the sources' window hashes)",
                      s.check, "%.2f ms", 2.0),
            {"15c. Memory of that index, the sources' texts aside",
             format("%.1f bytes per source character", s.bytes_per_char), "", "", "≤ 24",
             s.bytes_per_char <= 24 ? "met" : "**missed**"}};
}

// Row 14: a chapter of 20,000 characters in 216 paragraphs, each with a citation field, and
// 5 MB of pictures; opened and saved with every body paragraph changed. The floor reads the
// same two parts through libzip, parses the main one once, and writes the same copy with the
// main part replaced, as libzip does it, without looking at the XML.
std::vector<Row> document_rows(const QString& dir) {
    QRandomGenerator random(35);
    const QString common = QStringLiteral(
        "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下"
        "过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都"
        "两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重"
        "新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想"
        "已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知"
        "较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造"
        "百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白"
        "教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集"
        "温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿"
        "千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存"
        "候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该"
        "铁价严");
    QString body;
    const QString field = QStringLiteral(
        "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
        "xml:space=\"preserve\"> ADDIN ZOTERO_ITEM CSL_CITATION {\"citationID\":\"%1\"} "
        "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>[%1]"
        "</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>");
    for (int p = 0; p < 216; ++p) {
        QString text;
        for (int i = 0; i < 92; ++i) {
            text += common[int(random.bounded(common.size()))];
            if (i % 23 == 22) text += QChar(u'。');
        }
        body += QStringLiteral("<w:p><w:r><w:t>") + text.left(46) + QStringLiteral("</w:t></w:r>") +
                field.arg(p + 1) + QStringLiteral("<w:r><w:rPr><w:b/></w:rPr><w:t>") +
                text.mid(46) + QStringLiteral("</w:t></w:r></w:p>");
    }
    QVector<docxfixture::Part> parts = docxfixture::other_parts();
    parts.insert(2, docxfixture::Part{"word/document.xml", docxfixture::document_xml(body)});
    for (int i = 0; i < 5; ++i) {
        QByteArray picture(1000 * 1000, '\0');
        for (char& c : picture) c = char(random.bounded(256));
        parts << docxfixture::Part{QStringLiteral("word/media/photo%1.jpeg").arg(i), picture, true};
    }
    const QString in = dir + "/chapter.docx";
    if (!docxfixture::write_zip(in, parts)) fail("cannot write the chapter");
    const QString out = dir + "/chapter.改写.docx";
    const QString floor_out = dir + "/floor.docx";

    const Task program = [&] {
        const Clock::time_point start = Clock::now();
        const docx::Opened opened = docx::open(in);
        if (!opened.document) fail("the chapter does not open: " + opened.error.toStdString());
        QStringList texts;
        for (const docx::Paragraph& p : opened.document->paragraphs) {
            QString t = p.text;
            if (p.kind == docx::Kind::Body) t.insert(5, QStringLiteral("改"));
            texts << t;
        }
        docxwrite::Revision revision;
        revision.when = QDateTime::currentDateTimeUtc();
        const docxwrite::Saved saved = docxwrite::save(in, out, *opened.document, texts, revision);
        if (!saved.ok() || saved.changed.size() != 216) {
            fail("the chapter was not saved: " + saved.error.toStdString() + " " +
                 std::to_string(saved.changed.size()) + " " + std::to_string(saved.refused.size()));
        }
        return ms_since(start);
    };
    const Task floor = [&] {
        const Clock::time_point start = Clock::now();
        int error = 0;
        zip_t* z = zip_open(QFile::encodeName(in).constData(), ZIP_RDONLY, &error);
        QByteArray main;
        for (const char* name : {"word/document.xml", "word/styles.xml"}) {
            zip_file_t* f = zip_fopen(z, name, 0);
            QByteArray data;
            char buffer[65536];
            zip_int64_t got;
            while ((got = zip_fread(f, buffer, sizeof buffer)) > 0) data.append(buffer, int(got));
            zip_fclose(f);
            if (main.isEmpty()) main = data;
        }
        zip_discard(z);
        QXmlStreamReader reader(main);
        while (!reader.atEnd()) reader.readNext();
        QFile::remove(floor_out);
        QFile::copy(in, floor_out);
        z = zip_open(QFile::encodeName(floor_out).constData(), 0, &error);
        zip_source_t* src = zip_source_buffer(z, main.constData(), zip_uint64_t(main.size()), 0);
        zip_file_replace(z, zip_uint64_t(zip_name_locate(z, "word/document.xml", 0)), src, 0);
        if (zip_close(z) != 0) fail("the floor cannot write");
        return ms_since(start);
    };
    const Pair pair = pairs_in_blocks({program, floor}, kPrepReps)[0];
    return {
        ratio_row("14. Opening and saving a .docx chapter: 20,000 characters in 216 "
                  "paragraphs with a citation field each, 5 MB of pictures, every paragraph "
                  "changed (floor: libzip reading the two parts and writing the copy with the "
                  "main part replaced, plus one XML parse)",
                  pair, "%.1f ms", 1.5)};
}

// Rows 7 to 7d: a long passage, and requests in flight.
std::vector<Row> request_rows() {
    const LongPassage passage = measure_long_passage();
    std::vector<Row> rows;
    rows.push_back(
        ratio_row("7. Long passage: 20,000 characters in 40 paragraphs, default back-end, "
                  "limits 1000 characters and 20 requests a second, " +
                      std::to_string(passage.requests) + " requests (floor: (requests − 1) / rate)",
                  {passage.ms, passage.floor_ms}, "%.0f ms", 1.05));
    const std::pair<const char*, double> tiers[] = {{"7b", 1.1}, {"7c", 1.1}, {"7d", 1.15}};
    const InFlight flights[] = {measure_in_flight(10, 4), measure_in_flight(100, 8),
                                measure_in_flight(20, 8, std::chrono::milliseconds(100))};
    for (size_t i = 0; i < 3; ++i) {
        const InFlight& f = flights[i];
        std::string set_up;
        if (f.set_up_ms > 0) {
            set_up = ", each new connection set up in " + std::to_string(f.set_up_ms) +
                     " ms (through a SOCKS proxy of the fake's)";
        }
        rows.push_back(ratio_row(
            std::string(tiers[i].first) + ". Requests in flight: " + std::to_string(f.requests) +
                " requests, 20 each way, default back-end, " + format("%g", f.rate) +
                " requests a second, each answered after 400 ms" + set_up + ", in_flight " +
                std::to_string(f.in_flight) +
                " (floor: each way max((20 − 1) / rate, (⌈20 / in_flight⌉ − 1) × 400 ms) + "
                "400 ms, the way back starting when the English has come); arrivals refused "
                "for the rate in three rewrites: " +
                std::to_string(f.refused),
            {f.ms, f.floor_ms}, "%.0f ms", tiers[i].second));
        if (f.refused > 0) rows.back().verdict = "**missed**";
    }
    return rows;
}

// Row 11 and its growth rows: the ratio to the command at each size.
std::vector<Row> recognition_rows(const QString& dir, std::vector<Row>* growth) {
    const std::vector<double> pages = {250000, 1000000, 4000000};
    const std::vector<Pair> recognition = measure_recognitions(dir, pages);
    for (size_t i = 0; i < pages.size(); ++i) {
        // Judged by the ratio to the command at each size: Tesseract's own time is not linear
        // in the page, but the program's share of it must stay the same.
        const Pair& p = recognition[i];
        growth->push_back({"Offline recognition, " + format("%g", pages[i] / 1e6) +
                               " megapixels (floor: the tesseract command)",
                           format("%.0f ms", p.program), format("%.0f ms", p.floor),
                           format("%.2f×", p.program / p.floor),
                           format("%.0f ms per megapixel", p.program / (pages[i] / 1e6)),
                           p.program <= 1.1 * p.floor ? "met" : "**missed**"});
    }
    std::vector<Row> rows = {
        ratio_row("11. Offline recognition of a rendered 1-megapixel page of text, models loaded "
                  "included, OMP_THREAD_LIMIT=1, CPU time (floor: `tesseract page.png stdout -l "
                  "chi_sim+eng --psm 3` on the same file, its own process)",
                  recognition[1], "%.0f ms", 1.1)};
    const std::vector<Row> second = second_recognition_rows(dir);
    rows.insert(rows.end(), second.begin(), second.end());
    return rows;
}

// The value of the first "key: value" line of a /proc file.
std::string proc_value(const char* file, const char* key) {
    QFile f(QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly)) return "?";
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key)) return line.mid(line.indexOf(':') + 1).trimmed().toStdString();
    }
    return "?";
}

// The first processor's caches, as the kernel lists them, else as the C library knows them:
// the growth rows' sizes fall on both sides of them.
std::string cache_sizes() {
    std::string out;
    for (int i = 0;; ++i) {
        const QString dir = QStringLiteral("/sys/devices/system/cpu/cpu0/cache/index%1/").arg(i);
        const auto read = [&dir](const char* name) {
            QFile f(dir + QLatin1String(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toStdString()
                                               : std::string();
        };
        const std::string level = read("level"), type = read("type"), size = read("size");
        if (level.empty() || size.empty()) break;
        const char* kind = type == "Data" ? "d" : type == "Instruction" ? "i" : "";
        out += (out.empty() ? "" : ", ") + ("L" + level + kind) + " " + size;
    }
    if (!out.empty()) return out;
    const std::pair<const char*, int> names[] = {{"L1d", _SC_LEVEL1_DCACHE_SIZE},
                                                 {"L1i", _SC_LEVEL1_ICACHE_SIZE},
                                                 {"L2", _SC_LEVEL2_CACHE_SIZE},
                                                 {"L3", _SC_LEVEL3_CACHE_SIZE}};
    for (const auto& [name, key] : names) {
        const long bytes = sysconf(key);
        if (bytes <= 0) continue;
        out += (out.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(bytes / 1024) +
               "K";
    }
    return out.empty() ? "not known" : out;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The recognition rows draw their pages with fonts, which takes a GUI application.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tesseract's OpenMP threads, for the program and the command alike: one, as Tesseract
    // advises for a busy machine, so that neither gains from cores the other leaves idle.
    setenv("OMP_THREAD_LIMIT", "1", 1);
    QGuiApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--recognise-twice") == 0) {
        return recognise_twice(QString::fromLocal8Bit(argv[2]));
    }
    int runs = 31;
    bool recognition_only = false, comparison_only = false, second_recognition_only = false,
         requests_only = false, pdf_only = false, check_only = false,
         command_line_only = false, documents_only = false;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(15, std::atoi(argv[i + 1]));
        }
        if (std::strcmp(argv[i], "--recognition-only") == 0) recognition_only = true;
        if (std::strcmp(argv[i], "--comparison-only") == 0) comparison_only = true;
        if (std::strcmp(argv[i], "--second-recognition-only") == 0) {
            second_recognition_only = true;
        }
        if (std::strcmp(argv[i], "--requests-only") == 0) requests_only = true;
        if (std::strcmp(argv[i], "--pdf-only") == 0) pdf_only = true;
        if (std::strcmp(argv[i], "--check-only") == 0) check_only = true;
        if (std::strcmp(argv[i], "--command-line-only") == 0) command_line_only = true;
        if (std::strcmp(argv[i], "--documents-only") == 0) documents_only = true;
    }
    // Every request goes to our own servers on 127.0.0.1, never through a proxy.
    setenv("NO_PROXY", "127.0.0.1", 1);
    setenv("no_proxy", "127.0.0.1", 1);
    barecurl::global_init();
    QTemporaryDir scratch;
    if (!scratch.isValid()) fail("no temporary folder");

    const double ram_gib = std::atof(proc_value("/proc/meminfo", "MemTotal").c_str()) / 1048576;
    std::printf("Machine: %ld processors, %s, %.1f GiB RAM, caches %s; Qt %s, %s\n\n",
                sysconf(_SC_NPROCESSORS_ONLN), proc_value("/proc/cpuinfo", "model name").c_str(),
                ram_gib, cache_sizes().c_str(), qVersion(), curl_version());
    std::fflush(stdout);

    const auto missed = [](const Row& r) { return r.verdict == "**missed**"; };
    // One group of rows alone: its table, its growth rows if any, exit 1 when one is missed.
    const auto only = [&missed](const std::vector<Row>& rows, const std::vector<Row>& growth) {
        print_table("| Figure | Sorvane | Floor | Compared | Target | |", rows);
        if (!growth.empty()) {
            std::printf("\n");
            print_table("| Growth | Sorvane | Floor | Ratio | Sorvane per unit | |", growth);
        }
        return std::any_of(rows.begin(), rows.end(), missed) ||
                       std::any_of(growth.begin(), growth.end(), missed)
                   ? 1
                   : 0;
    };
    if (second_recognition_only) return only(second_recognition_rows(scratch.path()), {});
    if (recognition_only) {
        std::vector<Row> growth;
        const std::vector<Row> rows = recognition_rows(scratch.path(), &growth);
        return only(rows, growth);
    }
    if (requests_only) return only(request_rows(), {});
    if (pdf_only) return only(pdf_rows(scratch.path()), {});
    if (check_only) return only(source_check_rows(), {});
    if (command_line_only)
        return only({command_line_row(measure_command_line(scratch.path()))}, {});
    if (documents_only) return only(document_rows(scratch.path()), {});
    const std::vector<int> texts = {20000, 200000, 2000000};
    if (comparison_only) {
        const std::vector<Pair> comparison = measure_comparisons(texts);
        std::vector<Row> growth;
        add_comparison_growth(growth, texts, comparison);
        return only({comparison_row(comparison[0])}, growth);
    }
    const Startup startup = measure_startup(runs);
    const std::vector<int> sizes = {100, 1000, 5000};
    const std::vector<Pair> rewrite = measure_rewrites(sizes);
    const Pair advanced = measure_advanced();
    const std::vector<qint64> images = {500000, 2000000, 4000000, 8000000};
    const std::vector<Pair> prep = measure_preparations(scratch.path(), images);
    const std::vector<Row> requests = request_rows();
    const std::vector<int> splits = {100000, 1000000, 10000000};
    const std::vector<Pair> splitting = measure_splitting(splits, passage_of);
    const std::vector<int> lines = {250000, 1000000, 4000000};
    const std::vector<Pair> line_splitting = measure_splitting(lines, unpunctuated_line);
    const std::vector<Pair> comparison = measure_comparisons(texts);
    const HistoryList history = measure_history_list(scratch.path());
    const std::vector<Row> pdf_text = pdf_rows(scratch.path());
    const std::vector<Row> source_check = source_check_rows();
    const Pair command_line = measure_command_line(scratch.path());
    const std::vector<Row> documents = document_rows(scratch.path());
    // Last: the other rows run without Tesseract in the process.
    std::vector<Row> recognition_growth;
    const std::vector<Row> recognition = recognition_rows(scratch.path(), &recognition_growth);

    std::vector<Row> rows;
    const StartRun program = startup.medians(Startup::Program);
    const StartRun floor = startup.medians(Startup::Floor);
    const StartRun empty = startup.medians(Startup::Empty);
    const double ratio = startup.ratio(Startup::Program, Startup::Floor);
    rows.push_back({"1. Start-up to an idle event loop, " + std::to_string(runs) +
                        " runs each; medians, and the median of the rounds' ratios "
                        "(floor: the same window built from Qt alone)",
                    format("%.1f ms", program.ms), format("%.1f ms", floor.ms),
                    format("%.2f×", ratio), "≤ 1.05×", ratio <= 1.05 ? "met" : "**missed**"});
    const double extra_mib = program.mib - floor.mib;
    rows.push_back({"2. Peak memory of the same start (max RSS), medians",
                    format("%.1f MiB", program.mib), format("%.1f MiB", floor.mib),
                    format("%+.1f MiB", extra_mib), "≤ +1 MiB",
                    extra_mib <= 1.0 ? "met" : "**missed**"});
    rows.push_back(reference_row("Reference: that floor (against: an empty 720×480 QMainWindow)",
                                 floor, empty, startup.ratio(Startup::Floor, Startup::Empty)));
    rows.push_back(reference_row(
        "Reference: the empty window with one label of Chinese text (against: the empty window)",
        startup.medians(Startup::Text), empty, startup.ratio(Startup::Text, Startup::Empty)));
    rows.push_back(
        ratio_row("3. Rewrite overhead, default back-end, 100 characters, unpaced "
                  "(floor: the same two requests by bare libcurl)",
                  rewrite[0], "%.3f ms", 1.2));
    rows.push_back(
        ratio_row("4. One advanced call, HTTPS with TLS handshake "
                  "(floor: the same POST by bare libcurl)",
                  advanced, "%.3f ms", 1.2));
    rows.push_back(
        ratio_row("5. Recognition request preparation, 4 MB image "
                  "(floor: `base64` command to a file)",
                  prep[2], "%.2f ms", 3.0));
    rows.insert(rows.end(), requests.begin(), requests.end());
    rows.push_back(
        ratio_row("8. Splitting 1 MB (10^6 characters) into requests of 1000 "
                  "(floor: one pass counting its sentence ends)",
                  splitting[1], "%.2f ms", 5.0));
    rows.push_back(comparison_row(comparison[0]));
    rows.push_back(ratio_row(
        "10. Opening the history list: 10,000 entries of 5,000 characters (source and result), "
        "the rows into the list's model (floor: a bare SELECT of the same rows); the file: " +
            format("%.1f KiB an entry", history.kib_per_entry),
        history.open, "%.1f ms", 2.0));
    rows.insert(rows.end(), recognition.begin(), recognition.end());
    rows.insert(rows.end(), pdf_text.begin(), pdf_text.end());
    rows.insert(rows.end(), source_check.begin(), source_check.end());
    rows.push_back(command_line_row(command_line));
    rows.insert(rows.end(), documents.begin(), documents.end());
    print_table("| Figure | Sorvane | Floor | Compared | Target | |", rows);

    // Growth: each per-unit figure against the one of the next smaller size.
    std::vector<Row> growth;
    add_growth(
        growth, sizes, rewrite,
        [](int n) { return "Rewrite overhead, " + std::to_string(n) + " characters"; }, 1000,
        "%.3f ms", "%.3f µs per character");
    add_growth(
        growth, images, prep,
        [](qint64 n) { return "Preparation, " + format("%g", n / 1e6) + " MB image"; }, 1e6,
        "%.2f ms", "%.2f ms per MB");
    add_growth(
        growth, splits, splitting,
        [](int n) { return "Splitting, " + format("%g", n / 1e6) + " MB"; }, 1e6, "%.2f ms",
        "%.2f ms per MB");
    add_growth(
        growth, lines, line_splitting,
        [](int n) {
            return "Splitting one line without a sentence end, one emoji, " +
                   format("%g", n / 1e6) + " M characters";
        },
        1e6, "%.2f ms", "%.2f ms per M characters");
    add_comparison_growth(growth, texts, comparison);
    growth.insert(growth.end(), recognition_growth.begin(), recognition_growth.end());
    std::printf("\n");
    print_table("| 6. Growth | Sorvane | Floor | Ratio | Sorvane per unit | |", growth);
    std::printf(
        "\nGrowth is met when the ratio to the floor is at most %.2f× the one of the next "
        "smaller size, both of this run (or, where the floor is mostly a fixed cost, the "
        "per-unit figure at most %.2f× the smaller size's); for offline recognition, when the "
        "ratio to the command stays within 1.1× at each size.\n",
        kLinearSlack, kLinearSlack);

    return std::any_of(rows.begin(), rows.end(), missed) ||
                   std::any_of(growth.begin(), growth.end(), missed)
               ? 1
               : 0;
}
