#pragma once

#include <QIcon>
#include <QString>

// The program's icon files ("exit.png", "icontool.png", "logo.ico"): taken from the working
// folder, as they always were, else from the installed data folder beside the executable.
namespace icons {

// <folder of the executable>/<relative path to the installed data folder>, so that any
// install prefix works.
QString installed_dir();

// The file to load: the name itself when the working folder holds it, else the file in
// data_dir when that exists, else the name (which loads as an empty icon).
QString path(const QString& name, const QString& data_dir = installed_dir());

// The icon from path(). Names the file it will read under the logging category "sorvane.icons"
// (debug, off unless QT_LOGGING_RULES turns it on), so that an installed copy can be checked.
QIcon load(const QString& name);

}  // namespace icons
