#pragma once

#include <QLibrary>

// The libraries that would slow every start (libcurl, Tesseract, libzip) are opened at first
// use; each of their functions is looked up by name into a pointer of its own type.
template <typename Function>
bool resolve(QLibrary& library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(library.resolve(name));
    return *function != nullptr;
}
