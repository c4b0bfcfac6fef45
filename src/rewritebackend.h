#pragma once

#include <QString>
#include <optional>

#include "roundtrip.h"

// One round trip (to English and back to Chinese) through a translation service.
// No text means failure; the back-end has already written its diagnostic line.
class RewriteBackend {
public:
    virtual ~RewriteBackend() = default;
    virtual std::optional<QString> api(const QString& text) = 0;

    // The requests the way to English takes: more than one makes a long rewrite, which the
    // window runs on a worker through rewrite().
    virtual int requests_needed(const QString& text) const {
        (void)text;
        return 1;
    }
    // api() that reports its progress and stops when the job is cancelled (no text, no line).
    virtual std::optional<QString> rewrite(const QString& text, const roundtrip::Job& job) {
        (void)job;
        return api(text);
    }
};
