#pragma once

#include "link_console.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class QWidget;

// A command of the "Switch" menu that sends one fixed frame.
struct SingleCommand
{
    const char *component; // the menu item's object name
    QByteArray frame;      // as built; Transact pads it to three bytes
    std::uint8_t expected; // reply length
};

const std::vector<SingleCommand> &SingleCommands();

// "IR Value Set": asks for the value, then sends 06 v.
void IRValueSet1Click(QWidget *parent, LinkConsole &console);
