/*
 * Reads a part in one streaming pass, counts how often it breaks each structural rule, and
 * compares two such counts. During the pass, count keeps two stacks that grow and shrink with the
 * elements, one for declared prefixes and one for open revisions, while ids gather in tables that
 * are judged after the last element. worse counts the new part first and the old one when that
 * finds something, then returns the rules whose count went up. The rule names serve both as map
 * keys and as the lines handed to the caller.
 */
#include "docxcheck.h"

#include <QHash>
#include <QSet>
#include <QXmlStreamReader>
#include <vector>

#include "wordml.h"

namespace docxcheck {
namespace {

const QString kW = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString kWStrict = QStringLiteral("http://purl.oclc.org/ooxml/wordprocessingml/main");
const QString kMc = QStringLiteral("http://schemas.openxmlformats.org/markup-compatibility/2006");

// Compares the resolved URI, so the prefix a part binds to the namespace makes no difference.
bool is_w(QStringRef ns) {
    return ns == kW || ns == kWStrict;
}

bool is_change(QStringRef n) {
    return n == QLatin1String("ins") || n == QLatin1String("del") ||
           n == QLatin1String("moveFrom") || n == QLatin1String("moveTo");
}

const QString kWellFormed = QStringLiteral("well-formed");
const QString kRevisionIds = QStringLiteral("revision ids unique");
const QString kBookmarkIds = QStringLiteral("bookmark ids unique");
const QString kTextInDeletion = QStringLiteral("no w:t or w:instrText in a deletion");
const QString kNested = QStringLiteral("no revision inside a revision");
const QString kPrefixes = QStringLiteral("every prefix declared");

}  // namespace

QMap<QString, int> count(const QByteArray& part) {
    QMap<QString, int> out;
    QXmlStreamReader r(part);
    std::vector<QSet<QString>> scopes;  // prefixes declared, by element
    int changes = 0, deletions = 0;     // open w:ins/w:del/w:move*, open w:del/w:moveFrom
    // An end tag must undo what its start tag added to changes and deletions; the entry is 0 for
    // an element that added nothing.
    std::vector<int> closes;            // per element: 1 change, 2 deletion
    QHash<QString, int> revision_ids;
    QSet<QString> bookmark_ids, comment_ids;
    int bookmark_repeats = 0;
    const auto declared = [&scopes](const QString& prefix) {
        if (prefix == QLatin1String("xml") || prefix == QLatin1String("xmlns")) return true;
        for (const QSet<QString>& s : scopes) {
            if (s.contains(prefix)) return true;
        }
        return false;
    };
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            QSet<QString> scope;
            for (const QXmlStreamNamespaceDeclaration& d : r.namespaceDeclarations()) {
                scope.insert(d.prefix().toString());
            }
            // Pushed before the checks below, since an element may use a prefix that it declares
            // itself.
            scopes.push_back(scope);
            if (!r.prefix().isEmpty() && !declared(r.prefix().toString())) ++out[kPrefixes];
            const QXmlStreamAttributes attrs = r.attributes();
            for (const QXmlStreamAttribute& a : attrs) {
                if (!a.prefix().isEmpty() && !declared(a.prefix().toString())) ++out[kPrefixes];
                if (a.namespaceUri() == kMc && a.name() == QLatin1String("Ignorable")) {
                    // To the parser this list is plain attribute text, so an undeclared prefix in
                    // it raises no parse error and has to be looked up here.
                    for (const QString& p :
                         a.value().toString().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                        if (!declared(p)) ++out[kPrefixes];
                    }
                }
            }
            int closing = 0;
            if (is_w(r.namespaceUri())) {
                const QStringRef n = r.name();
                const QString id =
                    attrs.value(r.namespaceUri().toString(), QStringLiteral("id")).toString();
                if (!id.isEmpty()) {
                    if (wordml::has_revision_id(n)) {
                        ++revision_ids[id];
                    } else if (n == QLatin1String("bookmarkStart")) {
                        // A bookmarkEnd carries its start's id by design, so the ends are left out
                        // of the comparison.
                        if (bookmark_ids.contains(id)) ++bookmark_repeats;
                        bookmark_ids.insert(id);
                    } else if (n == QLatin1String("commentRangeStart") ||
                               n == QLatin1String("commentReference")) {
                        // A comment's range start and its reference share one id, so a repeat here
                        // is normal and is not counted.
                        comment_ids.insert(id);
                    }
                }
                if ((n == QLatin1String("t") || n == QLatin1String("instrText")) && deletions > 0) {
                    ++out[kTextInDeletion];
                }
                if (is_change(n)) {
                    // Tested before this element is added, so what counts is an enclosing
                    // revision: a w:del within a w:ins adds one.
                    if (changes > 0) ++out[kNested];
                    ++changes;
                    closing = 1;
                    if (n == QLatin1String("del") || n == QLatin1String("moveFrom")) {
                        ++deletions;
                        closing = 2;
                    }
                }
            }
            closes.push_back(closing);
        } else if (t == QXmlStreamReader::EndElement) {
            if (!scopes.empty()) scopes.pop_back();
            if (!closes.empty()) {
                if (closes.back() >= 1) --changes;
                if (closes.back() == 2) --deletions;
                closes.pop_back();
            }
        }
    }
    // Ids gathered up to the error are not judged, but counts already in out stay beside this one.
    if (r.hasError()) {
        out[kWellFormed] = 1;
        return out;
    }
    int repeats = 0;
    for (auto it = revision_ids.constBegin(); it != revision_ids.constEnd(); ++it) {
        // Three revisions with id 7 add 2, and a bookmark with id 7 adds 1 more, giving 3.
        repeats += it.value() - 1;
        if (bookmark_ids.contains(it.key()) || comment_ids.contains(it.key())) ++repeats;
    }
    if (repeats) out[kRevisionIds] = repeats;
    if (bookmark_repeats) out[kBookmarkIds] = bookmark_repeats;
    return out;
}

QStringList worse(const QByteArray& written, const QByteArray& original) {
    const QMap<QString, int> now = count(written);
    if (now.isEmpty()) return {};
    const QMap<QString, int> before = count(original);
    QStringList out;
    for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
        // A rule missing from before reads as 0. Malformed output is reported whatever the
        // original was, because its other counts stop at the error.
        if (it.key() == kWellFormed || it.value() > before.value(it.key())) out << it.key();
    }
    return out;
}

}  // namespace docxcheck
