// cantor-cli COMMAND [ARGS...] [REQUEST.json]   (or the request on stdin)
// Prints the command's JSON answer on stdout (exit 0), or its error text on stderr (exit 1); a
// command line it cannot take prints the usage (exit 2).
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <new>
#include <optional>
#include <set>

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

constexpr const char* kSampleRequest = "tools/cantor-cli/samples/plan_pipeline_request.json";

void print_usage(std::ostream& out) {
    auto commands = cantor::cli::registered_commands();
    std::stable_sort(commands.begin(), commands.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    commands.push_back({"help", "", {}, "prints this text (also --help)"});
    std::size_t width = 0;
    for (const auto& c : commands) width = std::max(width, c.name.size() + 1 + c.usage.size());
    out << "usage: cantor-cli COMMAND [ARGS...] [REQUEST.json]\n"
           "Runs one engine entry by its desktop command name on a JSON request, read from the file\n"
           "given or else from standard input, and prints its JSON answer.\n\ncommands:\n";
    std::set<std::string> notes;
    for (const auto& c : commands) {
        std::string line = c.name + (c.usage.empty() ? "" : " ") + c.usage;
        out << "  " << line << std::string(width + 2 - line.size(), ' ') << c.summary << "\n";
        if (!c.notes.empty()) notes.insert(c.notes);
    }
    for (const auto& n : notes) out << "\n" << n << "\n";
    out << "\nsample request: " << kSampleRequest << ", in the source tree\n"
        << "  cantor-cli plan_generate_full " << kSampleRequest << "\n"
        << "\nexit status: 0 answer, 1 engine or reading error, 2 usage\n";
}

int usage_error(const std::string& text) {
    std::cerr << "cantor-cli: " << text << "\n";
    print_usage(std::cerr);
    return 2;
}

bool is_option(const std::string& word) { return word.size() > 1 && word.front() == '-'; }

// Every byte of `file`, read in blocks (`<< std::cin.rdbuf()` copies stdin a character at a time,
// std::cin sharing stdio's buffer). A read error ends the text, as it ended the stream's copy.
std::string read_all(std::FILE* file) {
    std::string text;
    char block[1 << 16];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, n);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // A request is one short process. The allocator keeps what the engine frees for its next
    // allocations, where a long-running process's allocator settles, instead of handing each
    // shrink of the heap back and faulting the pages in again: a 5,000-note "smooth-pop-chords"
    // request takes 35,000 page faults fewer, about a tenth of its time, for a few MB more peak.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        print_usage(std::cerr);
        return 2;
    }
    if (words[0] == "help" || std::find(words.begin(), words.end(), "--help") != words.end()) {
        print_usage(std::cout);
        return 0;
    }
    const auto& commands = cantor::cli::registered_commands();
    auto it = std::find_if(commands.begin(), commands.end(), [&](const auto& c) { return c.name == words[0]; });
    if (it == commands.end()) return usage_error("unknown command `" + words[0] + "`");

    // Its operands and options go to the command; one more word names the request file.
    std::vector<std::string> args;
    std::size_t operands = 0;
    std::optional<std::string> file;
    for (auto word = words.begin() + 1; word != words.end(); ++word) {
        if (is_option(*word)) {
            if (std::find(it->options.begin(), it->options.end(), *word) == it->options.end())
                return usage_error("unknown option `" + *word + "` for " + it->name);
            args.push_back(*word);
        } else if (operands < it->operands) {
            args.push_back(*word);
            ++operands;
        } else if (!file) {
            file = *word;
        } else {
            return usage_error("unexpected argument `" + *word + "`");
        }
    }
    if (operands < it->operands) return usage_error(it->name + " needs " + it->usage.substr(0, it->usage.find(' ')));

    std::string in;
    if (file && *file != "-") {
        std::FILE* f = std::fopen(file->c_str(), "rb");
        if (!f) {
            std::cerr << "could not read " << *file << ": " << std::strerror(errno) << "\n";
            return 1;
        }
        in = read_all(f);
        std::fclose(f);
    } else {
        in = read_all(stdin);
    }
    try {
        auto answer = it->run(args, in);
        if (!answer.ok()) {
            std::cerr << answer.error() << "\n";
            return 1;
        }
        std::cout << answer.value() << "\n";
        return 0;
    } catch (const cantor::engine::EngineInvariantError& e) {
        std::cerr << e.what() << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        std::cerr << cantor::engine::kOutOfMemoryRefusal << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "internal error: " << e.what() << "\n";
        return 1;
    }
}
