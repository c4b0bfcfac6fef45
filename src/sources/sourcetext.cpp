#include "sourcetext.h"

#include <QChar>
#include <numeric>

namespace sourcetext {
namespace {

// Units NFKC leaves as they are whatever follows them: ASCII, the unified ideographs, and the
// common Chinese punctuation. The rest goes through Qt's normalisation, a character at a time.
bool stable(char16_t c) {
    return c < 0x80 || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x3001 && c <= 0x3002) || (c >= 0x3008 && c <= 0x3011) ||
           (c >= 0x2018 && c <= 0x201D) || c == 0x2014 || c == 0x2026;
}

}  // namespace

QString normalized(QStringView text, std::vector<int>* from) {
    const int n = int(text.size());
    if (from) {
        from->clear();
        from->reserve(size_t(n) + 1);
    }
    QString out;
    out.reserve(n);
    for (int i = 0; i < n;) {
        // A Latin letter may still take a mark that follows it. A stretch of such units is
        // copied at once.
        int stretch = i;
        while (stretch < n && stable(text[stretch].unicode())) ++stretch;
        // The last of them goes on its own when a unit that may be a mark follows it.
        if (stretch < n && stretch > i) --stretch;
        // Full-width ASCII (！ to ～) is its ASCII form, unless a mark follows to compose with.
        const char16_t wide = text[i].unicode();
        if (stretch == i && wide >= 0xFF01 && wide <= 0xFF5E &&
            (i + 1 == n || stable(text[i + 1].unicode()))) {
            out += QChar(char16_t(wide - 0xFEE0));
            if (from) from->push_back(i);
            ++i;
            continue;
        }
        if (stretch > i) {
            out.append(text.mid(i, stretch - i));
            if (from) {
                const std::size_t at = from->size();
                from->resize(at + std::size_t(stretch - i));
                std::iota(from->begin() + std::ptrdiff_t(at), from->end(), i);
            }
            i = stretch;
            continue;
        }
        // One character with the marks that follow it: NFKC composes within it and never
        // across a following character that starts anew (combining class 0).
        int j = i + 1;
        if (text[i].isHighSurrogate() && j < n && text[j].isLowSurrogate()) ++j;
        while (j < n) {
            char32_t c = text[j].unicode();
            int units = 1;
            if (text[j].isHighSurrogate() && j + 1 < n && text[j + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text[j], text[j + 1]);
                units = 2;
            }
            // Hangul vowels and trailing consonants join the syllable before them.
            const bool jamo = (c >= 0x1161 && c <= 0x11FF);
            if (QChar::combiningClass(c) == 0 && !jamo) break;
            j += units;
        }
        const QString piece =
            text.mid(i, j - i).toString().normalized(QString::NormalizationForm_KC);
        out += piece;
        if (from) from->insert(from->end(), size_t(piece.size()), i);
        i = j;
    }
    if (from) from->push_back(n);
    return out;
}

bool no_text_layer(QStringView text) {
    qint64 counted = 0, bad = 0, han = 0;
    for (int i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (QChar::isSpace(c)) continue;
        ++counted;
        const QChar::Category category = QChar::category(c);
        if (c == 0xFFFD || category == QChar::Other_Control ||
            category == QChar::Other_PrivateUse || category == QChar::Other_Surrogate) {
            ++bad;
        } else if (QChar::script(c) == QChar::Script_Han) {
            ++han;
        }
    }
    // A third of the characters unreadable, and fewer Han than them: a paper in English has
    // no Han and no such character; a Chinese one with a few odd symbols keeps its Han.
    return counted == 0 || (3 * bad >= counted && han < bad);
}

std::optional<QString> decode_utf8(const QByteArray& bytes, qint64* bad_offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qint64 n = bytes.size();
    qint64 start = 0;
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) start = 3;
    for (qint64 i = start; i < n;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int len = 0;
        char32_t min = 0, c = 0;
        if ((b & 0xE0) == 0xC0) {
            len = 2, min = 0x80, c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3, min = 0x800, c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4, min = 0x10000, c = b & 0x07;
        } else {
            *bad_offset = i;
            return std::nullopt;
        }
        if (i + len > n) {
            *bad_offset = i;
            return std::nullopt;
        }
        for (int k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                *bad_offset = i;
                return std::nullopt;
            }
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            *bad_offset = i;
            return std::nullopt;
        }
        i += len;
    }
    return QString::fromUtf8(bytes.constData() + start, int(n - start));
}

}  // namespace sourcetext
