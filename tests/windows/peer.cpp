/*
 * Turns each call into one request line on standard output and waits for one answer line on
 * standard input, so the test and its device end move in step. The calls all pass through ask(),
 * and bytes travel as hexadecimal, since a raw newline or zero byte would break the line. Standard
 * output belongs to this exchange, so messages go to standard error.
 */
#include "peer.h"

#include "test_files.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace peer {

namespace {

std::string ask(const std::string &request)
{
    std::fprintf(stdout, "peer: %s\n", request.c_str());
    // Without the flush the request could stay in the buffer while fgets waits for its answer.
    std::fflush(stdout);
    char reply[8192];
    if (!std::fgets(reply, sizeof reply, stdin)) {
        // Without its device end the program has nothing left to test.
        std::fprintf(stderr, "no answer from pty_peer.py to \"%s\"\n", request.c_str());
        std::exit(3);
    }
    std::string text(reply);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

Bytes unhex(const std::string &text)
{
    Bytes bytes;
    // Takes whole pairs only: "0011f" gives the bytes 0x00 and 0x11.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(char(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    }
    return bytes;
}

} // namespace

void send(const Bytes &bytes)
{
    ask("send " + testfiles::hex(bytes));
}

void trickle(int count, int gapMs)
{
    ask("trickle " + std::to_string(count) + " " + std::to_string(gapMs));
}

Bytes receive(int count, int waitMs)
{
    const std::string reply =
        ask("receive " + std::to_string(count) + " " + std::to_string(waitMs));
    // An answer that does not start with "got " counts as nothing received.
    return reply.compare(0, 4, "got ") == 0 ? unhex(reply.substr(4)) : Bytes();
}

void enableXonXoff()
{
    ask("xonxoff");
}

std::map<std::string, int> lineSettings()
{
    std::map<std::string, int> settings;
    std::istringstream fields(ask("line"));
    std::string field;
    while (fields >> field) {
        const std::size_t equals = field.find('=');
        // "bytesize=8" is stored as 8 under bytesize; a word without '=' is passed over.
        if (equals != std::string::npos) {
            settings[field.substr(0, equals)] = std::atoi(field.c_str() + equals + 1);
        }
    }
    return settings;
}

} // namespace peer
