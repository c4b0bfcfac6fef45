/*
 * Turns paths into sources: expand() replaces folders by the readable files in them, and read()
 * loads one file, hashes it and extracts its text by kind. The hash of the content is the key to
 * the store, so a text kept earlier is returned before any extraction starts. Otherwise the reader
 * for the kind fills in text and state, and failures become a state with one error line. Texts
 * that were read, and PDFs found to have no text layer, are then kept for the next call.
 */
#include "reader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>

#include "docx.h"
#include "history.h"
#include "pdf.h"
#include "regularfile.h"
#include "sourcetext.h"

namespace sources {
namespace {

// Counts extractions begun, not texts found in the store; atomic because reads may run on several
// threads.
std::atomic<int> extracted{0};

bool stopped(const std::atomic<bool>* cancel) {
    return cancel && cancel->load();
}

// One decimal below 10 MB, none from there on: 1572864 bytes give "1.5", 20971520 give "20".
QString megabytes(qint64 bytes) {
    return QString::number(double(bytes) / (1024 * 1024), 'f', bytes < 10 * 1024 * 1024 ? 1 : 0);
}

// The file's bytes, or an error line's reason. The cap holds for the bytes read: a file may
// grow while it is read.
std::optional<QByteArray> read_bytes(const QString& path, qint64 limit, QString* why) {
    QFile file;
    if (!QFileInfo::exists(path)) {
        *why = QStringLiteral("找不到文件");
        return std::nullopt;
    }
    if (!regularfile::open(path, &file)) {
        *why = QStringLiteral("不是可读的普通文件");
        return std::nullopt;
    }
    const auto too_large = [&](qint64 size) {
        *why =
            QStringLiteral("文件 %1 MB，超过 %2 MB 的上限").arg(megabytes(size), megabytes(limit));
        return std::nullopt;
    };
    if (file.size() > limit) return too_large(file.size());
    // One byte more than the size, so that an unchanged file reaches its end without the buffer
    // growing: 100 bytes fill 100 of 101, and the next read returns 0.
    QByteArray content(int(file.size() + 1), Qt::Uninitialized);
    qint64 filled = 0;
    for (;;) {
        if (filled == content.size()) {
            if (filled > limit) return too_large(filled);
            // Doubles up to limit + 1 and no further. That extra byte is what shows a file to be
            // over the limit: once it is filled, the check above refuses the file.
            content.resize(int(std::min(2 * filled, limit + 1)));
        }
        const qint64 n = file.read(content.data() + filled, content.size() - filled);
        if (n < 0) {
            *why = QStringLiteral("读取出错（%1）").arg(file.errorString());
            return std::nullopt;
        }
        if (n == 0) break;
        filled += n;
    }
    // Cuts off the tail that was never filled; it is uninitialised and would otherwise enter the
    // hash and the text.
    content.resize(int(filled));
    return content;
}

// Needs s->path set, as the line names the file. Text and page starts are emptied together so that
// no half-read result goes out; the hash and the page count stay.
void fail(Source* s, Source::State state, const QString& why) {
    s->state = state;
    s->text.clear();
    s->page_starts.clear();
    s->error = QStringLiteral("%1：%2").arg(QDir::toNativeSeparators(s->path), why);
}

QString no_layer_line(const QString& path) {
    return QStringLiteral("%1：没有文字层，可离线识别其页面").arg(QDir::toNativeSeparators(path));
}

// Lines as paragraphs, with a break of any platform's kind.
QString one_break(QString text) {
    // Pairs go first: were the lone '\r' replaced before them, each "\r\n" would become two breaks
    // and add an empty line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

void read_pdf(Source* s, const QByteArray& bytes, const Limits& limits,
              const std::atomic<bool>* cancel, bool* cancelled) {
    using pdfmodule::Outcome;
    QString error;
    const std::optional<pdfmodule::Text> pdf = pdf::text(bytes, limits.max_pages, cancel, &error);
    if (!pdf) return fail(s, Source::State::Unreadable, error);
    // Set before the outcome is looked at, so a PDF refused for its length still carries its page
    // count.
    s->pages = pdf->pages;
    switch (pdf->outcome) {
        case Outcome::Ok:
            break;
        case Outcome::Encrypted:
            return fail(s, Source::State::Encrypted, QStringLiteral("已加密，需要密码才能读取"));
        case Outcome::Damaged:
            return fail(s, Source::State::Unreadable, QStringLiteral("文件已损坏，或不是 PDF"));
        case Outcome::NoPages:
            return fail(s, Source::State::Unreadable, QStringLiteral("没有页面"));
        case Outcome::TooManyPages:
            return fail(
                s, Source::State::Unreadable,
                QStringLiteral("共 %1 页，超过 %2 页的上限").arg(pdf->pages).arg(limits.max_pages));
        case Outcome::Cancelled:
            if (cancelled) *cancelled = true;
            return fail(s, Source::State::Unreadable, QStringLiteral("已取消"));
    }
    for (const QString& page : pdf->texts) {
        if (!s->text.isEmpty()) s->text += QLatin1Char('\n');
        // Taken after the separator and before the page's text, and counted in normalized text, so
        // it indexes s->text directly: pages "ab" and "cde" start at 0 and 3.
        s->page_starts.push_back(s->text.size());
        s->text += sourcetext::normalized(page);
    }
    // Judged on the whole document, not page by page. The page count is left in place, since
    // recognise_pdf() loops over it.
    if (sourcetext::no_text_layer(s->text)) {
        // What such a font gives matches nothing: no text, until recognition gives one.
        s->state = Source::State::NoTextLayer;
        s->error = no_layer_line(s->path);
        s->text.clear();
        s->page_starts.clear();
        return;
    }
    s->state = Source::State::Read;
}

void read_text(Source* s, const QByteArray& bytes) {
    qint64 bad = 0;
    const std::optional<QString> text = sourcetext::decode_utf8(bytes, &bad);
    if (!text) {
        return fail(s, Source::State::Unreadable,
                    QStringLiteral("不是有效的 UTF-8（第 %1 字节起）").arg(bad));
    }
    // Breaks are unified before normalizing, so the rest of the program meets '\n' alone between
    // paragraphs.
    s->text = sourcetext::normalized(one_break(*text));
    s->state = Source::State::Read;
}

// The one place a .docx source is read: the document reader's paragraphs, one a line, as a
// reader sees them (fields' results, no tokens), empty ones and the table of contents left out.
void read_docx(Source* s, const QByteArray& bytes) {
    // An encrypted .docx is an OLE compound file, not a zip.
    if (bytes.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))) {
        return fail(s, Source::State::Encrypted, QStringLiteral("已加密，需要密码才能读取"));
    }
    const docx::Opened opened = docx::open(s->path);
    if (!opened.document) {
        // The reader's line names the file already.
        s->state = Source::State::Unreadable;
        s->error = opened.error;
        return;
    }
    QStringList paragraphs;
    for (const docx::Paragraph& p : opened.document->paragraphs) {
        if (p.kind == docx::Kind::Blank || p.kind == docx::Kind::Toc) continue;
        QString line = p.plain;
        // A break inside a paragraph would read as the start of another one, since the paragraphs
        // are joined with '\n' below.
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        line = line.trimmed();
        if (!line.isEmpty()) paragraphs.append(line);
    }
    s->text = sourcetext::normalized(paragraphs.join(QLatin1Char('\n')));
    s->state = Source::State::Read;
}

}  // namespace

// Goes by the last suffix alone, in any letter case, and never opens the file: "A.PDF" is Pdf,
// "a.pdf.txt" is Text.
Kind kind_of(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("pdf")) return Kind::Pdf;
    if (suffix == QLatin1String("docx")) return Kind::Docx;
    if (suffix == QLatin1String("txt") || suffix == QLatin1String("md")) return Kind::Text;
    return Kind::Other;
}

// Folders are read one level deep, without their subfolders. The order of the given paths is kept.
QStringList expand(const QStringList& paths) {
    QStringList out;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isDir()) {
            out.append(info.absoluteFilePath());
            continue;
        }
        const QDir dir(info.absoluteFilePath());
        QStringList names = dir.entryList(QDir::Files | QDir::Readable, QDir::NoSort);
        // The same order whatever the locale: by code point.
        std::sort(names.begin(), names.end());
        const int before = out.size();
        for (const QString& name : names) {
            if (kind_of(name) != Kind::Other) out.append(dir.absoluteFilePath(name));
        }
        // A folder with none stays, so that it gets its line rather than passing unseen.
        if (out.size() == before) out.append(info.absoluteFilePath());
    }
    // Paths are absolute by now, so a file given both by itself and through its folder is listed
    // once, at its first place.
    out.removeDuplicates();
    return out;
}

Source read(const QString& path, const Limits& limits, history::Store* store,
            const std::atomic<bool>* cancel, bool* cancelled) {
    Source s;
    s.path = QFileInfo(path).absoluteFilePath();
    s.name = QFileInfo(path).fileName();
    if (cancelled) *cancelled = false;
    const Kind kind = kind_of(path);
    // Comes before the general refusal below: expand() leaves a folder in the list when it holds
    // no usable file, and this is where it gets its own line.
    if (kind == Kind::Other && QFileInfo(path).isDir()) {
        fail(&s, Source::State::Unreadable,
             QStringLiteral("文件夹中没有 PDF、.docx、.txt 或 .md 文件"));
        return s;
    }
    if (kind == Kind::Other) {
        fail(&s, Source::State::Unreadable,
             QStringLiteral("只能添加 PDF、.docx、.txt 或 .md 文件"));
        return s;
    }
    QString why;
    const std::optional<QByteArray> bytes = read_bytes(s.path, limits.max_bytes, &why);
    if (!bytes) {
        fail(&s, Source::State::Unreadable, why);
        return s;
    }
    // Hashes the content and not the path, so a renamed or copied file finds its text in the
    // store.
    s.sha256 = QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256);
    if (store) {
        // A kept text is returned even when cancel is already set, as no work is left to stop.
        // Text that recognise_pdf() stored is found here too.
        if (const std::optional<history::SourceText> kept = store->source_text(s.sha256)) {
            s.state = state_from(kept->state);
            s.text = kept->text;
            s.page_starts = kept->page_starts;
            s.pages = kept->pages;
            // The stored record holds no error line, so it is made anew with the path of this
            // call, which may differ from the one first read.
            if (s.state == Source::State::NoTextLayer) {
                s.error = no_layer_line(s.path);
            }
            return s;
        }
    }
    if (stopped(cancel)) {
        if (cancelled) *cancelled = true;
        fail(&s, Source::State::Unreadable, QStringLiteral("已取消"));
        return s;
    }
    ++extracted;
    // Only the PDF reader takes cancel; the other two run to their end once started.
    switch (kind) {
        case Kind::Pdf:
            read_pdf(&s, *bytes, limits, cancel, cancelled);
            break;
        case Kind::Docx:
            read_docx(&s, *bytes);
            break;
        case Kind::Text:
            read_text(&s, *bytes);
            break;
        case Kind::Other:
            break;
    }
    // Failures are not kept: they are quick to find again, and a missing module or a limit
    // raised later would otherwise stick.
    if (store && (s.state == Source::State::Read || s.state == Source::State::NoTextLayer)) {
        store->keep_source_text(s.sha256, {int(s.state), s.pages, s.text, s.page_starts});
    }
    return s;
}

namespace testing {
int extractions() {
    return extracted.load();
}
}  // namespace testing

}  // namespace sources
