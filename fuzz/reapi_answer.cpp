// The general translation service's answer, as reapi reads it.
#include <cstdlib>

#include "reapi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QString error;
    const std::optional<QString> text = reapi::read_answer(body, &error);
    // A failure must say what was wrong: its text is the user's only diagnostic line.
    if (!text && error.isEmpty()) std::abort();
    return 0;
}
