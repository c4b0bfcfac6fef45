/*
 * Builds small .docx packages and reads zip archives back for comparison. chapter_body() gives the
 * paragraphs, document_xml() wraps such a body into a full main part, and other_parts() supplies
 * the parts around it, whose relationship, style and footnote ids the body refers to. write_zip()
 * packs a list of parts into a file. raw_entries() and entry() open an archive again, the first
 * for the stored form of each entry and the second for the unpacked content of one.
 */
#include "docxfixture.h"

#include <zip.h>

#include <QBuffer>
#include <QFile>
#include <QImage>

namespace docxfixture {

// Writes the parts in the order given and replaces a file already at the path. Returns false if
// the archive cannot be opened, a part cannot be added or the final write fails.
bool write_zip(const QString& path, const QVector<Part>& parts) {
    int error = 0;
    // ZIP_TRUNCATE drops the entries of an existing archive, so that none of them mix with the new
    // parts.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) return false;
    // The sources read the parts at zip_close: they must live until then.
    const QVector<Part> kept = parts;
    for (const Part& p : kept) {
        // The last argument, 0, leaves the buffer with the caller: libzip neither copies nor frees
        // it.
        zip_source_t* src =
            zip_source_buffer(z, p.data.constData(), zip_uint64_t(p.data.size()), 0);
        // No overwrite flag is given, so a name that occurs twice among the parts makes the second
        // add fail, and with it the whole write.
        const zip_int64_t index =
            src ? zip_file_add(z, p.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // The archive takes over a source only when the add succeeds; after a failure it still
            // belongs to this function.
            if (src) zip_source_free(src);
            // Closes the archive without writing, so the parts added so far never reach the disk.
            zip_discard(z);
            return false;
        }
        // Each part chooses its own method, so one archive can hold both stored and deflated
        // entries.
        zip_set_file_compression(z, zip_uint64_t(index), p.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 0);
        // Unix keeps the file mode in the upper 16 bits of the attributes. Octal 100644, a regular
        // file with rw-r--r--, is 0x81A4, which gives 0x81A40000.
        zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                         (0100644u) << 16);
        // One fixed time for each entry, so that the result does not depend on when it is written.
        zip_file_set_mtime(z, zip_uint64_t(index), 1700000000, 0);
    }
    // The compression and the writing happen here, so an error in the data or on the disk shows
    // only now. A failed close leaves the archive open, and it still has to be discarded.
    if (zip_close(z) != 0) {
        zip_discard(z);
        return false;
    }
    return true;
}

// Wraps body, a run of block elements such as chapter_body() returns, into a complete
// word/document.xml. The body goes in as it is, without escaping, so it must be well-formed XML
// already.
QByteArray document_xml(const QString& body) {
    // The prefixes a body may use are the ones declared here; another would make the part
    // malformed. w14 must stay declared because mc:Ignorable names it. The section properties have
    // to be the last child of w:body, so they follow the inserted text; their page size is in
    // twentieths of a point, and 11906 by 16838 is A4.
    return QByteArray(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
               "<w:document "
               "xmlns:wpc=\"http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas\" "
               "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
               "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
               "xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
               "xmlns:v=\"urn:schemas-microsoft-com:vml\" "
               "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/"
               "wordprocessingDrawing\" "
               "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
               "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" "
               "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
               "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
               "mc:Ignorable=\"w14\"><w:body>") +
           body.toUtf8() +
           QByteArray(
               "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:body></w:document>");
}

// Returns the parts of the package except word/document.xml. The caller has to add that one, since
// both the content types and the root relationships point to it.
QVector<Part> other_parts() {
    QVector<Part> parts;
    // The types for rels, xml and png go by file extension, and the overrides give four XML parts
    // their specific type. A new part with another extension needs an entry here, or the package
    // is invalid.
    parts << Part{"[Content_Types].xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                  "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                  "<Default Extension=\"rels\" "
                  "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                  "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                  "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                  "<Override PartName=\"/word/document.xml\" "
                  "ContentType=\"application/"
                  "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                  "<Override PartName=\"/word/styles.xml\" "
                  "ContentType=\"application/"
                  "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
                  "<Override PartName=\"/word/footnotes.xml\" "
                  "ContentType=\"application/"
                  "vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml\"/>"
                  "<Override PartName=\"/docProps/app.xml\" "
                  "ContentType=\"application/"
                  "vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
                  "</Types>"};
    // The entry point of the package: a reader finds the main document through rId1 rather than by
    // a fixed name.
    parts << Part{"_rels/.rels",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                  "<Relationships "
                  "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                  "<Relationship Id=\"rId1\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                  "officeDocument\" Target=\"word/document.xml\"/>"
                  "<Relationship Id=\"rId2\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                  "extended-properties\" Target=\"docProps/app.xml\"/>"
                  "</Relationships>"};
    // The targets are relative to word/. chapter_body() uses two of these ids, rId5 for the
    // picture and rId6 for the hyperlink, so a change here has to be made there too. The hyperlink
    // is marked External because its target is not a part of the package.
    parts << Part{"word/_rels/document.xml.rels",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                  "<Relationships "
                  "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                  "<Relationship Id=\"rId1\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                  "styles\" Target=\"styles.xml\"/>"
                  "<Relationship Id=\"rId2\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                  "footnotes\" Target=\"footnotes.xml\"/>"
                  "<Relationship Id=\"rId5\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                  "image\" Target=\"media/image1.png\"/>"
                  "<Relationship Id=\"rId6\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                  "hyperlink\" Target=\"http://127.0.0.1/traffic\" TargetMode=\"External\"/>"
                  "</Relationships>"};
    // The style ids say little, as in a localised Word, so a heading has to be told by name,
    // outline level or parent. Style 1 is "heading 1" with outline level 0; style 10 has a name of
    // its own and is a heading only through basedOn 1. a5 is body text and a7 footnote text. a3 is
    // the caption style, which the caption in chapter_body() does not use.
    parts << Part{"word/styles.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                  "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/"
                  "main\">"
                  "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"a\">"
                  "<w:name w:val=\"Normal\"/></w:style>"
                  "<w:style w:type=\"paragraph\" w:styleId=\"1\"><w:name w:val=\"heading 1\"/>"
                  "<w:basedOn w:val=\"a\"/><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr></w:style>"
                  "<w:style w:type=\"paragraph\" w:styleId=\"10\"><w:name w:val=\"我的标题\"/>"
                  "<w:basedOn w:val=\"1\"/></w:style>"
                  "<w:style w:type=\"paragraph\" w:styleId=\"a3\"><w:name w:val=\"caption\"/>"
                  "<w:basedOn w:val=\"a\"/></w:style>"
                  "<w:style w:type=\"paragraph\" w:styleId=\"a5\"><w:name w:val=\"论文正文\"/>"
                  "<w:basedOn w:val=\"a\"/></w:style>"
                  "<w:style w:type=\"paragraph\" w:styleId=\"a7\"><w:name w:val=\"footnote text\"/>"
                  "<w:basedOn w:val=\"a\"/></w:style>"
                  "</w:styles>"};
    // The entries with ids -1 and 0 are the separator lines, told by their w:type, and not notes
    // of the text. The one real note has id 1, which paragraph 4 of chapter_body() refers to.
    parts << Part{"word/footnotes.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                  "<w:footnotes xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/"
                  "2006/main\">"
                  "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r>"
                  "</w:p></w:footnote>"
                  "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r>"
                  "<w:continuationSeparator/></w:r></w:p></w:footnote>"
                  "<w:footnote w:id=\"1\"><w:p><w:pPr><w:pStyle w:val=\"a7\"/></w:pPr><w:r>"
                  "<w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:footnoteRef/></w:r>"
                  "<w:r><w:t xml:space=\"preserve\"> 国家统计局，2020年。</w:t></w:r></w:p>"
                  "</w:footnote></w:footnotes>"};
    // 40 by 30 pixels, matching the extent given in chapter_body(): at 96 dpi a pixel is 9525 EMU,
    // so 40 × 9525 = 381000 and 30 × 9525 = 285750.
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    // The image is encoded straight into png, without a temporary file.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The only part here that asks to be stored uncompressed, so a package made from this list has
    // an entry of each method.
    parts << Part{"word/media/image1.png", png, true};
    parts << Part{"docProps/app.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                  "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                  "extended-properties\"><Application>Microsoft Office Word</Application>"
                  "<AppVersion>16.0000</AppVersion></Properties>"};
    return parts;
}

// Returns 14 paragraphs, each with a different structure that a reader or writer of .docx text has
// to cope with. The numbers in the comments inside count w:p elements in document order from 0,
// table cells included, so a paragraph added in the middle shifts the later ones.
QString chapter_body() {
    // Kept apart because it goes into the middle of paragraph 6. The size stands twice, in
    // wp:extent and in a:ext, and both must change together.
    const QString picture = QStringLiteral(
        "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
        "<wp:extent cx=\"381000\" cy=\"285750\"/><wp:docPr id=\"1\" name=\"图片 1\"/>"
        "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/"
        "picture\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"1\" name=\"image1.png\"/><pic:cNvPicPr/>"
        "</pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rId5\"/><a:stretch><a:fillRect/>"
        "</a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
        "<a:ext cx=\"381000\" cy=\"285750\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
        "</a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline>"
        "</w:drawing></w:r>");
    // Three cases are worth tracing. Paragraph 1 has seven text runs for three sentences: the
    // first sentence covers four runs, the second two and the third one, so run borders say
    // nothing about sentences. In paragraph 3 the inner field ends before the outer one separates,
    // so the field depth goes 1, 2, 1, 0, and a reader that stops at the first end would take the
    // rest of the field wrongly. In paragraph 13 a single run holds two w:t elements.
    return QStringLiteral(
               // 0: a heading whose style id is localised.
               "<w:p><w:pPr><w:pStyle w:val=\"1\"/></w:pPr><w:r><w:t>第一章 绪论</w:t></w:r>"
               "</w:p>"
               // 1: one paragraph cut into many runs, with spell-check marks and a bookmark
               // that closes in the next paragraph.
               "<w:p w:rsidR=\"00A1\"><w:pPr><w:pStyle w:val=\"a5\"/></w:pPr>"
               "<w:r w:rsidR=\"00A1\"><w:t>本研究</w:t></w:r>"
               "<w:r><w:rPr><w:b/></w:rPr><w:t>讨论了</w:t></w:r>"
               "<w:proofErr w:type=\"spellStart\"/>"
               "<w:r><w:t>城市交通</w:t></w:r><w:proofErr w:type=\"spellEnd\"/>"
               "<w:r><w:t xml:space=\"preserve\">的拥堵问题。</w:t></w:r>"
               "<w:r><w:rPr><w:i/></w:rPr><w:t>我们采用了</w:t></w:r>"
               "<w:r><w:t>多种方法进行分析。</w:t></w:r>"
               "<w:bookmarkStart w:id=\"0\" w:name=\"_Ref1\"/>"
               "<w:r><w:t>结论留到最后。</w:t></w:r></w:p>"
               // 2: a Zotero citation in a complex field; the bookmark closes here.
               "<w:p><w:r><w:t>前人的研究表明交通流量与时间有关</w:t></w:r>"
               "<w:bookmarkEnd w:id=\"0\"/>"
               "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
               "<w:r><w:instrText xml:space=\"preserve\"> ADDIN ZOTERO_ITEM CSL_CITATION "
               "{\"citationID\":\"a1\",\"citationItems\":[{\"id\":7}]} </w:instrText></w:r>"
               "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
               "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:t>[1]</w:t></w:r>"
               "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
               "<w:r><w:t>。这一点已被反复证实。</w:t></w:r></w:p>"
               // 3: an EndNote citation with a nested field.
               "<w:p><w:r><w:t>模型的建立参考了经典的排队理论</w:t></w:r>"
               "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
               "<w:r><w:instrText xml:space=\"preserve\"> ADDIN EN.CITE </w:instrText></w:r>"
               "<w:r><w:fldChar w:fldCharType=\"begin\"><w:fldData xml:space=\"preserve\">"
               "PEVuZE5vdGU+</w:fldData></w:fldChar></w:r>"
               "<w:r><w:instrText xml:space=\"preserve\"> ADDIN EN.CITE.DATA </w:instrText></w:r>"
               "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
               "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
               "<w:r><w:t>[2]</w:t></w:r>"
               "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
               "<w:r><w:t>。该理论已被广泛使用。</w:t></w:r></w:p>"
               // 4: a footnote reference.
               "<w:p><w:r><w:t>数据来源于统计年鉴</w:t></w:r>"
               "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>"
               "<w:footnoteReference w:id=\"1\"/></w:r>"
               "<w:r><w:t>，并经过了仔细的清洗。</w:t></w:r></w:p>"
               // 5: an equation.
               "<w:p><w:r><w:t>速度的计算公式为</w:t></w:r>"
               "<m:oMath><m:r><m:t>v=s/t</m:t></m:r></m:oMath>"
               "<w:r><w:t>，其中的变量均为平均值。</w:t></w:r></w:p>"
               // 6: a picture.
               "<w:p><w:r><w:t>交通流量的变化如下图所示。</w:t></w:r>") +
           picture +
           QStringLiteral(
               "</w:p>"
               // 7: a caption known by its SEQ field.
               "<w:p><w:r><w:t xml:space=\"preserve\">图 </w:t></w:r>"
               "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r>"
               "<w:r><w:instrText xml:space=\"preserve\"> SEQ 图 \\* ARABIC </w:instrText></w:r>"
               "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r>"
               "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
               "<w:r><w:t xml:space=\"preserve\"> 交通流量示意图</w:t></w:r></w:p>"
               // 8: a hyperlink.
               "<w:p><w:r><w:t>更多的资料可以参见</w:t></w:r>"
               "<w:hyperlink r:id=\"rId6\" w:history=\"1\"><w:r><w:t>交通网站</w:t></w:r>"
               "</w:hyperlink><w:r><w:t>。这些资料都很有用。</w:t></w:r></w:p>"
               // 9, 10: a table of one row.
               "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>"
               "<w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr>"
               "<w:tc><w:p><w:r><w:t>城市</w:t></w:r></w:p></w:tc>"
               "<w:tc><w:p><w:r><w:t>流量</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
               // 11: a paragraph with a tracked change already.
               "<w:p><w:r><w:t>原有的方法</w:t></w:r>"
               "<w:ins w:id=\"5\" w:author=\"张三\" w:date=\"2026-01-01T00:00:00Z\"><w:r>"
               "<w:t>已经</w:t></w:r></w:ins><w:r><w:t>被修订过了。</w:t></w:r></w:p>"
               // 12: a heading by a style based on the localised one.
               "<w:p><w:pPr><w:pStyle w:val=\"10\"/></w:pPr><w:r><w:t>1.1 研究背景</w:t></w:r>"
               "</w:p>"
               // 13: body text with a marker in a run and a tab.
               "<w:p><w:r><w:t>第一句没有变化。</w:t><w:lastRenderedPageBreak/>"
               "<w:t>第二句的方法将被改写。</w:t></w:r><w:r><w:tab/><w:t>第三句"
               "也保持原样。</w:t></w:r></w:p>");
}

// Lists the entries in archive order with their metadata and their bytes as stored, so that two
// archives can be compared without unpacking. An archive that cannot be opened gives an empty
// list, just as one without entries does.
QVector<Raw> raw_entries(const QString& path) {
    QVector<Raw> out;
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!z) return out;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        Raw raw;
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        // st.name belongs to the archive, so it is copied before the archive is closed.
        raw.name = QString::fromUtf8(st.name);
        raw.method = st.comp_method;
        // The checksum and the size are those of the unpacked content, while data below holds the
        // packed bytes; for a deflated entry the two lengths usually differ.
        raw.crc = st.crc;
        raw.size = st.size;
        raw.mtime = st.mtime;
        zip_file_get_external_attributes(z, zip_uint64_t(i), 0, &raw.opsys, &raw.attributes);
        // ZIP_FL_COMPRESSED gives the bytes as they lie in the archive. Without it they would be
        // inflated, and a recompressed entry could not be told from an untouched one.
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), ZIP_FL_COMPRESSED);
        if (f) {
            char buffer[65536];
            zip_int64_t got;
            while ((got = zip_fread(f, buffer, sizeof buffer)) > 0)
                raw.data.append(buffer, int(got));
            zip_fclose(f);
        }
        // An entry that cannot be opened is still listed, with its data empty, so the positions
        // match the archive's.
        out << raw;
    }
    // Nothing was changed, so the archive is dropped rather than closed with a write.
    zip_discard(z);
    return out;
}

// Returns the unpacked content of one entry, whose name must match exactly, folder included, as in
// "word/document.xml". An archive that cannot be opened, a missing entry and an empty one all give
// an empty array.
QByteArray entry(const QString& path, const QString& name) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!z) return {};
    QByteArray out;
    // With flags 0 the data is inflated while it is read, unlike in raw_entries().
    zip_file_t* f = zip_fopen(z, name.toUtf8().constData(), 0);
    if (f) {
        char buffer[65536];
        zip_int64_t got;
        while ((got = zip_fread(f, buffer, sizeof buffer)) > 0) out.append(buffer, int(got));
        zip_fclose(f);
    }
    zip_discard(z);
    return out;
}

}  // namespace docxfixture
