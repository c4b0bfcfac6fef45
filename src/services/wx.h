#pragma once

#include <QString>

#include "http.h"
#include "settings.h"

// The start-up QR image: fetched into "img" when missing, removed after a confirmed close.
namespace wx {

struct Config {
    QString url;         // https address; its last path segment names the stored file
    http::Options http;  // made by config_from: short time-outs, redirects to https only
};

Config config_from(const Settings& settings);

// The file the window shows and a confirmed close removes, relative to the working directory.
inline const char* const shown_file = "img/qr.jpg";

// Makes sure the image is present in "img", downloading it when missing. Writes one line
// and never fails towards its caller.
void run(const Config& config);

// Deletes the shown file; a missing file is ignored.
void remove_shown();

}  // namespace wx
