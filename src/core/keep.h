#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>
#include <vector>

// What a round trip must bring back exactly as written: the user's terms, citation marks,
// and web and e-mail addresses. Each kept span of a request line goes out as a placeholder
// "{N}", the shape that services carry through best, and comes back as the span.
namespace keep {

// The terms of [rewrite] keep: separated by ASCII or full-width commas, trimmed.
QStringList parse(const QString& setting);

// A keep_file's terms: UTF-8, one a line, lines starting with '#' and blank ones skipped. No
// value when the file cannot be read.
std::optional<QStringList> read_file(const QString& path);

// The user's terms, indexed by their first character.
class Terms {
public:
    Terms() = default;
    explicit Terms(const QStringList& terms);
    // The terms that start with c.
    const QStringList* at(QChar c) const;

private:
    QHash<QChar, QStringList> by_first_;
};

struct Span {
    int begin = 0, end = 0;  // UTF-16 offsets in the line
};

// The end of the citation mark that opens at s[i] ([12], [2-4], [2–4], [1, 3-5], ［12］), or -1.
int citation_at(QStringView s, int i);

// The kept spans of one line, in order and apart: each occurrence of a term, each citation
// mark ([12], [2-4], [2–4], [1, 3, 5], ［12］), each http(s) address and e-mail address, and
// each unit of a document as the boxes show it ("⟦[12]⟧", "⟦公式⟧": see docx.h). Where
// spans overlap, the longest wins (the earlier one between equals).
// A term that starts with a Latin letter or a digit is not taken right after another one, and
// a term that ends with one not right before another: "AI" stands in "用AI模型" and "AI-based",
// not in "MAIL" or "AI2". Latin letters are those of ASCII, Latin-1, Latin Extended-A and -B
// and Latin Extended Additional, and their full-width forms; a combining accent counts as part
// of the letter before it. Digits are 0-9 and ０-９. Han characters, kana, punctuation and
// spaces are all boundaries.
std::vector<Span> find(QStringView line, const Terms& terms);

// One line with its kept spans masked.
struct Line {
    QString masked;
    QStringList spans;               // what each placeholder stands for, in order
    QStringList numbers;             // each placeholder's number
    std::vector<bool> space_before;  // whether whitespace stood before it in masked
    std::vector<bool> space_after;
    QStringList foreign;  // numbers of placeholder-like tokens that the line has as text
    bool any() const { return !spans.isEmpty(); }
};

// Each span becomes "{N}", numbered from the smallest number that the line does not already
// hold as such a token: the same line and terms always give the same masked line.
Line mask(QStringView line, const Terms& terms);

// The answer with each placeholder put back as its span, or no value unless it carries each
// of the line's placeholders exactly once and no other. Tolerated: spaces inside the braces,
// full-width braces and digits, and whitespace that the service put next to a placeholder
// where the line had none (dropped).
std::optional<QString> restore(QStringView answer, const Line& line);

// A text masked line by line.
struct Text {
    QString masked;           // the lines' masked forms joined by '\n'
    std::vector<Line> lines;  // one for each line of the text
    bool any() const;
};
Text mask_text(const QString& text, const Terms& terms);

// The legs of a round trip, each answering a text line for line or failing (no value).
struct Legs {
    std::function<std::optional<QString>(const QString& masked)> there;
    std::function<std::optional<QString>(const QString& pivot_text)> back;
    // The whole round trip of lines sent without masks.
    std::function<std::optional<QString>(const QString& lines)> unmasked;
};

struct Result {
    std::optional<QString> text;
    // Lines to write: one for each paragraph that went again unmasked and lost some of its
    // spans, or the one that says why a leg's answer could not be matched line for line.
    QStringList lost;
    bool mismatch = false;  // the latter: a leg answered with another number of lines
};

// The masked text there and back. The pivot's text goes back with its placeholders, and they
// are restored after the way back. A line whose placeholders a leg did not carry each once
// (checked after each leg; a line lost on the way there is not sent back) goes again, whole
// and unmasked, through both legs: the result never shows a placeholder.
Result round_trip(const QString& text, const Text& masked, const Legs& legs);

}  // namespace keep
