#include "sourcetext.h"

#include <QChar>
#include <algorithm>
#include <iterator>
#include <numeric>
#include <utility>

namespace sourcetext {
namespace {

// Units NFKC leaves as they are whatever follows them: ASCII, the unified ideographs, and the
// common Chinese punctuation. The rest goes through Qt's normalisation, a character at a time.
bool stable(char16_t c) {
    return c < 0x80 || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x3001 && c <= 0x3002) || (c >= 0x3008 && c <= 0x3011) ||
           (c >= 0x2018 && c <= 0x201D) || c == 0x2014 || c == 0x2026;
}

// CJK radicals that PDFs give for the ideographs they look like, which NFKC leaves as they are
// or turns into another: a font that draws 长 and ⻓ with one glyph maps the glyph back to the
// radical (measured with Noto CJK through Qt's PDF writer). Each radical here shares its glyph
// with exactly this ideograph in Noto Sans or Serif CJK SC, as Unicode's equivalent unified
// ideographs list them. The one Kangxi radical among them, ⼾, is 户 in simplified Chinese
// fonts, where NFKC gives the traditional 戶.
constexpr std::pair<char16_t, char16_t> kRadicals[] = {
    {0x2E82, 0x4E5B}, {0x2E83, 0x4E5A}, {0x2E85, 0x4EBB}, {0x2E89, 0x5202}, {0x2E8B, 0x353E},
    {0x2E8E, 0x5140}, {0x2E8F, 0x5C23}, {0x2E90, 0x5C22}, {0x2E92, 0x5DF3}, {0x2E93, 0x5E7A},
    {0x2E94, 0x5F51}, {0x2E95, 0x5F50}, {0x2E96, 0x5FC4}, {0x2E98, 0x624C}, {0x2E99, 0x6535},
    {0x2E9B, 0x65E1}, {0x2E9E, 0x6B7A}, {0x2E9F, 0x6BCD}, {0x2EA0, 0x6C11}, {0x2EA1, 0x6C35},
    {0x2EA3, 0x706C}, {0x2EA4, 0x722B}, {0x2EA6, 0x4E2C}, {0x2EA8, 0x72AD}, {0x2EAB, 0x7F52},
    {0x2EAD, 0x793B}, {0x2EAF, 0x7CF9}, {0x2EB0, 0x7E9F}, {0x2EB1, 0x7F53}, {0x2EB2, 0x7F52},
    {0x2EB3, 0x34C1}, {0x2EB9, 0x8002}, {0x2EBA, 0x8080}, {0x2EBE, 0x8279}, {0x2EC1, 0x864E},
    {0x2EC2, 0x8864}, {0x2EC3, 0x8980}, {0x2EC5, 0x89C1}, {0x2EC6, 0x89D2}, {0x2EC8, 0x8BA0},
    {0x2EC9, 0x8D1D}, {0x2ECB, 0x8F66}, {0x2ECC, 0x8FB6}, {0x2ED0, 0x9485}, {0x2ED1, 0x9577},
    {0x2ED2, 0x9578}, {0x2ED3, 0x957F}, {0x2ED4, 0x95E8}, {0x2ED6, 0x961D}, {0x2ED8, 0x9752},
    {0x2ED9, 0x97E6}, {0x2EDA, 0x9875}, {0x2EDB, 0x98CE}, {0x2EDC, 0x98DE}, {0x2EDD, 0x98DF},
    {0x2EDF, 0x98E0}, {0x2EE0, 0x9963}, {0x2EE2, 0x9A6C}, {0x2EE3, 0x9AA8}, {0x2EE4, 0x9B3C},
    {0x2EE5, 0x9C7C}, {0x2EE6, 0x9E1F}, {0x2EE7, 0x5364}, {0x2EE8, 0x9EA6}, {0x2EE9, 0x9EC4},
    {0x2EEA, 0x9EFE}, {0x2EEB, 0x6589}, {0x2EEC, 0x9F50}, {0x2EEE, 0x9F7F}, {0x2EEF, 0x7ADC},
    {0x2EF0, 0x9F99}, {0x2EF1, 0x9F9C}, {0x2EF2, 0x4E80}, {0x2EF3, 0x9F9F}, {0x2F3E, 0x6237},
};

// The ideograph a radical of the supplement stands for, or c.
char16_t unified(char16_t c) {
    if (c < 0x2E80 || c > 0x2FDF) return c;
    const auto* end = std::end(kRadicals);
    const auto* found =
        std::lower_bound(std::begin(kRadicals), end, c,
                         [](const auto& entry, char16_t v) { return entry.first < v; });
    return found != end && found->first == c ? found->second : c;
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
        const char16_t radical = unified(text[i].unicode());
        const QString piece =
            j == i + 1 && radical != text[i].unicode()
                ? QString(QChar(radical))
                : text.mid(i, j - i).toString().normalized(QString::NormalizationForm_KC);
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
    for (qint64 i = 0; i < n;) {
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
    // With its size: Qt would stop at a NUL byte. It drops one leading byte-order mark.
    return QString::fromUtf8(bytes.constData(), bytes.size());
}

}  // namespace sourcetext
