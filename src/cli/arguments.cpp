/*
 * Turns the words after the program's name into a Command, or into one error line, and prints the
 * usage, both from a single table of options. parse picks the verb from the first word, then walks
 * the rest: plain words are collected as files, while an option is looked up by name and verb and
 * its row writes the value into the command. Rules that involve more than one option, or the
 * number of files, are checked after that walk, so options and the file may come in any order. No
 * state is kept between calls.
 */
#include "arguments.h"

#include <QFileInfo>

#include <iterator>

#include "pivots.h"
#include "settings.h"

namespace cli {
namespace {

// One bit per verb, so a row can serve both: --source carries kRewrite | kCheck, which is 3, and a
// lookup for either verb finds a common bit.
enum : unsigned { kRewrite = 1, kCheck = 2 };

// One option: where it applies, what it takes, what it does. A new option is one row.
struct Option {
    const char* name;   // "--pivots", or "-o"
    const char* value;  // its value's name in the usage; nullptr for a switch
    unsigned verbs;
    const char* help;
    // Sets it in the command; returns an error line, or an empty text.
    QString (*apply)(Command& command, const QString& value);
};

// The order here is the order in the usage, and within one verb a name must be unique, since find
// returns the first match. The lambdas capture nothing, which lets them be stored as plain
// function pointers; whatever they set must go through the command.
const Option kOptions[] = {
    {"-o", "OUT", kRewrite, "写入文件 OUT（先写临时文件再改名）；不给则写到标准输出",
     [](Command& c, const QString& v) {
         c.output = v;
         return QString();
     }},
    {"--advanced", nullptr, kRewrite, "用高级接口（[tmt]）",
     [](Command& c, const QString&) {
         c.advanced = true;
         return QString();
     }},
    {"--pivots", "LIST", kRewrite, "经过的语言，如 en,ja；不给则按设置文件的 [rewrite] pivots",
     [](Command& c, const QString& v) {
         // Only the first problem is reported, because an error is a single line. A value that
         // yields no codes is refused as well, so pivots, once set, is never an empty list.
         QStringList problems;
         const QStringList codes = pivots::parse(v, problems);
         if (!problems.isEmpty()) return problems.first();
         if (codes.isEmpty()) return QStringLiteral("--pivots 没有给出语言");
         c.pivots = codes;
         return QString();
     }},
    {"--second-pass", nullptr, kRewrite, "高级去重（不给则按设置文件的 [rewrite] second_pass）",
     [](Command& c, const QString&) {
         c.second_pass = true;
         return QString();
     }},
    {"--no-second-pass", nullptr, kRewrite, "不做高级去重",
     [](Command& c, const QString&) {
         // False differs from unset, which leaves the choice to the settings. If both switches are
         // given, the later one wins.
         c.second_pass = false;
         return QString();
     }},
    {"--keep", "TERMS", kRewrite, "原样保留的词，以逗号分隔，加在设置文件的之后",
     [](Command& c, const QString& v) {
         // Appends, so a repeated --keep adds up, whereas a repeated --pivots or -o replaces the
         // earlier value.
         c.keep += settings_check::comma_items(v);
         return QString();
     }},
    {"--quiet", nullptr, kRewrite, "不显示进度和结果的相同字数",
     [](Command& c, const QString&) {
         c.quiet = true;
         return QString();
     }},
    {"--json", nullptr, kCheck, "输出一个 JSON 对象",
     [](Command& c, const QString&) {
         c.json = true;
         return QString();
     }},
    {"--min-run", "N", kCheck, "连续多少字算相同；不给则按设置文件的 [report] min_run（13）",
     [](Command& c, const QString& v) {
         bool ok = false;
         const int n = v.toInt(&ok);
         // toInt would accept "+5", hence the separate test for the sign; zero, negative numbers
         // and values too large for an int are refused too.
         if (!ok || n < 1 || v.startsWith(QLatin1Char('+'))) {
             return QStringLiteral("--min-run 须是正整数：%1").arg(v);
         }
         c.min_run = n;
         return QString();
     }},
    {"--source", "PATH", kRewrite | kCheck,
     "来源文件（PDF、.docx、.txt、.md）或文件夹，可多次给出：check 给出与来源相同的字数，"
     "rewrite 只改写与来源相同的段落（[rewrite] only_flagged）",
     [](Command& c, const QString& v) {
         c.sources << v;
         return QString();
     }},
    {"--against", "ORIGINAL", kCheck, "与原文 ORIGINAL 比较，与窗口状态栏的数字相同",
     [](Command& c, const QString& v) {
         c.against = v;
         return QString();
     }},
};

const Option* find(const QString& name, unsigned verb) {
    for (const Option& o : kOptions) {
        if ((o.verbs & verb) && name == QLatin1String(o.name)) return &o;
    }
    return nullptr;
}

// Leaves command unset, which is how a caller tells failure from success.
Parsed error(const QString& line) {
    Parsed p;
    p.error = line;
    return p;
}

// Builds one verb's part of the usage; an option shared by both verbs is listed under each.
QString options_of(unsigned verb) {
    QString out;
    for (const Option& o : kOptions) {
        if (!(o.verbs & verb)) continue;
        QString left = QLatin1String(o.name);
        if (o.value) left += QLatin1Char(' ') + QLatin1String(o.value);
        // The negative width pads on the right to 20 characters, which lines up the help column; a
        // longer left part is not cut. The help is decoded as UTF-8 because it holds Chinese text,
        // while the names are plain ASCII.
        out += QStringLiteral("  %1  %2\n").arg(left, -20).arg(QString::fromUtf8(o.help));
    }
    return out;
}

}  // namespace

bool wanted(const QStringList& args) {
    if (args.isEmpty()) return false;
    const QString& first = args.first();
    return first == QLatin1String("rewrite") || first == QLatin1String("check") ||
           first == QLatin1String("--help") || first == QLatin1String("-h") ||
           first == QLatin1String("--version");
}

Parsed parse(const QStringList& args) {
    Command command;
    // value(0) gives an empty string for an empty list, so a call without words ends in the
    // unknown command error instead of reading past the end.
    const QString first = args.value(0);
    if (first == QLatin1String("--version") || first == QLatin1String("--help") ||
        first == QLatin1String("-h")) {
        if (args.size() > 1) return error(QStringLiteral("%1 后面不需要参数").arg(first));
        command.verb = first == QLatin1String("--version") ? Verb::Version : Verb::Help;
        return {command, QString()};
    }
    unsigned verb = 0;
    if (first == QLatin1String("rewrite")) {
        command.verb = Verb::Rewrite;
        verb = kRewrite;
    } else if (first == QLatin1String("check")) {
        command.verb = Verb::Check;
        verb = kCheck;
    } else {
        return error(QStringLiteral("不认识的命令：%1").arg(first));
    }
    QStringList files;
    bool options_end = false;
    for (int i = 1; i < args.size(); ++i) {
        QString arg = args[i];
        // A lone "-" counts as a file, meaning standard input, and after "--" even a name such as
        // "-draft.txt" does.
        if (options_end || arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-'))) {
            files << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            options_end = true;
            continue;
        }
        // Help wins over whatever follows, but an error in an earlier option has already been
        // returned by then.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            command.verb = Verb::Help;
            return {command, QString()};
        }
        std::optional<QString> value;  // "--name=value"
        const int equals = arg.indexOf(QLatin1Char('='));
        // Splits at the first equals sign only, so "--keep=a=b" gives the value "a=b". The short
        // form is not split: "-o=x" is looked up whole and refused.
        if (arg.startsWith(QLatin1String("--")) && equals > 0) {
            value = arg.mid(equals + 1);
            arg.truncate(equals);
        }
        const Option* option = find(arg, verb);
        if (!option) return error(QStringLiteral("%1 没有选项 %2").arg(first, arg));
        // The next word is taken whatever it looks like: "--min-run -5" passes "-5" to the row,
        // which rejects it. An empty value after an equals sign still counts as given, so
        // "--quiet=" is refused as a switch with a value.
        if (option->value && !value) {
            if (i + 1 >= args.size()) return error(QStringLiteral("%1 需要一个值").arg(arg));
            value = args[++i];
        } else if (!option->value && value) {
            return error(QStringLiteral("%1 不带值").arg(arg));
        }
        const QString problem = option->apply(command, value.value_or(QString()));
        if (!problem.isEmpty()) return error(problem);
    }
    if (files.size() != 1) {
        return error(files.isEmpty() ? QStringLiteral("%1 需要一个文件（- 为标准输入）").arg(first)
                                     : QStringLiteral("%1 只接受一个文件").arg(first));
    }
    command.file = files.first();
    // A .docx comes back as a new .docx, never on standard output.
    if (command.verb == Verb::Rewrite && command.output.isEmpty() &&
        QFileInfo(command.file).suffix().compare(QLatin1String("docx"), Qt::CaseInsensitive) == 0) {
        // The suggested name drops the folder and the last suffix only: "a/b.v2.docx" gives
        // "b.v2.改写.docx".
        return error(
            QStringLiteral("改写 .docx 需要用 -o 指定新文件，例如 -o %1")
                .arg(QFileInfo(command.file).completeBaseName() + QStringLiteral(".改写.docx")));
    }
    // Either comparison is enough, and both may be given together.
    if (command.verb == Verb::Check && command.against.isEmpty() && command.sources.isEmpty()) {
        return error(QStringLiteral("check 需要 --against ORIGINAL 或 --source PATH"));
    }
    if (command.verb == Verb::Check && command.file == QLatin1String("-") &&
        command.against == QLatin1String("-")) {
        return error(QStringLiteral("标准输入只能读一次：FILE 和 ORIGINAL 不能都是 -"));
    }
    return {command, QString()};
}

QString usage() {
    return QStringLiteral(
               "用法：\n"
               "  sorvane                          打开窗口\n"
               "  sorvane rewrite [选项] FILE|-    改写文本文件（- "
               "为标准输入），结果写到标准输出或 -o 的文件\n"
               "  sorvane check [选项] FILE|-      FILE 与原文或来源连续相同的字数\n"
               "  sorvane --help | --version\n"
               "\nrewrite 的选项：\n") +
           options_of(kRewrite) + QStringLiteral("\ncheck 的选项：\n") + options_of(kCheck) +
           QStringLiteral(
               "\n文件为 UTF-8 文本（可带 BOM）；rewrite 也接受 .docx，须给 -o 新文件，"
               "改动以修订标记写入。\n"
               "设置文件同窗口：$SORVANE_CONFIG，否则 ./sorvane.ini，\n"
               "否则 ~/.config/Sorvane/sorvane.ini。\n"
               "退出码：0 完成，1 失败（标准错误上一行说明原因），2 用法错误，130 已取消。\n");
}

}  // namespace cli
