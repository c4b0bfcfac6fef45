#include "wx.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QUrl>
#include <optional>

#include "diag.h"

namespace wx {
namespace {

const char* const kDir = "img";

// The URL's last path segment, as written in the URL (percent-encoded, so it never holds a
// separator). Empty, "." and ".." would name "img" itself or a place outside it.
std::optional<QString> stored_name(const QUrl& url) {
    const QString path = url.path(QUrl::FullyEncoded);
    const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")) {
        return std::nullopt;
    }
    return segment;
}

bool ensure_dir() {
    if (QFileInfo(QString::fromLatin1(kDir)).isDir()) return true;
    return QDir().mkdir(QString::fromLatin1(kDir));
}

// Written beside the target and renamed onto it at commit; an abandoned QSaveFile deletes
// its temporary file, so a failure never leaves a partial image that later starts would
// take for a good one.
bool save(const QString& path, const QByteArray& body) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(body) != body.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// An empty answer (a 204, a redirect without Location) or an error page would be stored and
// then taken for the image by every later start. The bytes are probed where they are.
bool is_image(const QByteArray& body) {
    if (body.isEmpty()) return false;
    QBuffer buffer;
    buffer.setData(body);
    if (!buffer.open(QIODevice::ReadOnly)) return false;
    return QImageReader(&buffer).canRead();
}

enum class Outcome { Saved, Present, Failed };

Outcome fetch(const Config& config) {
    if (!ensure_dir()) return Outcome::Failed;
    const QUrl url(config.url);
    // Only https: a plain address would fetch the image without any certificate check.
    if (config.url.isEmpty() || !url.isValid() || url.scheme() != QLatin1String("https") ||
        url.host().isEmpty()) {
        return Outcome::Failed;
    }
    const std::optional<QString> name = stored_name(url);
    if (!name) return Outcome::Failed;
    const QString path = QString::fromLatin1(kDir) + QLatin1Char('/') + *name;
    if (QFileInfo::exists(path)) return Outcome::Present;

    http::Request request;
    request.url = url.toEncoded(QUrl::RemoveFragment).toStdString();
    const http::Result result = http::perform(request, config.http);
    if (!result.ok || result.response.status >= 400 || !is_image(result.response.body)) {
        return Outcome::Failed;
    }
    return save(path, result.response.body) ? Outcome::Saved : Outcome::Failed;
}

}  // namespace

Config config_from(const Settings& settings) {
    Config config;
    config.url = settings.links.qr_url;
    config.http.ca_file = settings.ca_file;
    config.http.connect_timeout_ms = 5000;
    config.http.total_timeout_ms = 15000;
    config.http.follow_redirects = true;
    config.http.max_redirects = 5;
    config.http.https_redirects_only = true;
    return config;
}

void run(const Config& config) {
    Outcome outcome = Outcome::Failed;
    try {
        outcome = fetch(config);
    } catch (...) {
        // Start-up goes on without the image whatever went wrong.
    }
    switch (outcome) {
        case Outcome::Saved:
            diag::line(QStringLiteral("图片保存成功"));
            break;
        case Outcome::Present:
            diag::line(QStringLiteral("图片已存在"));
            break;
        case Outcome::Failed:
            diag::line(QStringLiteral("图片获取失败"));
            break;
    }
}

void remove_shown() {
    QFile::remove(QString::fromLatin1(shown_file));
}

}  // namespace wx
