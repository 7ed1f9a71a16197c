// cantor-cli COMMAND [ARGS...] < request.json
// Prints the command's JSON answer on stdout (exit 0), or its error text on stderr (exit 1).
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <sstream>

#include "cli_registry.hpp"

namespace cantor::cli {

namespace {
std::vector<CliCommand>& table() {
    static std::vector<CliCommand> commands;
    return commands;
}
}  // namespace

void register_command(CliCommand command) { table().push_back(std::move(command)); }
const std::vector<CliCommand>& registered_commands() { return table(); }

}  // namespace cantor::cli

namespace {

int usage() {
    auto commands = cantor::cli::registered_commands();
    std::stable_sort(commands.begin(), commands.end(),
                     [](const auto& a, const auto& b) { return a.name < b.name; });
    std::cerr << "usage: cantor-cli COMMAND [ARGS...] < args.json\ncommands:\n";
    for (const auto& c : commands) std::cerr << "  " << c.name << (c.usage.empty() ? "" : " ") << c.usage << "\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string name = argv[1];
    const auto& commands = cantor::cli::registered_commands();
    auto it = std::find_if(commands.begin(), commands.end(), [&](const auto& c) { return c.name == name; });
    if (it == commands.end()) {
        std::cerr << "unknown command `" << name << "`\n";
        return usage();
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    std::ostringstream in;
    in << std::cin.rdbuf();
    try {
        auto answer = it->run(args, in.str());
        if (!answer.ok()) {
            std::cerr << answer.error() << "\n";
            return 1;
        }
        std::cout << answer.value() << "\n";
        return 0;
    } catch (const cantor::engine::EngineInvariantError& e) {
        std::cerr << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "internal error: " << e.what() << "\n";
        return 1;
    }
}
