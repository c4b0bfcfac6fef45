#include <QJsonDocument>

#include "checkreport.h"
#include "commands.h"
#include "settings.h"
#include "textfile.h"

namespace cli {

int check(const Command& command) {
    const textfile::Read text = textfile::read(command.file);
    if (!text.text) {
        say(text.error);
        return 1;
    }
    const textfile::Read original = textfile::read(command.against);
    if (!original.text) {
        say(original.error);
        return 1;
    }
    const int min_run = command.min_run.value_or(settings().report.min_run);
    const checkreport::Report report =
        checkreport::against(*text.text, *original.text, command.against, min_run, command.json);
    const QByteArray out =
        command.json
            ? QJsonDocument(checkreport::to_json(report)).toJson(QJsonDocument::Compact) + '\n'
            : checkreport::to_text(report, *text.text);
    return put(out) ? 0 : 1;
}

}  // namespace cli
