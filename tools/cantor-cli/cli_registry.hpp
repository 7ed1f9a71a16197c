// Command table of cantor-cli. Each cmd_*.cpp registers its commands with a static Registrar,
// so adding an entry never touches main.cpp.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/engine_error.hpp"

namespace cantor::cli {

// Runs one command: `args` are its operands and options in the order given, `input` is the
// request (the file named after them, or all of stdin). Gives the answer text to print, or the
// error text.
using CommandFn = std::function<engine::Result<std::string>(const std::vector<std::string>& args,
                                                            const std::string& input)>;

struct CliCommand {
    std::string name;
    std::string usage;  // what follows the name on the command line
    CommandFn run;
    std::string summary = {};             // one line: what it runs
    std::size_t operands = 0;             // words it takes before the request file
    std::vector<std::string> options = {};  // the options it accepts ("--value")
    std::string notes = {};               // printed once under the list of commands
};

void register_command(CliCommand command);
const std::vector<CliCommand>& registered_commands();

struct Registrar {
    explicit Registrar(CliCommand command) { register_command(std::move(command)); }
};

}  // namespace cantor::cli
