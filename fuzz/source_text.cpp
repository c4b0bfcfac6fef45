// A source's text as the program makes it, from any bytes. Strict UTF-8: a text it accepts is
// the one Qt decodes, and a refusal points inside the input. NFKC with its map: the map has an
// offset for every unit of the result and one after, never going back, ending at the text's
// end; normalising again changes nothing. A page's layout from words made of the same bytes
// (any position and size, overlapping, empty, huge) gives no character that no word had.
#include <QByteArray>
#include <QRectF>
#include <QString>
#include <cstdlib>
#include <vector>

#include "pdflayout.h"
#include "sourcetext.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    qint64 bad = -1;
    const std::optional<QString> decoded = sourcetext::decode_utf8(bytes, &bad);
    if (decoded) {
        const bool bom = bytes.startsWith("\xEF\xBB\xBF");
        check(decoded->toUtf8() == bytes.mid(bom ? 3 : 0));
    } else {
        check(bad >= 0 && bad < bytes.size());
    }

    const QString text = QString::fromUtf8(bytes.constData(), bytes.size());
    std::vector<int> from;
    const QString once = sourcetext::normalized(text, &from);
    check(from.size() == size_t(once.size()) + 1);
    check(from.back() == text.size());
    for (size_t i = 1; i < from.size(); ++i)
        check(from[i - 1] <= from[i] && from[i] <= text.size());
    check(sourcetext::normalized(once) == once);
    sourcetext::no_text_layer(text);

    // Six bytes a word: x, y, width, height, a character of the text, a blank after.
    std::vector<pdflayout::Word> words;
    qsizetype chars = 0;
    for (size_t i = 0; i + 6 <= size && words.size() < 2000; i += 6) {
        const auto b = [&](size_t k) { return double(data[i + k]); };
        const QString word = text.mid(int(i / 6) % qMax(1, int(text.size())), 1 + data[i + 4] % 3);
        chars += word.size();
        words.push_back(
            {QRectF(b(0) * 3, b(1) * 4, b(2) / 2, b(3) / 8), word, (data[i + 5] & 1) != 0});
    }
    QString page = pdflayout::page_text(words);
    page.remove(QLatin1Char(' ')).remove(QLatin1Char('\n'));
    check(page.size() <= chars);
    return 0;
}
