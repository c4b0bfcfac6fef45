#include "cli.h"
#include "diag.h"
#include "windowmain.h"

// Picks the face: a command word asks for the command line, which needs no display; anything
// else (nothing, Qt's own -platform ...) is the window.
int main(int argc, char* argv[]) {
    diag::ignore_broken_pipe();
    return cli::wanted(argc, argv) ? cli::run(argc, argv) : window::run(argc, argv);
}
