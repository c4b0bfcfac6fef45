// The recognition answer.
#include "ocrapi.h"

// The result is dropped: only a crash or sanitizer report fails a run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<int>(size));
    ocrapi::read_recognition(body);
    return 0;
}
