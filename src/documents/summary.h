#pragma once

#include <QString>

#include "docx.h"

// The status line of an open document, and the note on each line it leaves alone (pure).
namespace summary {

// "文档：NAME.docx · 216 段改写 · 163 段保留（标题 40、图表题 12、表格 98、参考文献 13）":
// the body paragraphs that are sent, and those left as they are by kind, the kinds that
// hold none left out.
QString line(const QString& name, const docx::Document& doc);

// The body paragraphs that go to the service, and those left as they are.
int rewritten(const docx::Document& doc);
int kept(const docx::Document& doc);

// Why a paragraph of the kind is left as it is, for a tip on its line: "标题：原样保留，不发送";
// empty for a body paragraph.
QString why_kept(docx::Kind kind);

}  // namespace summary
