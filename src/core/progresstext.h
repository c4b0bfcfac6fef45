#pragma once

#include <QString>
#include <chrono>

#include "roundtrip.h"

// How a rewrite's progress is worded, alike in the window's dialog and on the command line.
namespace progresstext {

// "正在译为英文……", "高级去重：正在从日文译回中文……": the step under way.
QString label(const roundtrip::Progress& progress);

// "剩余约 40 秒": seconds under a minute, minutes above.
QString time_left(std::chrono::milliseconds left);

// "3 / 12 次请求".
QString requests(const roundtrip::Progress& progress);

}  // namespace progresstext
