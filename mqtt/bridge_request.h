#pragma once

#include "switch_command.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A command for the switch that came over MQTT, checked and ready to send.
struct BridgeRequest
{
    std::string command; // by its plain name: "input 3", "ir-set 200", "info"
    std::string id;      // the caller's own id, handed back with the answer
    CommandFrame frame;
    std::optional<int> input;   // an answered "input N" becomes the select's state
    std::optional<int> irValue; // an answered "ir-set V" becomes the number's state
};

// Where a command came in.
enum class RequestTopic { Command, InputSet, IrValueSet };

// The request, or the reason it is refused, or neither for an empty payload:
// that is how a retained message is deleted, and no command. Either way, the
// command and id as far as they could be read, for the answer.
struct ParsedRequest
{
    std::optional<BridgeRequest> request;
    std::string error;
    std::string command;
    std::string id;
};

// Longer payloads are refused unread.
constexpr std::size_t MaxRequestPayload = 256;

ParsedRequest ParseRequest(RequestTopic topic, const std::string &payload);

// "Input 0" to "Input 7", the select's options as the "Set Input" menu has them.
std::string InputCaption(int n);

// The single commands with a button each: plain name and caption.
struct ButtonCommand
{
    const char *name;
    const char *caption;
    SwitchCommand command;
};
const std::vector<ButtonCommand> &ButtonCommands();
