#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>

#include "check.h"
#include "commands.h"
#include "interrupt.h"
#include "library.h"
#include "loader.h"
#include "progress.h"
#include "reapi.h"
#include "reason.h"
#include "report.h"
#include "rewritejob.h"
#include "session.h"
#include "settings.h"
#include "similarity.h"
#include "textfile.h"
#include "txapi.h"

namespace cli {
namespace {

int fail(const QString& line) {
    say(line);
    return 1;
}

QString unwritable(const QSaveFile& file) {
    return QStringLiteral("无法写入 %1：%2").arg(file.fileName(), file.errorString());
}

bool is_docx(const QString& path) {
    return QFileInfo(path).suffix().compare(QLatin1String("docx"), Qt::CaseInsensitive) == 0;
}

bool same_file(const QString& a, const QString& b) {
    const QFileInfo fa(a), fb(b);
    return fa.absoluteFilePath() == fb.absoluteFilePath() ||
           (fa.exists() && fb.exists() && fa.canonicalFilePath() == fb.canonicalFilePath());
}

}  // namespace

int rewrite(const Command& command) {
    const Settings& settings = ::settings();
    // A .docx goes paragraph by paragraph, and comes back as a new .docx with its changes
    // tracked: it needs a place of its own, never the file itself.
    std::unique_ptr<session::Session> document;
    QString source;
    if (is_docx(command.file)) {
        if (same_file(command.file, command.output)) {
            return fail(QStringLiteral("不会覆盖要改写的文件 %1，请另选 -o")
                            .arg(QFileInfo(command.file).fileName()));
        }
        session::Session::Opened opened = session::Session::open(command.file);
        if (!opened.session) return fail(opened.error);
        document = std::move(opened.session);
        source = document->text();
    } else {
        const textfile::Read in = textfile::read(command.file);
        if (!in.text) return fail(in.error);
        source = *in.text;
    }

    const QString missing =
        command.advanced ? reason::missing_tmt(settings) : reason::missing_translate(settings);
    if (!missing.isEmpty()) return fail(reason::rewrite_line({}, missing));

    // Opened before anything is sent: a place that cannot be written costs no request. The
    // text goes to a temporary file renamed at the end, so that a failure or a cancel leaves
    // no half file (an uncommitted one is removed).
    QSaveFile out(command.output);
    if (document) {
        // The document's writer makes its own temporary file there at the end.
        const QFileInfo folder(QFileInfo(command.output).absolutePath());
        if (!folder.isDir() || !folder.isWritable()) {
            return fail(QStringLiteral("无法写入 %1：文件夹不存在或不可写").arg(command.output));
        }
    } else if (!command.output.isEmpty() && !out.open(QIODevice::WriteOnly)) {
        return fail(unwritable(out));
    }

    roundtrip::Options options =
        rewritejob::options(settings, command.second_pass.value_or(settings.rewrite.second_pass));
    if (command.pivots) options.pivots = *command.pivots;
    for (const QString& term : command.keep) {
        if (!options.keep.contains(term)) options.keep << term;
    }
    // A document's headings, tables and other kept paragraphs are not sent.
    if (document) options.leave = document->leave();

    const std::unique_ptr<history::Store> store = rewritejob::make_store(settings);
    // The sources, read before anything is sent; one line for each that cannot be read. With
    // only_flagged, the lines no source flags are left as written.
    sources::Library library;
    int unflagged = 0, left = 0;
    if (!command.sources.isEmpty()) {
        const sources::Loaded loaded = sources::read_all(command.sources, {}, store.get());
        for (const Source& s : loaded.sources) {
            if (s.state != Source::State::Read) say(s.error);
        }
        library.set(loaded.sources, settings.check.min_run);
        if (settings.rewrite.only_flagged && library.any()) {
            const std::vector<bool> unflaggedLines =
                sources::unflagged_lines(sources::check(*library.index(), source));
            const QStringList lines = source.split(QLatin1Char('\n'));
            for (int i = 0; i < lines.size() && size_t(i) < unflaggedLines.size(); ++i) {
                if (unflaggedLines[size_t(i)] && !lines[i].trimmed().isEmpty()) ++unflagged;
            }
            // Beside a document's kept paragraphs.
            const std::vector<bool> kept = options.leave;
            left = sources::left_unflagged(source, unflaggedLines, kept, options.keep_structure);
            options.leave.resize(std::max(kept.size(), unflaggedLines.size()), false);
            for (size_t i = 0; i < unflaggedLines.size(); ++i) {
                options.leave[i] = options.leave[i] || unflaggedLines[i];
            }
        }
    }
    const rewritejob::Backends backends = rewritejob::make_backends(settings, store.get());
    RewriteBackend& backend =
        command.advanced ? static_cast<RewriteBackend&>(*backends.txapi) : *backends.reapi;

    const std::atomic<bool>& cancel = interrupt::install();
    ProgressLine progress(command.quiet);
    roundtrip::Job job;
    job.options = options;
    job.cancel = &cancel;
    job.progress = [&progress](const roundtrip::Progress& p) { progress.show(p); };
    const std::optional<QString> result = backend.rewrite(source, job);
    progress.end();
    // The answers received so far are in the cache; nothing is written.
    if (cancel) {
        say(QStringLiteral("已取消"));
        return 130;
    }
    if (!result) return fail(reason::rewrite_line(backend.last_failure(), missing));

    session::Session::Saved saved;
    if (document) {
        saved = document->save(command.output, *result, QDateTime::currentDateTimeUtc(),
                               settings.document.author);
        if (!saved.ok()) return fail(saved.error);
    } else {
        const QByteArray bytes = result->toUtf8();
        if (command.output.isEmpty()) {
            if (!put(bytes)) return 1;
        } else if (out.write(bytes) != bytes.size() || !out.commit()) {
            return fail(unwritable(out));
        }
    }
    const similarity::Comparison c = similarity::compare(source, *result, options.min_run);
    const QString figure = similarity::figure(c, options.min_run);
    rewritejob::remember(*store, backend, source, *result, options, figure,
                         document ? document->status_line() : QString());
    if (!command.quiet) {
        // The status bar's line.
        QString line = figure;
        // The round trip counts the unflagged lines with the headings; they are told apart.
        const int structure = std::max(0, backend.last_structure_lines() - left);
        // A document's kept paragraphs are counted by kind in its own line.
        if (structure > 0 && !document) {
            line += QStringLiteral("｜原样保留 %1 行标题、图表题与表格").arg(structure);
        }
        if (!backend.last_second_pass().isEmpty()) {
            line += QStringLiteral("｜") + backend.last_second_pass();
        }
        if (library.any()) {
            line +=
                sources::status_line(sources::check(*library.index(), *result), library.names());
            if (unflagged > 0) line += QStringLiteral("｜%1 段未标出，保持原样").arg(unflagged);
        }
        if (document) line += QStringLiteral("｜") + document->status_line();
        say(line);
    }
    // The paragraphs saved as they were are named even when quiet.
    if (document && (!command.quiet || !saved.refused.isEmpty())) say(saved.line);
    return 0;
}

}  // namespace cli
