// Looks at the audio ports of the JACK server named first on the command line as many times as the
// second says, through the process's JACK layer (the first look opens a client that the others
// use), and ends with status 0 when every look found ports, 1 otherwise. The device tests run it
// beside looks of their own on another server: two processes of the program that open their
// clients together.
#include <jack/jack.h>

#include <cstdio>
#include <cstdlib>

#include "jack/jack_client.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SERVER LOOKS\n", argv[0]);
        return 2;
    }
    setenv("JACK_DEFAULT_SERVER", argv[1], 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    const int looks = std::atoi(argv[2]);
    int missed = 0;
    for (int i = 0; i < looks; ++i) {
        if (lumivox::jack::JackClient::server_ports(JACK_DEFAULT_AUDIO_TYPE, 0).empty()) ++missed;
    }
    std::printf("%d of %d looks found no ports\n", missed, looks);
    return missed == 0 ? 0 : 1;
}
