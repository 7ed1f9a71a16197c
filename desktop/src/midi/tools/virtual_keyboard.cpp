// A MIDI keyboard for browser tests: opens a JACK MIDI output port named after its argument and
// plays the lines it reads on standard input ("on NOTE VELOCITY", "off NOTE", "wait MS").
// Prints "ready" once the port exists.
#include <rtmidi/RtMidi.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    const std::string name = argc > 1 ? argv[1] : "Lumivox Test Keys";
    try {
        RtMidiOut out(RtMidi::UNIX_JACK, name);
        out.openVirtualPort("out");
        std::cout << "ready" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream in(line);
            std::string word;
            int a = 0, b = 0;
            in >> word >> a >> b;
            std::vector<unsigned char> bytes;
            if (word == "on") bytes = {0x90, static_cast<unsigned char>(a & 0x7f), static_cast<unsigned char>(b & 0x7f)};
            else if (word == "off") bytes = {0x80, static_cast<unsigned char>(a & 0x7f), 0};
            else if (word == "wait") std::this_thread::sleep_for(std::chrono::milliseconds(a));
            if (!bytes.empty()) out.sendMessage(&bytes);
            std::cout << "done " << line << std::endl;
        }
    } catch (const RtMidiError& e) {
        std::cerr << e.getMessage() << std::endl;
        return 1;
    }
    return 0;
}
