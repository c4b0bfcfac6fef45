#include "http.h"

#include <curl/curl.h>
#include <QLibrary>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "resolve.h"

namespace http {
namespace {

// libcurl is loaded at the first request, not with the program: it brings some thirty
// libraries that cost every start about 15 ms and 5 MiB, and a start whose QR image is
// present sends nothing.
struct Curl {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_reset) easy_reset = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_version_info) version_info = nullptr;
};

// libcurl by the names each platform gives it; QLibrary adds the prefix and suffix.
bool open_curl(QLibrary& library) {
#ifdef Q_OS_WIN
    for (const char* name : {"libcurl-x64", "libcurl", "curl"}) {
        library.setFileName(QString::fromLatin1(name));
        if (library.load()) return true;
    }
    return false;
#else
    library.setFileNameAndVersion(QStringLiteral("curl"), 4);
    return library.load();
#endif
}

// The loaded and initialised library, or null when it cannot be loaded.
const Curl* curl() {
    static const Curl* const loaded = []() -> const Curl* {
        // Destroying a QLibrary does not unload it: the library stays for the whole run.
        static QLibrary library;
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!open_curl(library)) return nullptr;
        static Curl c;
        const bool complete = resolve(library, "curl_global_init", &c.global_init) &&
                              resolve(library, "curl_easy_init", &c.easy_init) &&
                              resolve(library, "curl_easy_setopt", &c.easy_setopt) &&
                              resolve(library, "curl_easy_perform", &c.easy_perform) &&
                              resolve(library, "curl_easy_getinfo", &c.easy_getinfo) &&
                              resolve(library, "curl_easy_cleanup", &c.easy_cleanup) &&
                              resolve(library, "curl_easy_reset", &c.easy_reset) &&
                              resolve(library, "curl_easy_strerror", &c.easy_strerror) &&
                              resolve(library, "curl_slist_append", &c.slist_append) &&
                              resolve(library, "curl_slist_free_all", &c.slist_free_all) &&
                              resolve(library, "curl_version_info", &c.version_info);
        if (!complete || c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        return &c;
    }();
    return loaded;
}

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl()->slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

struct Sink {
    QByteArray body;
    qint64 max = 0;
    bool too_large = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const qint64 n = static_cast<qint64>(size * count);
    if (sink->body.size() + n > sink->max) {
        sink->too_large = true;
        return 0;  // makes libcurl stop the transfer with a write error
    }
    sink->body.append(data, static_cast<int>(n));
    return size * count;
}

// libcurl calls it at least once a second while a transfer runs; non-zero abandons it.
int on_progress(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

// What libcurl's hooks call: the caller's, and whether the request now under way has been
// reported written.
struct Hooks {
    const Options& options;
    bool told = false;
};

#if LIBCURL_VERSION_NUM >= 0x075000
// Called again for a request that libcurl sends again on a new connection, when a kept one
// turned out closed: that one goes out again, and its write is reported again.
int on_prereq(void* hooks, char*, char*, int, int) {
    auto* h = static_cast<Hooks*>(hooks);
    h->told = false;
    const bool go = !h->options.before_send || h->options.before_send();
    return go ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}
#endif

// libcurl reports what it wrote only to a debug hook. Nothing it is given is kept or shown:
// the headers may carry a signature.
int on_debug(CURL*, curl_infotype type, char*, size_t, void* hooks) {
    if (type != CURLINFO_HEADER_OUT) return 0;
    auto* h = static_cast<Hooks*>(hooks);
    if (!h->told) {
        h->told = true;
        h->options.after_send();
    }
    return 0;
}

// libcurl's own texts name hosts and ports at most; the query may carry a token, so it is
// cut from whatever we return, to be sure.
QString scrub(QString text, const std::string& url) {
    const auto q = url.find('?');
    if (q != std::string::npos && q + 1 < url.size()) {
        text.replace(QString::fromStdString(url.substr(q + 1)), QStringLiteral("…"));
    }
    return text;
}

QString describe(CURLcode code, const char* detail, const Sink& sink, const Options& options) {
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        return QStringLiteral("response larger than %1 bytes").arg(options.max_body);
    }
    QString text = QString::fromUtf8(curl()->easy_strerror(code));
    if (detail[0] != '\0') text += QStringLiteral(": ") + QString::fromUtf8(detail);
    return text;
}

Trouble trouble_of(CURLcode code, const Sink& sink) {
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) return Trouble::TooLarge;
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return Trouble::Resolve;
        case CURLE_COULDNT_CONNECT:
            return Trouble::Connect;
        case CURLE_OPERATION_TIMEDOUT:
            return Trouble::Timeout;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CONNECT_ERROR:
            return Trouble::Certificate;
        default:
            return Trouble::Other;
    }
}

HeaderList make_headers(const Request& request) {
    curl_slist* list = nullptr;
    for (const std::string& h : request.headers) list = curl()->slist_append(list, h.c_str());
    // A large POST would otherwise wait for a "100 Continue" some servers never send.
    if (request.method == "POST") list = curl()->slist_append(list, "Expect:");
    return HeaderList(list);
}

std::atomic<const char*> refused_for_test{nullptr};
std::atomic<unsigned> pretended_version{0};

// The libcurl loaded, or the one a test pretends to load.
unsigned loaded_version() {
    const unsigned pretended = pretended_version.load();
    return pretended ? pretended : curl()->version_info(CURLVERSION_NOW)->version_num;
}

// Sets options in turn. The first one libcurl refuses ends the setting, and the request:
// a transfer without one of its rules (protocols, certificates, time-outs) is never made.
class OptionSetter {
public:
    explicit OptionSetter(CURL* handle) : handle_(handle) {}

    template <typename Value>
    void set(CURLoption option, const char* name, Value value) {
        if (refused_) return;
        const char* refused = refused_for_test.load();
        const CURLcode code = refused && std::strcmp(refused, name) == 0
                                  ? CURLE_UNKNOWN_OPTION
                                  : curl()->easy_setopt(handle_, option, value);
        if (code == CURLE_OK) return;
        refused_ = name;
        code_ = code;
    }

    // One line naming the refused option; empty when every option was taken.
    QString error() const {
        if (!refused_) return {};
        return QStringLiteral("libcurl refused option %1: %2")
            .arg(QLatin1String(refused_), QString::fromUtf8(curl()->easy_strerror(code_)));
    }

private:
    CURL* handle_;
    const char* refused_ = nullptr;
    CURLcode code_ = CURLE_OK;
};

// Names the option in the error line without writing it twice.
#define SET_OPTION(setter, option, value) (setter).set(option, #option, value)

const long kHttpAndHttps = CURLPROTO_HTTP | CURLPROTO_HTTPS;

// The protocol rules: texts since libcurl 7.85, bitmasks before. The choice is made when
// building (older headers know no texts) and again for the library actually loaded, which
// may be older than the headers and would refuse the texts.
void set_protocols(OptionSetter& set, const Options& options) {
    const bool redirects = options.follow_redirects;
#if LIBCURL_VERSION_NUM >= 0x075500
    if (loaded_version() >= 0x075500) {
        SET_OPTION(set, CURLOPT_PROTOCOLS_STR, "http,https");
        if (redirects) {
            SET_OPTION(set, CURLOPT_REDIR_PROTOCOLS_STR,
                       options.https_redirects_only ? "https" : "http,https");
        }
        return;
    }
#endif
    // Deprecated since 7.85, and still understood there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    SET_OPTION(set, CURLOPT_PROTOCOLS, kHttpAndHttps);
    if (redirects) {
        SET_OPTION(set, CURLOPT_REDIR_PROTOCOLS,
                   options.https_redirects_only ? long(CURLPROTO_HTTPS) : kHttpAndHttps);
    }
#pragma GCC diagnostic pop
}

// Empty when every option was taken, else the one line that names the refused one.
QString set_options(CURL* c, const Request& request, const Options& options, Sink& sink,
                    char* errors, curl_slist* headers, Hooks& hooks) {
    OptionSetter set(c);
    SET_OPTION(set, CURLOPT_URL, request.url.c_str());
    SET_OPTION(set, CURLOPT_NOSIGNAL, 1L);
    SET_OPTION(set, CURLOPT_ERRORBUFFER, errors);
    set_protocols(set, options);
    SET_OPTION(set, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
    SET_OPTION(set, CURLOPT_TIMEOUT_MS, options.total_timeout_ms);
    SET_OPTION(set, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body));
    SET_OPTION(set, CURLOPT_WRITEFUNCTION, on_data);
    SET_OPTION(set, CURLOPT_WRITEDATA, &sink);
    SET_OPTION(set, CURLOPT_SSL_VERIFYPEER, 1L);
    SET_OPTION(set, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.isEmpty()) {
        SET_OPTION(set, CURLOPT_CAINFO, options.ca_file.toLocal8Bit().constData());
        SET_OPTION(set, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    if (options.follow_redirects) {
        SET_OPTION(set, CURLOPT_FOLLOWLOCATION, 1L);
        SET_OPTION(set, CURLOPT_MAXREDIRS, options.max_redirects);
    }
    if (request.method == "POST") {
        SET_OPTION(set, CURLOPT_POST, 1L);
        SET_OPTION(set, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        SET_OPTION(set, CURLOPT_POSTFIELDS, request.body.constData());
    } else if (request.method != "GET") {
        SET_OPTION(set, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    SET_OPTION(set, CURLOPT_HTTPHEADER, headers);
    if (options.cancel) {
        SET_OPTION(set, CURLOPT_XFERINFOFUNCTION, on_progress);
        SET_OPTION(set, CURLOPT_XFERINFODATA, static_cast<const void*>(options.cancel));
        SET_OPTION(set, CURLOPT_NOPROGRESS, 0L);
    }
    if (options.after_send) {
        SET_OPTION(set, CURLOPT_DEBUGFUNCTION, on_debug);
        SET_OPTION(set, CURLOPT_DEBUGDATA, static_cast<void*>(&hooks));
        SET_OPTION(set, CURLOPT_VERBOSE, 1L);
    }
#if LIBCURL_VERSION_NUM >= 0x075000
    if ((options.before_send || options.after_send) && loaded_version() >= 0x075000) {
        SET_OPTION(set, CURLOPT_PREREQFUNCTION, on_prereq);
        SET_OPTION(set, CURLOPT_PREREQDATA, static_cast<void*>(&hooks));
    }
#endif
    return set.error();
}

#undef SET_OPTION

// More idle handles than a service has requests under way at once are not worth their sockets.
constexpr size_t kMostKept = 16;

}  // namespace

// The idle handles, the one given back last at the end.
struct Connections::Pool {
    std::mutex mutex;
    std::vector<CURL*> idle;  // under mutex
};

Connections::Connections() : pool_(std::make_unique<Pool>()) {}

Connections::~Connections() {
    // Handles were only ever made once libcurl was loaded.
    for (CURL* c : pool_->idle) curl()->easy_cleanup(c);
}

// The handle of one request: the one given back last to its Connections when there is one,
// else a new one. It goes back with every option reset, so that nothing of its request (the
// buffers and hooks the options point to) outlives it, and its connections open.
class Lease {
public:
    explicit Lease(Connections* connections) : connections_(connections) {
        if (connections_) {
            Connections::Pool& pool = *connections_->pool_;
            std::lock_guard<std::mutex> lock(pool.mutex);
            if (!pool.idle.empty()) {
                handle_ = pool.idle.back();
                pool.idle.pop_back();
            }
        }
        if (!handle_) handle_ = curl()->easy_init();
    }
    ~Lease() {
        if (!handle_) return;
        if (connections_) {
            curl()->easy_reset(handle_);
            Connections::Pool& pool = *connections_->pool_;
            std::lock_guard<std::mutex> lock(pool.mutex);
            if (pool.idle.size() < kMostKept) {
                pool.idle.push_back(handle_);
                return;
            }
        }
        curl()->easy_cleanup(handle_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    CURL* get() const { return handle_; }

private:
    Connections* connections_;
    CURL* handle_ = nullptr;
};

Result perform(const Request& request, const Options& options) {
    Result result;
    if (!curl()) {
        result.error = QStringLiteral("cannot load libcurl");
        result.trouble = Trouble::Other;
        return result;
    }
    // Before the handle: what its options point to stays until it is reset or closed.
    Sink sink;
    sink.max = options.max_body;
    char errors[CURL_ERROR_SIZE] = {};
    HeaderList headers = make_headers(request);
    Hooks hooks{options};
    const Lease handle(options.connections);
    if (!handle.get()) {
        result.error = QStringLiteral("cannot start an HTTP transfer");
        result.trouble = Trouble::Other;
        return result;
    }
    result.error = set_options(handle.get(), request, options, sink, errors, headers.get(), hooks);
    if (!result.error.isEmpty()) {
        result.trouble = Trouble::Other;
        return result;
    }

    bool before_transfer = bool(options.before_send);
#if LIBCURL_VERSION_NUM >= 0x075000
    before_transfer = before_transfer && loaded_version() < 0x075000;
#endif
    if (before_transfer && !options.before_send()) {
        result.error = QStringLiteral("abandoned before it was sent");
        result.trouble = Trouble::Other;
        return result;
    }
    const CURLcode code = curl()->easy_perform(handle.get());
    if (code != CURLE_OK) {
        result.error = scrub(describe(code, errors, sink, options), request.url);
        result.trouble = trouble_of(code, sink);
        return result;
    }
    if (curl()->easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &result.response.status) !=
        CURLE_OK) {
        result.error = QStringLiteral("cannot read the response status");
        result.trouble = Trouble::Other;
        return result;
    }
    result.response.body = std::move(sink.body);
    result.ok = true;
    return result;
}

namespace testing {

void refuse_option(const char* name) {
    refused_for_test = name;
}

void pretend_version(unsigned version) {
    pretended_version = version;
}

}  // namespace testing
}  // namespace http
