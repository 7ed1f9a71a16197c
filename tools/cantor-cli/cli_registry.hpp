// Command table of cantor-cli. Each cmd_*.cpp registers its commands with a static Registrar,
// so adding an entry never touches main.cpp.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/theory/engine_error.hpp"

namespace cantor::cli {

// Runs one command: `args` are the words after the command name, `input` is all of stdin.
// Gives the answer text to print, or the error text.
using CommandFn = std::function<engine::Result<std::string>(const std::vector<std::string>& args,
                                                            const std::string& input)>;

struct CliCommand {
    std::string name;
    std::string usage;
    CommandFn run;
};

void register_command(CliCommand command);
const std::vector<CliCommand>& registered_commands();

struct Registrar {
    explicit Registrar(CliCommand command) { register_command(std::move(command)); }
};

}  // namespace cantor::cli
