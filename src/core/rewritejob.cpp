/*
 * Builds what a rewrite needs from the settings and records it once it is done. The store comes
 * first, since make_backends() hands it to both back-ends; options() then sets up the run, and
 * remember() reads the back-end's counters afterwards.
 */
#include "rewritejob.h"

#include <QDateTime>

#include "reapi.h"
#include "rewritebackend.h"
#include "txapi.h"

namespace rewritejob {

std::unique_ptr<history::Store> make_store(const Settings& settings) {
    // Widened to qint64 before multiplying: 2048 MB is 2^31 bytes, one more than a 32-bit int
    // holds.
    return std::make_unique<history::Store>(history::default_path(), settings.history.keep,
                                            qint64(settings.history.cache_mb) * 1024 * 1024);
}

// Defined here, where Reapi and Txapi are complete types: the header only declares them, and
// unique_ptr cannot delete an incomplete type.
Backends::Backends() = default;
Backends::Backends(Backends&&) noexcept = default;
Backends& Backends::operator=(Backends&&) noexcept = default;
Backends::~Backends() = default;

// The back-ends keep the plain pointer and do not own the store, so it must outlive their last
// rewrite.
Backends make_backends(const Settings& settings, history::Store* store) {
    Backends b;
    b.reapi = std::make_unique<reapi::Reapi>(reapi::config_from(settings));
    b.txapi = std::make_unique<txapi::Txapi>(txapi::config_from(settings));
    b.reapi->set_history(store);
    b.txapi->set_history(store);
    return b;
}

roundtrip::Options options(const Settings& settings, bool second_pass) {
    roundtrip::Options options;
    options.pivots = settings.rewrite.pivots;
    options.second_pass = second_pass;
    options.min_run = settings.report.min_run;
    options.keep = settings.rewrite.keep;
    options.keep_structure = settings.rewrite.keep_structure;
    return options;
}

qint64 remember(history::Store& store, const RewriteBackend& backend, const QString& source,
                const QString& result, const roundtrip::Options& options, const QString& figure,
                const QString& document) {
    if (!store.usable()) return 0;
    history::Entry entry;
    entry.time = QDateTime::currentDateTime();
    entry.backend = backend.service();
    // The languages this rewrite went through: the second pass's only when it could run.
    entry.pivots = options.second_pass ? options.pivots.join(QLatin1Char(','))
                                       : options.pivots.value(0, QStringLiteral("en"));
    entry.source = source;
    entry.result = result;
    entry.figure = figure;
    // The counter is that of the back-end's latest rewrite, so call this before the same back-end
    // starts another.
    entry.sent = backend.last_sent();
    entry.document = document;
    return store.add(entry);
}

}  // namespace rewritejob
