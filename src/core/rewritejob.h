#pragma once

#include <QString>
#include <memory>

#include "history.h"
#include "roundtrip.h"
#include "settings.h"

class RewriteBackend;
namespace reapi {
class Reapi;
}
namespace txapi {
class Txapi;
}

// What the window and the command line share around a rewrite: its store, its back-ends, its
// options from the settings, and its entry in the history afterwards.
namespace rewritejob {

// The history and answer cache at history::default_path(), as the settings size them.
std::unique_ptr<history::Store> make_store(const Settings& settings);

// The two back-ends as the settings configure them, keeping answers in store (may be null).
struct Backends {
    std::unique_ptr<reapi::Reapi> reapi;
    std::unique_ptr<txapi::Txapi> txapi;
    Backends();
    Backends(Backends&&) noexcept;
    Backends& operator=(Backends&&) noexcept;
    ~Backends();
};
Backends make_backends(const Settings& settings, history::Store* store);

// The rewrite's options from the settings; second_pass as the user chose ("高级去重").
roundtrip::Options options(const Settings& settings, bool second_pass);

// A finished rewrite, into the history; its figure as it was shown, and for a document its
// status line (see history::Entry::document). Returns the entry's id, 0 when none was stored.
qint64 remember(history::Store& store, const RewriteBackend& backend, const QString& source,
                const QString& result, const roundtrip::Options& options, const QString& figure,
                const QString& document = QString());

}  // namespace rewritejob
