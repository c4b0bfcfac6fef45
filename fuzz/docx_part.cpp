// The main part of a .docx fed as any bytes: what the reader takes, written back unchanged,
// gives the same bytes; written with every body paragraph changed (a sentence added, one
// dropped, its units kept), it keeps every rule that the input kept, and each changed
// paragraph is read back.
#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <cstdlib>

#include "docx.h"
#include "docxcheck.h"
#include "docxwrite.h"
#include "sentences.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray part(reinterpret_cast<const char*>(data), int(size));
    const docx::Opened opened = docx::parse(part);
    if (!opened.document) return 0;
    const docx::Document& doc = *opened.document;
    QStringList same, changed;
    for (const docx::Paragraph& p : doc.paragraphs) {
        same << p.text;
        QString t = p.text;
        if (p.kind == docx::Kind::Body) {
            const QStringList s = sentences::pieces(t);
            // Drop the first sentence when it holds no token; add one at the end.
            if (s.size() > 1 && !s.front().contains(docx::kOpen)) t.remove(0, s.front().size());
            t += QStringLiteral("新加的一句 & <句>。");
        }
        changed << t;
    }
    docxwrite::Revision revision;
    revision.when = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    const docxwrite::Written unchanged = docxwrite::write(doc, same, revision);
    if (unchanged.part != part || !unchanged.changed.isEmpty()) std::abort();
    const docxwrite::Written written = docxwrite::write(doc, changed, revision);
    if (!written.refused.isEmpty()) std::abort();
    if (!docxcheck::worse(written.part, part).isEmpty()) std::abort();
    const docx::Opened reread = docx::parse(written.part);
    if (!reread.document || reread.document->paragraphs.size() != doc.paragraphs.size()) {
        std::abort();
    }
    return 0;
}
