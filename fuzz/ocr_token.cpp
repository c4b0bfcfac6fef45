// The access token answer of the recognition service.
#include <cstdlib>

#include "ocrapi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const std::optional<ocrapi::Token> token = ocrapi::read_token(body);
    // The lifetime is added to the clock: it must stay within what the clock can hold.
    if (token && (token->value.isEmpty() || token->lifetime.count() < 0 ||
                  token->lifetime > std::chrono::hours(24 * 365 * 100))) {
        std::abort();
    }
    return 0;
}
