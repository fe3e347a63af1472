#pragma once

#include <optional>
#include <string>
#include <vector>

// Where the broker is: mqtt://HOST[:PORT] or mqtts://HOST[:PORT].
struct BrokerAddress
{
    std::string host = "localhost";
    int port = 1883;
    bool tls = false;
};

// The broker address, or nothing for a text that is none (an error text then
// says why).
std::optional<BrokerAddress> ParseBrokerAddress(const std::string &text, std::string &error);

// Everything korvane-mqtt runs with, after the settings file and the flags.
struct BridgeOptions
{
    enum class Action { Run, Help, Version };
    Action action = Action::Run;

    std::string port;
    BrokerAddress broker;
    std::string brokerText = "mqtt://localhost";
    std::string username;
    std::string passwordFile;
    std::string caFile;
    std::string certFile;
    std::string keyFile;
    std::string clientId;
    int keepAliveSeconds = 60;
    std::string id; // the switch's id in topics and unique ids
    std::string baseTopic;
    std::string discoveryPrefix = "homeassistant";
};

struct ParsedBridgeOptions
{
    BridgeOptions options;
    std::string error; // a usage or configuration error, for standard error
};

// The arguments after the program name, over the settings file: --config
// FILE, else korvane.ini where korvanectl finds it ([init] port= and the
// section [mqtt]). Flags win over the file, the file over the defaults.
ParsedBridgeOptions ParseBridgeOptions(const std::vector<std::string> &arguments);

// The switch's id from its port name: lower-case letters, digits and '_',
// "/dev/" left out ("/dev/ttyUSB0" gives "ttyusb0",
// "rfc2217://pi.local:2217" gives "rfc2217_pi_local_2217").
std::string SwitchIdOf(const std::string &portName);

// What --help prints.
std::string BridgeUsageText();
