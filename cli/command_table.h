#pragma once

#include "switch_command.h"

#include <optional>
#include <string>
#include <vector>

// What a korvanectl command does once its value has been parsed.
enum class CommandAction {
    SendFrame,   // the fixed frame of its SwitchCommand
    SelectInput, // "input N"
    SetIrValue,  // "ir-set V"
    ReadTable,
    WriteTable,
    Listen,
};

// One command of korvanectl: its name and value as typed, its line of
// --help and what it does.
struct CommandEntry
{
    enum class Value { None, Required, Optional };

    const char *name;
    Value value;
    const char *valueName;
    CommandAction action;
    // The frame SendFrame sends; for SelectInput, one whose command byte the
    // help shows.
    std::optional<SwitchCommand> command;
    // "{frame}" stands for the bytes of the frame sent, "{code}" for its
    // command byte and "{reply}" for the length of the reply.
    const char *help;
};

const std::vector<CommandEntry> &Commands();

// Null for an unknown name.
const CommandEntry *FindCommand(const std::string &name);

// The help line with the frame's bytes filled in.
std::string CommandHelp(const CommandEntry &entry);
