#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The command line's words and options, read in one place from one table (arguments.cpp).
namespace cli {

enum class Verb { Rewrite, Check, Help, Version };

struct Command {
    Verb verb = Verb::Help;
    QString file;  // FILE, or "-" for standard input
    // rewrite
    QString output;  // -o; empty: standard output
    bool advanced = false;
    std::optional<QStringList> pivots;  // else the settings'
    std::optional<bool> second_pass;    // else the settings'
    QStringList keep;                   // added to the settings' terms
    bool quiet = false;
    // check
    bool json = false;
    std::optional<int> min_run;  // else the settings'
    QString against;             // ORIGINAL
    // both: the files and folders of the sources (--source, repeatable)
    QStringList sources;
};

struct Parsed {
    std::optional<Command> command;
    QString error;  // without a command: one line, to be followed by the usage
};

// Whether these arguments (argv without the program's name) ask for the command line: the
// first is a command word, --help, -h or --version. Anything else is the window's.
bool wanted(const QStringList& args);

Parsed parse(const QStringList& args);

// The usage, as --help prints it.
QString usage();

}  // namespace cli
