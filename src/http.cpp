#include "http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace http {
namespace {

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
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

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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
    QString text = QString::fromUtf8(curl_easy_strerror(code));
    if (detail[0] != '\0') text += QStringLiteral(": ") + QString::fromUtf8(detail);
    return text;
}

HeaderList make_headers(const Request& request) {
    curl_slist* list = nullptr;
    for (const std::string& h : request.headers) list = curl_slist_append(list, h.c_str());
    // A large POST would otherwise wait for a "100 Continue" some servers never send.
    if (request.method == "POST") list = curl_slist_append(list, "Expect:");
    return HeaderList(list);
}

void set_options(CURL* c, const Request& request, const Options& options, Sink& sink, char* errors,
                 curl_slist* headers) {
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options.total_timeout_ms);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_body));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.toLocal8Bit().constData());
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    if (options.follow_redirects) {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.max_redirects);
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR,
                         options.https_redirects_only ? "https" : "http,https");
    }
    if (request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.constData());
    } else if (request.method != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
}

}  // namespace

Result perform(const Request& request, const Options& options) {
    global_init();
    Result result;
    CurlHandle handle(curl_easy_init());
    if (!handle) {
        result.error = QStringLiteral("cannot start an HTTP transfer");
        return result;
    }
    Sink sink;
    sink.max = options.max_body;
    char errors[CURL_ERROR_SIZE] = {};
    HeaderList headers = make_headers(request);
    set_options(handle.get(), request, options, sink, errors, headers.get());

    const CURLcode code = curl_easy_perform(handle.get());
    if (code != CURLE_OK) {
        result.error = scrub(describe(code, errors, sink, options), request.url);
        return result;
    }
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &result.response.status);
    result.response.body = std::move(sink.body);
    result.ok = true;
    return result;
}

}  // namespace http
