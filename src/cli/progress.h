#pragma once

#include <QString>

#include "roundtrip.h"

// A rewrite's progress on standard error: on a terminal one line redrawn in place, else a
// line at each tenth of the way; nothing when quiet.
class ProgressLine {
public:
    explicit ProgressLine(bool quiet);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void show(const roundtrip::Progress& progress);
    // Ends the redrawn line, so that what follows starts on a line of its own.
    void end();

private:
    bool quiet_;
    bool terminal_;
    bool drawn_ = false;
    int tenths_ = -1;  // the last tenth printed
};
