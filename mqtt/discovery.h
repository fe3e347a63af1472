#pragma once

#include "bridge_options.h"
#include "bridge_topics.h"

#include <string>
#include <vector>

struct DiscoveryMessage
{
    std::string topic; // <prefix>/<component>/<node id>/<object id>/config
    std::string payload;
};

// Home Assistant's discovery of one switch: a device with the select
// "Input", a button for each single command, the number "IR Value Set" and
// the sensors "Last reply" and "Unsolicited", all unavailable unless both the
// bridge is online and the port is open. Published retained on every connect.
std::vector<DiscoveryMessage> DiscoveryMessages(const BridgeOptions &options,
                                                const BridgeTopics &topics,
                                                const std::string &version);
