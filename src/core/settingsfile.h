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

// The file's bytes with key ("section/name") set to value: the last line of the key in its
// section is replaced where it stands, or a line is added after the section's last key, or the
// section is added at the end.
QByteArray with_value(const QByteArray& ini, const QString& key, const QString& value);

// Sets each key ("section/name") of `changes` to its text in the file at `path`, in place, and
// replaces the file atomically; every other byte of it stays. A new file is made readable by its
// owner only, in a folder of the owner's; an old one keeps its mode, unless a secret is written
// into it while others may read it: then it becomes its owner's alone, and notice says so in a
// line for the status bar (else it is cleared). On failure the old file stays whole and error
// says why, in one line.
bool save_keys(const QString& path, const QList<QPair<QString, QString>>& changes, QString* error,
               QString* notice = nullptr);

// Saves the values of `now` that differ from what the file gives, as above.
bool save(const QString& path, const Settings& now, QString* error, QString* notice = nullptr);

}  // namespace settingsfile
