#include "diag.h"

#include <atomic>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <signal.h>
#endif

namespace diag {
namespace {

// C0, DEL and C1 controls, the line and paragraph separators and the bidirectional marks,
// embeddings, overrides and isolates: each can move the cursor, wipe or reorder the terminal.
bool is_unsafe(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x200E ||
           c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

std::atomic<bool> to_error{false};

#ifdef Q_OS_UNIX
void drop_signal(int) {}
#endif

}  // namespace

void line(const QString& text) {
    // A service's message may hold any of these; one event stays one line, and an answer
    // cannot write lines that look like the program's own or rewrite the terminal.
    QString folded = text;
    folded.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar& c : folded) {
        if (is_unsafe(c.unicode())) c = QLatin1Char(' ');
    }
    const QByteArray bytes = folded.toUtf8() + '\n';
    std::FILE* stream = to_error ? stderr : stdout;
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void use_standard_error(bool on) {
    to_error = on;
}

void ignore_broken_pipe() {
#ifdef Q_OS_UNIX
    // Started as "sorvane | true", or by a launcher that closes its end, the first line
    // would otherwise kill the window and lose its text; the write fails and the line is
    // dropped instead. A handler that does nothing rather than SIG_IGN: an ignored signal
    // stays ignored in the programs started from here (the browser, the screenshot tool),
    // while a handled one is reset to the default action at exec.
    struct sigaction action {};
    action.sa_handler = drop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
#endif
}

}  // namespace diag
