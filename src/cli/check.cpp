/*
 * Measures how much of one text also stands in an original, in a set of sources, or in both, and
 * prints a single report as text or JSON. The original's comparison fills the report first and the
 * sources' figures are then added to it. An unreadable text or original ends the command with 1,
 * while an unreadable source only costs a line on standard error. Output is written once, at the
 * end, so an early failure leaves standard output empty.
 */
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "check.h"
#include "checkreport.h"
#include "commands.h"
#include "library.h"
#include "loader.h"
#include "report.h"
#include "rewritejob.h"
#include "settings.h"
#include "textfile.h"

namespace cli {
namespace {

// A source named as the user gave it: a file as typed, a folder's file under the folder as typed.
QString as_given(const QString& absolute, const QStringList& given) {
    // Both sides are compared as absolute paths, and the first match wins. With "refs" given in
    // /home/u, "/home/u/refs/a.pdf" becomes "refs/a.pdf". A folder matches only files directly
    // inside it; anything else keeps its absolute path.
    const QFileInfo file(absolute);
    for (const QString& g : given) {
        const QFileInfo info(g);
        if (info.isDir() ? info.absoluteFilePath() == file.absolutePath()
                         : info.absoluteFilePath() == absolute) {
            return info.isDir() ? QDir(g).filePath(file.fileName()) : g;
        }
    }
    return absolute;
}

}  // namespace

int check(const Command& command) {
    const textfile::Read text = textfile::read(command.file);
    if (!text.text) {
        say(text.error);
        return 1;
    }
    checkreport::Report report;
    const int min_run = command.min_run.value_or(settings().report.min_run);
    if (!command.against.isEmpty()) {
        const textfile::Read original = textfile::read(command.against);
        if (!original.text) {
            say(original.error);
            return 1;
        }
        report = checkreport::against(*text.text, *original.text, command.against, min_run,
                                      command.json);
    }
    // The sources: one line for each that cannot be read, and the others still count.
    QJsonArray shares;
    QString per_source;
    if (!command.sources.isEmpty()) {
        // --min-run governs both comparisons, but without it each falls back to its own setting,
        // so the two may use different lengths.
        const int source_run = command.min_run.value_or(settings().check.min_run);
        const std::unique_ptr<history::Store> store = rewritejob::make_store(settings());
        sources::Loaded loaded = sources::read_all(command.sources, {}, store.get());
        for (Source& s : loaded.sources) {
            // Renamed before the library is filled, since the figures below are made from the
            // library.
            s.path = as_given(s.path, command.sources);
            if (s.state != Source::State::Read) say(s.error);
        }
        sources::Library library;
        library.set(loaded.sources, source_run);
        const sources::Check c = sources::check(*library.index(), *text.text);
        // The sixth argument is true when no original was compared, in which case the report is
        // still as default-constructed.
        sources::add_to(report, c, library, *text.text, source_run, command.against.isEmpty(),
                        command.json);
        shares = sources::sources_json(c, library);
        per_source = sources::sources_text(c, library);
    }
    QByteArray out;
    if (command.json) {
        QJsonObject o = checkreport::to_json(report);
        // The key is absent, not an empty array, when no sources were given.
        if (!command.sources.isEmpty()) o.insert(QStringLiteral("sources"), shares);
        out = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    } else {
        out = checkreport::to_text(report, *text.text);
        // The sources' figures after the figure's line.
        const int first = out.indexOf('\n') + 1;
        // Without a newline indexOf gives -1, so the insertion point is 0, the very start; without
        // sources the inserted text is empty and nothing changes.
        out.insert(first, per_source.toUtf8());
    }
    return put(out) ? 0 : 1;
}

}  // namespace cli
