#pragma once

#include <QByteArray>
#include <QList>
#include <mutex>
#include <string>

#include "fakeserver.h"
#include "ocrapi.h"
#include "testpki.h"

// The token and recognition service on HTTPS: hands out a token, answers every recognition
// with `answer` and keeps the image bytes it was sent. Its constructor points the recognition
// unit at it.
class FakeOcr {
public:
    explicit FakeOcr(const QByteArray& answer) : answer_(answer) {
        ocrapi::Config config;
        config.host = server_.host();
        config.api_key = "AK";
        config.secret_key = "SK";
        config.http.ca_file = test_pki().ca;
        ocrapi::init(config);
    }

    // Settings of a window that recognises in the cloud, that is here: with both keys set.
    Settings settings() const {
        Settings s;
        s.ocr.api_key = "AK";
        s.ocr.secret_key = "SK";
        s.ocr.host = server_.host();
        return s;
    }

    // The images recognised so far, decoded from the form bodies.
    QList<QByteArray> images() {
        std::lock_guard<std::mutex> lock(mutex_);
        return images_;
    }

private:
    static QByteArray image_of(const std::string& body) {
        for (const QByteArray& pair : QByteArray::fromStdString(body).split('&')) {
            if (pair.startsWith("image=")) {
                return QByteArray::fromBase64(QByteArray::fromPercentEncoding(pair.mid(6)));
            }
        }
        return {};
    }

    void routes(httplib::Server& s) {
        s.Post("/oauth/2.0/token", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"access_token":"24.tok","expires_in":2592000})",
                            "application/json");
        });
        s.Post("/rest/2.0/ocr/v1/webimage", [this](const httplib::Request&, httplib::Response& res,
                                                   const httplib::ContentReader& reader) {
            const QByteArray image = image_of(read_body(reader));
            std::lock_guard<std::mutex> lock(mutex_);
            images_ << image;
            res.set_content(answer_.toStdString(), "application/json");
        });
    }

    const QByteArray answer_;
    std::mutex mutex_;
    QList<QByteArray> images_;
    // Last: it stops, and its handlers end, before the members they use go.
    FakeServer server_{[this](httplib::Server& s) { routes(s); }, test_pki().server_cert,
                       test_pki().server_key};
};
