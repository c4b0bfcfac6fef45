/*
 * Each call makes one blocking transfer on its own easy handle, so no connection is reused by the
 * next. on_data appends the answer to the caller's string, and an HTTP error status such as 404
 * still counts as success.
 */
#include "barecurl.h"

#include <curl/curl.h>

namespace barecurl {
namespace {

size_t on_data(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    // Any other count makes libcurl abort the transfer with a write error.
    return size * count;
}

}  // namespace

void global_init() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

bool get(const std::string& url, std::string* body) {
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, body);
    const CURLcode code = curl_easy_perform(c);
    curl_easy_cleanup(c);
    return code == CURLE_OK;
}

bool post(const std::string& url, const std::vector<std::string>& headers,
          const std::string& payload, const std::string& ca_file, std::string* body) {
    CURL* c = curl_easy_init();
    curl_slist* list = nullptr;
    for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    // With the size given, libcurl does not stop at a zero byte; it keeps only the pointer, so
    // payload must outlive the transfer.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.data());
    if (!ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, body);
    const CURLcode code = curl_easy_perform(c);
    curl_easy_cleanup(c);
    // libcurl does not copy the list, so it is freed only after the transfer.
    curl_slist_free_all(list);
    return code == CURLE_OK;
}

}  // namespace barecurl
