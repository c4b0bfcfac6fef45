#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>

// Ends a start-up run once its event loop is idle and writes "ready <ns>" on standard output:
// the CLOCK_MONOTONIC time, in nanoseconds, the driver subtracts its spawn time from.
//
// A zero-time timer alone fires too early: the window's expose and first paint are queued
// while the start's own events are handled, and come after the timer's first pass. So the
// timer fires on every pass, and the loop counts as idle at the first pass in which nothing
// but the timer itself delivered an event.
//
// With BENCH_GRAB set (never in a measured start), the window is then saved as a picture to
// that file, so that the benchmark can check that the program and its floor look the same.
class IdleQuit : public QObject {
public:
    explicit IdleQuit(QCoreApplication& app, QWidget& window) {
        app.installEventFilter(this);
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, this, [this, &app, &window] {
            if (events_ == 0) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                std::printf("ready %lld\n", now.tv_sec * 1000000000LL + now.tv_nsec);
                std::fflush(stdout);
                if (const char* grab = std::getenv("BENCH_GRAB")) window.grab().save(grab);
                timer_.stop();
                app.quit();
            }
            events_ = 0;
        });
        timer_.start();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &timer_) ++events_;
        return QObject::eventFilter(watched, event);
    }

private:
    QTimer timer_;
    long events_ = 1;  // the events before the first pass are not seen here
};
