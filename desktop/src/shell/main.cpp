/*
 * Hands the command line to run_app, whose result becomes the exit status.
 */
#include "shell/desktop_app.hpp"

int main(int argc, char** argv) { return lumivox::desktop::run_app(argc, argv); }
