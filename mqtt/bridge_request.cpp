/*
 * Turns an MQTT payload into a request with a ready frame, or into a refusal with its reason.
 * ParseRequest checks size and encoding first, then reads the text by the rules of its topic: a
 * command by name or JSON object, an input's caption, or a bare IR value. The paths meet in the
 * same small builders, so a request looks alike whichever topic it came by. A refusal carries the
 * command and id as far as they are known, for the error message.
 */
#include "bridge_request.h"

#include "printable_text.h"
#include "str_to_int.h"

#include <mosquitto.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace {

// Leaves the request empty, which is how Bridge::MessageArrived recognises a refusal. The command
// is text to show, so callers pass it through PrintableText.
ParsedRequest refused(const std::string &error, const std::string &command = std::string(),
                      const std::string &id = std::string())
{
    ParsedRequest parsed;
    parsed.error = error;
    parsed.command = command;
    parsed.id = id;
    return parsed;
}

ParsedRequest accepted(const BridgeRequest &request)
{
    ParsedRequest parsed;
    parsed.request = request;
    parsed.command = request.command;
    parsed.id = request.id;
    return parsed;
}

// n must be 0 to 7: the result of InputCommand is used without a test, and both callers have
// checked the range.
BridgeRequest inputRequest(int n)
{
    // Only the input is filled in, the IR value stays empty. Bridge::execute publishes the state
    // of whichever is set once the command is answered.
    return {"input " + std::to_string(n), std::string(), FrameOf(*InputCommand(n)), n, {}};
}

BridgeRequest irValueRequest(int v)
{
    return {"ir-set " + std::to_string(v), std::string(), IrValueSetFrame(v), {}, v};
}

const char IrValueRange[] = "the IR value must be 0 to 255 (decimal, or hex after $, x or 0x)";

// "name" or "name value" in the words of korvanectl.
ParsedRequest parseCommandText(const std::string &text)
{
    std::istringstream words(text);
    std::string name;
    std::string value;
    std::string extra;
    // A word that is missing leaves its string empty. The third is read only to notice surplus
    // text: "input 3 4" puts "4" in extra and is refused.
    words >> name >> value >> extra;
    const std::string shown = PrintableText(text);
    if (name.empty()) {
        return refused("an empty command", shown);
    }
    if (!extra.empty()) {
        return refused("a command takes at most one value", shown);
    }
    // Commands without a value come from the table; the two that need one are handled by name
    // below.
    for (const ButtonCommand &button : ButtonCommands()) {
        if (name == button.name) {
            if (!value.empty()) {
                return refused(name + " takes no value", shown);
            }
            return accepted({name, std::string(), FrameOf(button.command), {}, {}});
        }
    }
    if (name == "input") {
        const std::optional<std::int32_t> n = ValueInRange(value, 0, 7);
        if (!n) {
            return refused("input needs N from 0 to 7", shown);
        }
        return accepted(inputRequest(*n));
    }
    if (name == "ir-set") {
        const std::optional<std::int32_t> v = ValueInRange(value, 0, 255);
        if (!v) {
            return refused(IrValueRange, shown);
        }
        return accepted(irValueRequest(*v));
    }
    return refused("unknown command; the commands are echo, info, get-input, input N, "
                   "ir-detect-enable, ir-detect-disable, ir-set V, ir-get",
                   shown);
}

// {"command": "input 3", "id": "anything"}: the id comes back with the answer.
ParsedRequest parseCommandObject(const std::string &payload)
{
    // With exceptions turned off, bad JSON gives a discarded value, which is tested next.
    const nlohmann::json object = nlohmann::json::parse(payload, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        return refused("a payload starting with { must be a JSON object");
    }
    std::string id;
    // The key is tested first because operator[] on a const object must not be used with a key
    // that is absent.
    if (object.contains("id")) {
        const nlohmann::json &given = object["id"];
        // An id that is not a string is kept as its JSON text, so 7 comes back as "7".
        id = given.is_string() ? given.get<std::string>() : given.dump();
    }
    if (!object.contains("command") || !object["command"].is_string()) {
        return refused("the JSON object has no \"command\" text", std::string(), id);
    }
    ParsedRequest parsed = parseCommandText(object["command"].get<std::string>());
    // parseCommandText knows nothing of the id, so it is added afterwards: here for a refusal, and
    // in the request for the answer that Bridge::execute sends.
    parsed.id = id;
    if (parsed.request) {
        parsed.request->id = id;
    }
    return parsed;
}

} // namespace

// Used both to recognise an option on the input topic and to publish the state, so the two texts
// agree.
std::string InputCaption(int n)
{
    return "Input " + std::to_string(n);
}

const std::vector<ButtonCommand> &ButtonCommands()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<ButtonCommand> buttons = {
        {"echo", "Echo", SwitchCommand::Echo},
        {"info", "Info", SwitchCommand::Info},
        {"get-input", "Get Input", SwitchCommand::GetInput},
        {"ir-detect-enable", "IR Detect Enable", SwitchCommand::IrDetectEnable},
        {"ir-detect-disable", "IR Detect Disable", SwitchCommand::IrDetectDisable},
        {"ir-get", "IR Value Get", SwitchCommand::IrValueGet},
    };
    return buttons;
}

// Has three outcomes: a request, an error, or neither, which tells the caller to do nothing.
ParsedRequest ParseRequest(RequestTopic topic, const std::string &payload)
{
    // Comes first so that an oversized payload is neither copied nor parsed; the answer names only
    // its size.
    if (payload.size() > MaxRequestPayload) {
        return refused("refused unread: " + std::to_string(payload.size())
                       + " bytes, a command has at most " + std::to_string(MaxRequestPayload));
    }
    // Tested before stripping: a payload of blanks alone is not this case.
    if (payload.empty()) {
        return ParsedRequest();
    }
    // A line end from `echo info | mosquitto_pub -s` is no part of the command.
    const std::string text = StripControlAndBlanks(payload);
    // Checked before the text reaches a parser. The refusal shows the payload in printable form.
    if (mosquitto_validate_utf8(text.data(), int(text.size())) != MOSQ_ERR_SUCCESS) {
        return refused("not UTF-8 text without control characters", PrintableText(payload));
    }
    switch (topic) {
    case RequestTopic::Command:
        return !text.empty() && text.front() == '{' ? parseCommandObject(text)
                                                    : parseCommandText(text);
    case RequestTopic::InputSet:
        // The caption must match exactly, capital letter included: "input 3" is refused here
        // though it is a valid command on the command topic.
        for (int n = 0; n < 8; ++n) {
            if (text == InputCaption(n)) {
                return accepted(inputRequest(n));
            }
        }
        return refused("unknown option; the options are \"Input 0\" to \"Input 7\"",
                       PrintableText(payload));
    case RequestTopic::IrValueSet:
        if (const std::optional<std::int32_t> v = ValueInRange(text, 0, 255)) {
            return accepted(irValueRequest(*v));
        }
        // The topic carries only the value, so the command's name is put in front to make the
        // error message readable.
        return refused(IrValueRange, "ir-set " + PrintableText(payload));
    }
    return ParsedRequest();
}
