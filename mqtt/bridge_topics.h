#pragma once

#include <string>

// The plain topics under one base topic: what the bridge listens to and what
// it publishes.
struct BridgeTopics
{
    explicit BridgeTopics(const std::string &base);

    // Listened to.
    std::string command;    // a command by name: "info", "input 3", "ir-set 200"
    std::string inputSet;   // the select: "Input 0" to "Input 7"
    std::string irValueSet; // the number: 0 to 255

    // Published; retained where the broker should keep the last one.
    std::string status;      // online / offline (retained, the last will)
    std::string port;        // open / lost (retained)
    std::string reply;       // the last answered command (retained, JSON)
    std::string error;       // a refused or failed command (JSON)
    std::string unsolicited; // what the switch sent on its own (JSON)
    std::string input;       // the last input set and answered (retained)
    std::string irValue;     // the last IR value set and answered (retained)
};
