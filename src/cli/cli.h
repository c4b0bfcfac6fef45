#pragma once

// The command line: `sorvane rewrite|check|--help|--version ...`, without a display.
namespace cli {

// Whether argv asks for the command line rather than the window.
bool wanted(int argc, char* argv[]);

// Runs the command; returns the process's exit code.
int run(int argc, char* argv[]);

}  // namespace cli
