#pragma once

// The window's face of the program: the application, Qt's own translations and the one window.
namespace window {

// Runs the window until it ends; returns the event loop's exit code.
int run(int argc, char* argv[]);

}  // namespace window
