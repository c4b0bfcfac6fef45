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
    for (const docx::Paragraph& p : doc.paragraphs) n += docx::kept(p.kind);
    return n;
}

QString line(const QString& name, const docx::Document& doc) {
    std::map<int, int> by_kind;  // in the order of the enumeration
    for (const docx::Paragraph& p : doc.paragraphs) {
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

}  // namespace summary
