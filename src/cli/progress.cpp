/*
 * Shows progress on standard error through one state machine: show() picks the terminal or plain
 * form, and only the terminal form sets drawn_, which tells end() that a line is still open.
 */
#include "progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "progresstext.h"

namespace {

void write_err(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

QString worded(const roundtrip::Progress& progress) {
    QString text =
        progresstext::requests(progress) + QStringLiteral("，") + progresstext::label(progress);
    if (progress.left) text += QLatin1Char(' ') + progresstext::time_left(*progress.left);
    return text;
}

}  // namespace

ProgressLine::ProgressLine(bool quiet) : quiet_(quiet), terminal_(::isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine() {
    end();
}

void ProgressLine::show(const roundtrip::Progress& progress) {
    if (quiet_) return;
    if (terminal_) {
        // A bar of 20 cells, then the words; "\033[K" clears what a longer line left.
        const int cells = int(std::lround(progress.filled * 20));
        // At filled 0.37, 7.4 rounds to 7 full cells and 13 light ones; filled must stay within 0
        // and 1.
        const QString bar = QString(cells, QChar(0x2588)) + QString(20 - cells, QChar(0x2591));
        write_err(QStringLiteral("\r") + bar + QLatin1Char(' ') + worded(progress) +
                  QStringLiteral("\033[K"));
        drawn_ = true;
        return;
    }
    const int tenths = int(std::floor(progress.filled * 10));
    // Since tenths_ starts at -1, a first call at 0 prints; 0.31 and 0.38 both give 3, so the
    // second is dropped.
    if (tenths <= tenths_) return;
    tenths_ = tenths;
    write_err(worded(progress) + QLatin1Char('\n'));
}

void ProgressLine::end() {
    // The destructor may follow an explicit end() without a second newline.
    if (!drawn_) return;
    write_err(QStringLiteral("\n"));
    drawn_ = false;
}
