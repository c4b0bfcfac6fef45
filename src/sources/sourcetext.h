#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

// The text of sources and of what is checked against them, made comparable (pure).
namespace sourcetext {

// NFKC, so that compatibility forms compare as the characters they stand for: Kangxi radicals
// (⽤ for 用), full-width Latin letters and digits, full-width ，；：！？（） as their ASCII
// forms; and the radicals of the CJK supplement that PDFs give for ideographs (⻓ for 长, ⻔ for
// 门), which NFKC leaves. Both the sources and the text checked against them go through it. from,
// when given, gets the offset in text of each UTF-16 unit of the result, and text.size() after the
// last, so that a range [a, b) of the result is [from[a], from[b]) of text.
QString normalized(QStringView text, std::vector<int>* from = nullptr);

// Whether a PDF's text is what a font without a Unicode map gives: nothing at all, or mostly
// control characters, private-use characters and U+FFFD with few Han characters among them.
// Blanks and line breaks are not counted.
bool no_text_layer(QStringView text);

// Strict UTF-8 (overlong forms, surrogates and code points past U+10FFFF refused), a leading
// byte-order mark dropped. No value when invalid, and *bad_offset set to the first bad byte.
std::optional<QString> decode_utf8(const QByteArray& bytes, qint64* bad_offset);

}  // namespace sourcetext
