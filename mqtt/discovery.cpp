/*
 * Builds the JSON configurations from which Home Assistant creates the entities, one message per
 * entity; sending them is left to the caller. The parts common to the device are made once, and a
 * local lambda merges them into each entity's own settings. Command topics name what the bridge
 * listens to and state topics what it publishes, so both sides have to use the same BridgeTopics.
 */
#include "discovery.h"

#include "bridge_request.h"

#include <nlohmann/json.hpp>

#include <cctype>

using nlohmann::json;

namespace {

// "IR Value Get" -> "ir_value_get": object ids and unique ids.
std::string objectIdOf(const std::string &caption)
{
    std::string id;
    for (const char c : caption) {
        id += c == ' ' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
    }
    return id;
}

} // namespace

std::vector<DiscoveryMessage> DiscoveryMessages(const BridgeOptions &options,
                                                const BridgeTopics &topics,
                                                const std::string &version)
{
    const std::string node = "korvane_" + options.id;
    const json device = {
        {"identifiers", json::array({node})},
        {"name", "Korvane switch " + options.id},
        {"model", "Audio input switch"},
    };
    const json origin = {{"name", "korvane-mqtt"}, {"sw_version", version}};
    const json availability = json::array({
        {{"topic", topics.status},
         {"payload_available", "online"},
         {"payload_not_available", "offline"}},
        {{"topic", topics.port}, {"payload_available", "open"}, {"payload_not_available", "lost"}},
    });

    std::vector<DiscoveryMessage> messages;
    // The caption decides the identity: "IR Value Set" on switch "a1" gives the unique id
    // "korvane_a1_ir_value_set". Changing a caption therefore makes a new entity, and two equal
    // captions under one component would share a topic. config comes by value, so each call fills
    // its own copy.
    const auto add = [&](const char *component, const std::string &caption, json config) {
        const std::string objectId = objectIdOf(caption);
        config["name"] = caption;
        config["unique_id"] = node + "_" + objectId;
        config["device"] = device;
        config["origin"] = origin;
        config["availability"] = availability;
        config["availability_mode"] = "all";
        messages.push_back(
            {options.discoveryPrefix + "/" + component + "/" + node + "/" + objectId + "/config",
             config.dump()});
    };

    json inputs = json::array();
    for (int n = 0; n < 8; ++n) {
        inputs.push_back(InputCaption(n));
    }
    add("select", "Input",
        {{"command_topic", topics.inputSet},
         {"state_topic", topics.input},
         {"options", inputs},
         {"icon", "mdi:audio-input-rca"}});
    // The press payload is the plain command name, so a button takes the same path as a command
    // published by hand.
    for (const ButtonCommand &button : ButtonCommands()) {
        add("button", button.caption,
            {{"command_topic", topics.command}, {"payload_press", button.name}});
    }
    add("number", "IR Value Set",
        {{"command_topic", topics.irValueSet},
         {"state_topic", topics.irValue},
         {"min", 0},
         {"max", 255},
         {"step", 1},
         {"mode", "box"}});
    // A state holds at most 255 characters; the attributes keep all of it.
    add("sensor", "Last reply",
        {{"state_topic", topics.reply},
         {"value_template", "{{ value_json.reply[:255] }}"},
         {"json_attributes_topic", topics.reply},
         {"icon", "mdi:message-reply-text"}});
    // force_update makes Home Assistant treat a repeat of the same bytes as a new event; without
    // it, the second of two equal messages would change nothing.
    add("sensor", "Unsolicited",
        {{"state_topic", topics.unsolicited},
         {"value_template", "{{ value_json.bytes[:255] }}"},
         {"json_attributes_topic", topics.unsolicited},
         {"force_update", true},
         {"icon", "mdi:message-alert"}});
    return messages;
}
