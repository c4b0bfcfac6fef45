/*
 * Turns the state of a rewrite into short Chinese phrases, keeping no state of its own.
 */
#include "progresstext.h"

#include "pivots.h"

namespace progresstext {

QString label(const roundtrip::Progress& progress) {
    const QString pass = progress.second_pass ? QStringLiteral("高级去重：") : QString();
    const QString language = pivots::name(progress.pivot);
    if (progress.to_pivot) return pass + QStringLiteral("正在译为%1……").arg(language);
    // Only a first pass through English leaves the pivot unnamed.
    if (!progress.second_pass && progress.pivot == QLatin1String("en")) {
        return QStringLiteral("正在译回中文……");
    }
    return pass + QStringLiteral("正在从%1译回中文……").arg(language);
}

QString time_left(std::chrono::milliseconds left) {
    // Rounds to the nearest second: 499 ms gives 0, and 59,500 ms gives 60, worded as 1 minute.
    // Minutes round too: 89 s is 1, 90 s is 2.
    const qint64 seconds = (left.count() + 500) / 1000;
    if (seconds < 1) return QStringLiteral("剩余不到 1 秒");
    if (seconds < 60) return QStringLiteral("剩余约 %1 秒").arg(seconds);
    return QStringLiteral("剩余约 %1 分钟").arg((seconds + 30) / 60);
}

QString requests(const roundtrip::Progress& progress) {
    return QStringLiteral("%1 / %2 次请求").arg(progress.done).arg(progress.total);
}

}  // namespace progresstext
