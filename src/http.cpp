#include "http.h"

#include <curl/curl.h>
#include <QLibrary>
#include <memory>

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
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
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

template <typename Function>
bool resolve(QLibrary& library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(library.resolve(name));
    return *function != nullptr;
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
                              resolve(library, "curl_easy_strerror", &c.easy_strerror) &&
                              resolve(library, "curl_slist_append", &c.slist_append) &&
                              resolve(library, "curl_slist_free_all", &c.slist_free_all);
        if (!complete || c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
        return &c;
    }();
    return loaded;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl()->easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl()->slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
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

HeaderList make_headers(const Request& request) {
    curl_slist* list = nullptr;
    for (const std::string& h : request.headers) list = curl()->slist_append(list, h.c_str());
    // A large POST would otherwise wait for a "100 Continue" some servers never send.
    if (request.method == "POST") list = curl()->slist_append(list, "Expect:");
    return HeaderList(list);
}

void set_options(CURL* c, const Request& request, const Options& options, Sink& sink, char* errors,
                 curl_slist* headers) {
    const auto setopt = curl()->easy_setopt;
    setopt(c, CURLOPT_URL, request.url.c_str());
    setopt(c, CURLOPT_NOSIGNAL, 1L);
    setopt(c, CURLOPT_ERRORBUFFER, errors);
    setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
    setopt(c, CURLOPT_TIMEOUT_MS, options.total_timeout_ms);
    setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body));
    setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    setopt(c, CURLOPT_WRITEDATA, &sink);
    setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.isEmpty()) {
        setopt(c, CURLOPT_CAINFO, options.ca_file.toLocal8Bit().constData());
        setopt(c, CURLOPT_CAPATH, nullptr);
    }
    if (options.follow_redirects) {
        setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        setopt(c, CURLOPT_MAXREDIRS, options.max_redirects);
        setopt(c, CURLOPT_REDIR_PROTOCOLS_STR,
               options.https_redirects_only ? "https" : "http,https");
    }
    if (request.method == "POST") {
        setopt(c, CURLOPT_POST, 1L);
        setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        setopt(c, CURLOPT_POSTFIELDS, request.body.constData());
    } else if (request.method != "GET") {
        setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    setopt(c, CURLOPT_HTTPHEADER, headers);
}

}  // namespace

Result perform(const Request& request, const Options& options) {
    Result result;
    if (!curl()) {
        result.error = QStringLiteral("cannot load libcurl");
        return result;
    }
    CurlHandle handle(curl()->easy_init());
    if (!handle) {
        result.error = QStringLiteral("cannot start an HTTP transfer");
        return result;
    }
    Sink sink;
    sink.max = options.max_body;
    char errors[CURL_ERROR_SIZE] = {};
    HeaderList headers = make_headers(request);
    set_options(handle.get(), request, options, sink, errors, headers.get());

    const CURLcode code = curl()->easy_perform(handle.get());
    if (code != CURLE_OK) {
        result.error = scrub(describe(code, errors, sink, options), request.url);
        return result;
    }
    curl()->easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &result.response.status);
    result.response.body = std::move(sink.body);
    result.ok = true;
    return result;
}

}  // namespace http
