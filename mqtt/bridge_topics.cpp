/*
 * Appends one fixed suffix per topic to the base, so "hall/switch" listens on
 * "hall/switch/input/set" and answers on "hall/switch/reply".
 */
#include "bridge_topics.h"

BridgeTopics::BridgeTopics(const std::string &base)
    : command(base + "/command")
    , inputSet(base + "/input/set")
    , irValueSet(base + "/ir-value/set")
    , status(base + "/status")
    , port(base + "/port")
    , reply(base + "/reply")
    , error(base + "/error")
    , unsolicited(base + "/unsolicited")
    , input(base + "/input")
    , irValue(base + "/ir-value")
{ }
