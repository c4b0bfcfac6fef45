#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include "settings.h"

// Writes settings back into their INI file the way a careful hand would: a value that changed is
// replaced where it stands, a missing key joins its section, a missing section goes at the end;
// comments, order and every other key stay as they were.
namespace settingsfile {

// Each value the dialog edits, as "section/name" and the text the file holds for it.
QList<QPair<QString, QString>> texts(const Settings& settings);

// A value as the INI reader takes it back exactly: quoted when it has to be, with `\` and `"`
// escaped and a leading `@` doubled.
QString escaped(const QString& value);

// The file's text with key ("section/name") set to value.
QString with_value(const QString& text, const QString& key, const QString& value);

// Saves the values of `now` that differ from what the file gives into the file at `path`,
// replaced atomically. A new file is made readable by its owner only, in a folder of the
// owner's. On failure the old file stays whole and error says why, in one line.
bool save(const QString& path, const Settings& now, QString* error);

}  // namespace settingsfile
