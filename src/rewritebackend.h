#pragma once

#include <QString>
#include <optional>

// One round trip (to English and back to Chinese) through a translation service.
// No text means failure; the back-end has already written its diagnostic line.
class RewriteBackend {
public:
    virtual ~RewriteBackend() = default;
    virtual std::optional<QString> api(const QString& text) = 0;
};
