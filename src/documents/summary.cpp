/*
 * Words the status line and the per-line notes from the kinds of a document's paragraphs. line()
 * combines the totals of rewritten() and kept() with a breakdown of the kept ones by kind;
 * why_kept() words the reason for a single kind.
 */
#include "summary.h"

#include <QStringList>
#include <map>

namespace summary {

int rewritten(const docx::Document& doc) {
    int n = 0;
    for (const docx::Paragraph& p : doc.paragraphs) n += p.kind == docx::Kind::Body;
    return n;
}

int kept(const docx::Document& doc) {
    int n = 0;
    // This test is separate from the Body test in rewritten(), so the two totals add up to the
    // paragraph count only if each kind passes exactly one of them.
    for (const docx::Paragraph& p : doc.paragraphs) n += docx::kept(p.kind);
    return n;
}

QString line(const QString& name, const docx::Document& doc) {
    std::map<int, int> by_kind;  // in the order of the enumeration
    for (const docx::Paragraph& p : doc.paragraphs) {
        // The same test as in kept(), so the counts in the brackets add up to the kept total.
        if (docx::kept(p.kind)) ++by_kind[int(p.kind)];
    }
    QStringList parts;
    for (const auto& [kind, count] : by_kind) {
        parts << QStringLiteral("%1 %2").arg(docx::label(docx::Kind(kind))).arg(count);
    }
    QString out = QStringLiteral("文档：%1 · %2 段改写 · %3 段保留")
                      .arg(name)
                      .arg(rewritten(doc))
                      .arg(kept(doc));
    if (!parts.isEmpty())
        out += QStringLiteral("（") + parts.join(QStringLiteral("、")) + QStringLiteral("）");
    return out;
}

QString why_kept(docx::Kind kind) {
    const QString kept = QStringLiteral("：原样保留，不发送");
    switch (kind) {
        case docx::Kind::Body:
            return QString();
        case docx::Kind::Blank:
            return QStringLiteral("没有可改写的文字") + kept;
        case docx::Kind::Revisions:
            return QStringLiteral("已有修订") + kept +
                   QStringLiteral("（请先在 Word 中接受或拒绝）");
        case docx::Kind::Field:
            return QStringLiteral("在跨段的域中") + kept;
        case docx::Kind::Other:
            return QStringLiteral("含有“⟦”“⟧”或无法改写的标记") + kept;
        // A kind without a case of its own is described by its label.
        default:
            return docx::label(kind) + kept;
    }
}

}  // namespace summary
