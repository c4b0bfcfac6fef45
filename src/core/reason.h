#pragma once

#include <QString>
#include <QStringList>

#include "http.h"

struct Settings;

// Why a rewrite or a recognition brought no text, as one short line for the window's status
// bar. The diagnostic lines on standard output are written elsewhere and stay as they are.
namespace reason {

struct Failure {
    enum class Kind {
        None,     // nothing failed, or the user cancelled
        Refused,  // the service answered with an error code
        Network,  // no answer came
        Status,   // an HTTP status other than the one the service answers with
        Answer,   // an answer that could not be read
        File,     // the image could not be read
        Token,    // the recognition service gave no access token
    };
    Kind kind = Kind::None;
    QString code;  // Refused: the service's code; Status: the HTTP status
    http::Trouble trouble = http::Trouble::None;  // Network
    QString host;                                 // Network: the host that was asked
};

// The failure of an HTTP transfer that brought no response.
Failure network(const http::Result& reply, const QString& host);
Failure refused(const QString& code);
Failure unreadable();

// What the user can do about a service's error code, or an empty text for a code we do not
// know. The translation and the recognition services share one table: their codes do not
// overlap.
QString service_phrase(const QString& code);

// The settings a back-end cannot work without that are empty, as "[translate] app_id 和 key";
// empty when none is.
QString missing_translate(const Settings& settings);
QString missing_tmt(const Settings& settings);
QString missing_ocr(const Settings& settings);

// "翻译失败：额度已用完（54004）". Missing settings, when there are any, are the reason,
// whatever the failure was; a failure of no known kind gives "翻译失败" alone.
QString rewrite_line(const Failure& failure, const QString& missing);
// "识别失败：…", on the same rules.
QString recognition_line(const Failure& failure, const QString& missing);

// The note shown at start, or on a switch, when the chosen back-end lacks settings; empty when
// missing is.
QString settings_note(const QString& missing, const QString& settings_path);

}  // namespace reason
