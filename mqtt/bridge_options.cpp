/*
 * Builds the bridge's configuration from command-line flags, a settings file and built-in
 * defaults, and checks the values that depend on one another. ParseBridgeOptions gathers the flags
 * in a map, chooses the settings file, looks up each setting as flag, then file, then default, and
 * last fills in what was left empty. That order matters: the id may come from the port, and the
 * base topic and client id from the id. The first problem found ends the parsing and comes back as
 * an error text. The tables at the top drive both the recognition of flags and the lookup.
 */
#include "bridge_options.h"

#include "printable_text.h"
#include "program_paths.h"
#include "settings_file.h"
#include "settings_location.h"
#include "str_to_int.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

namespace {

const char DefaultPortName[] = "\\\\.\\COM1";

// A flag that takes a value, the key of [mqtt] that it overrides, and where
// it goes.
struct TextOption
{
    // Compared with the argument after any "=value" has been cut off, so it is written here with
    // its dashes and without '='.
    const char *flag;
    const char *key;
    // A pointer to member lets one loop in ParseBridgeOptions fill all these fields, and read each
    // field's initial value as its default.
    std::string BridgeOptions::*target;
};

// A new row is enough to make a text setting known as a flag and as a key of [mqtt]; the text in
// BridgeUsageText has to be extended by hand.
const TextOption TextOptions[] = {
    {"--broker", "broker", &BridgeOptions::brokerText},
    {"--username", "username", &BridgeOptions::username},
    {"--password-file", "password_file", &BridgeOptions::passwordFile},
    {"--ca-file", "ca_file", &BridgeOptions::caFile},
    {"--cert-file", "cert_file", &BridgeOptions::certFile},
    {"--key-file", "key_file", &BridgeOptions::keyFile},
    {"--client-id", "client_id", &BridgeOptions::clientId},
    {"--id", "id", &BridgeOptions::id},
    {"--base-topic", "base_topic", &BridgeOptions::baseTopic},
    {"--discovery-prefix", "discovery_prefix", &BridgeOptions::discoveryPrefix},
};

// Flags outside that table that take a value.
const char *const OtherValueFlags[] = {"--port", "--config", "--keepalive"};

// The options in the result stay at their initial values, with the action still Run, so a caller
// has to look at the error before it acts on them.
ParsedBridgeOptions failed(const std::string &text)
{
    ParsedBridgeOptions parsed;
    parsed.error = text + " (see korvane-mqtt --help)";
    return parsed;
}

// MQTT topics may hold anything but the wildcards; levels must not be empty
// at the end, where the bridge appends its own.
bool validTopicBase(const std::string &topic)
{
    // The length 3 is given because the set ends in a NUL byte; without it the string would stop
    // before the NUL and such a topic would pass.
    return !topic.empty() && topic.find_first_of(std::string("+#\0", 3)) == std::string::npos
        && topic.back() != '/';
}

bool validId(const std::string &id)
{
    // The characters go in as unsigned char since isalnum is undefined for negative values, which
    // a plain char above 0x7F can have.
    return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-';
    });
}

} // namespace

// The error text is written only on failure; on success it keeps what the caller had in it.
std::optional<BrokerAddress> ParseBrokerAddress(const std::string &text, std::string &error)
{
    // Starts with port 1883 and no TLS, so a plain address without a port needs nothing more.
    BrokerAddress address;
    std::string rest;
    if (text.rfind("mqtt://", 0) == 0) {
        rest = text.substr(7);
    } else if (text.rfind("mqtts://", 0) == 0) {
        rest = text.substr(8);
        address.tls = true;
        address.port = 8883;
    } else {
        error = "the broker must be mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not '"
            + PrintableText(text) + "'";
        return std::nullopt;
    }
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
    }
    std::string portText;
    if (!rest.empty() && rest.front() == '[') {
        // An IPv6 address has colons of its own, so the brackets mark where it ends. "[::1]:1884"
        // has its ']' at 4: the host is the 3 characters from 1, "::1", and the port text starts
        // at 6, "1884".
        const std::size_t close = rest.find(']');
        if (close == std::string::npos) {
            error = "the broker's IPv6 address has no closing ']'";
            return std::nullopt;
        }
        address.host = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':') {
                error = "the broker's address goes on after ']'";
                return std::nullopt;
            }
            portText = rest.substr(close + 2);
        }
    } else {
        // Without a colon the position is npos, and substr then takes the whole text as the host.
        const std::size_t colon = rest.rfind(':');
        address.host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            portText = rest.substr(colon + 1);
        }
    }
    // This check also protects the next step: a host that is not empty means that rest is not
    // empty, so rest.back() is defined there.
    const bool hostOk =
        !address.host.empty() && address.host.find_first_of("/@?# \t\r\n") == std::string::npos;
    if (!hostOk) {
        error = "the broker's host name is missing or not a name: '" + PrintableText(text) + "'";
        return std::nullopt;
    }
    // A colon with nothing after it, as in "pi.local:", is an error and does not mean the default
    // port.
    if (!portText.empty() || rest.back() == ':') {
        // At most five digits keep std::stoi from throwing on overflow. Text that is no number
        // becomes 0 and fails the range check, as 99999 does.
        const bool digits = !portText.empty() && portText.size() <= 5
            && std::all_of(portText.begin(), portText.end(),
                           [](unsigned char c) { return std::isdigit(c); });
        const int port = digits ? std::stoi(portText) : 0;
        if (port < 1 || port > 65535) {
            error = "the broker's port must be 1 to 65535, not '" + PrintableText(portText) + "'";
            return std::nullopt;
        }
        address.port = port;
    }
    return address;
}

// Keeps ASCII letters and digits, so the result can go into a topic without a further check.
// "\\.\COM1" gives "com1": the separators in front are dropped because the id is still empty when
// they come.
std::string SwitchIdOf(const std::string &portName)
{
    std::string name = portName;
    if (name.rfind("/dev/", 0) == 0) {
        name = name.substr(5);
    }
    std::string id;
    for (const unsigned char c : name) {
        // The test against 0x80 keeps out bytes that a locale may count as letters; they become
        // '_'.
        const char mapped = std::isalnum(c) && c < 0x80 ? char(std::tolower(c)) : '_';
        // Runs of separators ("://") read as one.
        if (mapped != '_' || (!id.empty() && id.back() != '_')) {
            id += mapped;
        }
    }
    // Runs were already joined, so this removes one '_' at most.
    while (!id.empty() && id.back() == '_') {
        id.pop_back();
    }
    if (id.size() > 64) {
        id.resize(64);
    }
    return id.empty() ? "switch" : id;
}

// Returns with an empty error on success, and also for --help and --version, which are told apart
// by the action.
ParsedBridgeOptions ParseBridgeOptions(const std::vector<std::string> &arguments)
{
    ParsedBridgeOptions parsed;
    BridgeOptions &options = parsed.options;
    // A flag given twice keeps its last value, since the map entry is overwritten.
    std::map<std::string, std::string> flags;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string flag = arguments[i];
        // Ends the parsing at once, before the settings file is looked for, so a broken file does
        // not stand in the way of the help. A bad argument in front of it is still reported first.
        if (flag == "--help" || flag == "-h") {
            options.action = BridgeOptions::Action::Help;
            return parsed;
        }
        if (flag == "--version") {
            options.action = BridgeOptions::Action::Version;
            return parsed;
        }
        std::optional<std::string> value;
        // Only the first '=' separates, so a value may contain more of them. "--id=" gives an
        // empty value and does not take the next argument.
        const std::size_t equals = flag.find('=');
        if (flag.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = flag.substr(equals + 1);
            flag.resize(equals);
        }
        // Tested after the split so that "--password=..." is caught too, and the answer does not
        // repeat the value.
        if (flag == "--password") {
            return failed("a password is never taken from the command line, where ps shows it: "
                          "use --password-file FILE or KORVANE_MQTT_PASSWORD");
        }
        const bool known =
            std::any_of(std::begin(TextOptions), std::end(TextOptions),
                        [&flag](const TextOption &option) { return flag == option.flag; })
            || std::find(std::begin(OtherValueFlags), std::end(OtherValueFlags), flag)
                != std::end(OtherValueFlags);
        if (!known) {
            return failed("unknown argument '" + PrintableText(arguments[i]) + "'");
        }
        if (!value) {
            if (i + 1 == arguments.size()) {
                return failed(flag + " needs a value");
            }
            // The next argument is taken whatever it looks like: "--port --help" names a port
            // "--help".
            value = arguments[++i];
        }
        flags[flag] = *value;
    }

    std::filesystem::path file;
    if (flags.count("--config")) {
        file = NativePath(flags["--config"]);
        // The overload with an error code returns false for a missing or unreachable path instead
        // of throwing.
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error)) {
            return failed("the settings file '" + PrintableText(flags["--config"])
                          + "' is no readable file");
        }
    } else {
        file = FindSettingsFile(RunningProgramPaths(), "korvane.ini");
    }
    // A flag given with an empty value still counts as given, so "--username=" clears a user name
    // set in the file.
    const auto setting = [&](const char *flag, const char *section, const char *key,
                             const std::string &fallback) {
        const auto given = flags.find(flag);
        return given != flags.end() ? given->second
                                    : ReadProfileString(file, section, key, fallback);
    };

    options.port = setting("--port", "init", "port", DefaultPortName);
    for (const TextOption &option : TextOptions) {
        // The field's present value is the fallback, so the initial values in BridgeOptions are
        // the defaults and must not be changed before this loop.
        options.*option.target = setting(option.flag, "mqtt", option.key, options.*option.target);
    }
    // The default is turned into text so that flag, file and default all go through the same
    // check.
    const std::string keepAlive =
        setting("--keepalive", "mqtt", "keepalive", std::to_string(options.keepAliveSeconds));
    const std::optional<std::int32_t> seconds = StrToInt(StripControlAndBlanks(keepAlive));
    if (!seconds || *seconds < 5 || *seconds > 65535) {
        return failed("the keep-alive must be 5 to 65535 seconds, not '" + PrintableText(keepAlive)
                      + "'");
    }
    options.keepAliveSeconds = *seconds;

    std::string error;
    const std::optional<BrokerAddress> broker = ParseBrokerAddress(options.brokerText, error);
    if (!broker) {
        return failed(error);
    }
    options.broker = *broker;
    // The three names are joined just to ask whether at least one of them is set.
    if (!options.broker.tls && !(options.caFile + options.certFile + options.keyFile).empty()) {
        return failed("the TLS files need an mqtts:// broker");
    }
    if (options.username.empty() && !options.passwordFile.empty()) {
        return failed("a password file needs a user name (--username)");
    }
    // True when exactly one of the two is set.
    if (options.certFile.empty() != options.keyFile.empty()) {
        return failed("a client certificate needs both --cert-file and --key-file");
    }

    // Must come before the two defaults below, which contain the id. The port "/dev/ttyUSB0" leads
    // to "ttyusb0", "korvane/ttyusb0" and "korvane-mqtt-ttyusb0".
    if (options.id.empty()) {
        options.id = SwitchIdOf(options.port);
    } else if (!validId(options.id)) {
        return failed("the id may hold only letters, digits, '_' and '-', not '"
                      + PrintableText(options.id) + "'");
    }
    if (options.baseTopic.empty()) {
        options.baseTopic = "korvane/" + options.id;
    }
    if (options.clientId.empty()) {
        options.clientId = "korvane-mqtt-" + options.id;
    }
    // Done last so that it sees the base topic actually used, whether given or derived.
    if (!validTopicBase(options.baseTopic) || !validTopicBase(options.discoveryPrefix)) {
        return failed("the base topic and the discovery prefix must not be empty, hold + or # or "
                      "end in /");
    }
    return parsed;
}

// A raw string, so backslashes and quotes stand as printed. Flags, defaults and ranges are
// repeated here by hand and must follow changes above.
std::string BridgeUsageText()
{
    return R"(Usage: korvane-mqtt [OPTION]...
Holds the audio input switch's port and offers it on an MQTT broker, with
Home Assistant's discovery. Runs until SIGTERM, SIGINT, SIGQUIT or SIGHUP; a lost port
or broker is tried again, never a reason to end.

  --port NAME              the switch's port (default: [init] port= of the
                           settings file, else \\.\COM1)
  --broker URL             mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT]
                           (8883, TLS); default mqtt://localhost
  --username NAME          user name at the broker
  --password-file FILE     the password, the file's first line; else the
                           environment's KORVANE_MQTT_PASSWORD
  --ca-file FILE           mqtts: the CA certificates (default: the system's)
  --cert-file FILE         mqtts: a client certificate, with --key-file
  --key-file FILE          mqtts: the client certificate's key
  --client-id ID           the MQTT client id (default korvane-mqtt-<id>)
  --keepalive SECONDS      the MQTT keep-alive, 5 to 65535 (default 60)
  --id ID                  the switch's id in topics and Home Assistant
                           (default: from the port name, e.g. ttyusb0)
  --base-topic TOPIC       the plain topics' base (default korvane/<id>)
  --discovery-prefix TOPIC Home Assistant's discovery prefix (default
                           homeassistant)
  --config FILE            the settings file (default korvane.ini beside the
                           program, else ~/.config/korvane/korvane.ini)
  --help                   this text
  --version                the version

The settings file's section [mqtt] takes the same settings without "--"
and with '_' for '-' (broker=, password_file=, base_topic= ...); flags win.

Topics under the base topic: command (a command by name: echo, info,
get-input, input N, ir-detect-enable, ir-detect-disable, ir-set V, ir-get),
input/set ("Input 0" to "Input 7"), ir-value/set (0 to 255); reply, error,
unsolicited, input, ir-value, status (online/offline), port (open/lost).
)";
}
