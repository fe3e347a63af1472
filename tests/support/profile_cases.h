#pragma once

// Settings files and the port each one names ([init] port=, with the default
// below), in plain C++: the reader on Linux and the system's own on Windows
// (run under Wine) are held to the same rows.

#include <string>
#include <vector>

struct ProfileCase
{
    const char *name;
    std::string content;  // the file's bytes
    std::string expected; // the value read
};

inline const std::string ProfileDefaultPort = "\\\\.\\COM1";

// Bytes that no two positions in a row repeat, so a cut in the wrong place shows.
inline std::string ProfileLongValue(std::size_t length)
{
    const std::string pattern = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string value;
    while (value.size() < length) {
        value += pattern;
    }
    value.resize(length);
    return value;
}

// 8-bit text in UTF-16 LE with its byte-order mark, its bytes taken as
// Latin-1 characters, as Notepad saves "Unicode".
inline std::string ProfileUtf16Le(const std::string &latin1)
{
    std::string bytes = "\xFF\xFE";
    for (const char c : latin1) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

inline std::vector<ProfileCase> ProfileCases()
{
    using namespace std::string_literals;
    const std::string none = ProfileDefaultPort;
    const auto withPort = [](const std::string &value) {
        return "[init]\r\nport=" + value + "\r\n";
    };
    const std::string long2047 = ProfileLongValue(2047);

    return {
        // What is missing gives the default.
        {"empty file", "", none},
        {"no such section", "[other]\nport=COM3\n", none},
        {"no such key", "[init]\nbaud=9600\n", none},
        {"key before any section", "port=COM3\n[init]\nbaud=9600\n", none},
        {"key of another section", "[other]\nport=COM9\n[init]\nport=COM3\n", "COM3"},

        // A present but empty key is not missing.
        {"empty value", "[init]\nport=\nport=COM3\n", ""},
        {"only blanks", "[init]\nport=   \n", ""},

        {"section name case", "[INIT]\nport=COM3\n", "COM3"},
        {"key name case", "[init]\nPoRT=COM3\n", "COM3"},

        {"blanks around names and value", "  [ init ]  \n\t port \t=  COM3 \t\n", "COM3"},
        {"blanks inside value kept", "[init]\nport=COM 3\n", "COM 3"},

        {"double quotes", "[init]\nport=\"COM3\"\n", "COM3"},
        {"single quotes", "[init]\nport='COM3'\n", "COM3"},
        {"quotes outside blanks", "[init]\nport=  \" COM3 \"  \n", " COM3 "},
        {"only one pair of quotes", "[init]\nport=\"\"COM3\"\"\n", "\"COM3\""},
        {"empty quotes", "[init]\nport=\"\"\n", ""},
        {"mixed quotes kept", "[init]\nport=\"COM3'\n", "\"COM3'"},
        {"opening quote only", "[init]\nport=\"COM3\n", "\"COM3"},
        {"lone quote", "[init]\nport=\"\n", "\""},
        {"quotes inside kept", "[init]\nport=CO\"M3\"\n", "CO\"M3\""},

        {"comment line", "[init]\n;port=COM3\nport=COM4\n", "COM4"},
        {"indented comment", "[init]\n  ; port=COM3\n", none},
        {"commented section header", ";[init]\nport=COM3\n", none},
        {"semicolon in value kept", "[init]\nport=COM3 ; main\n", "COM3 ; main"},
        {"hash is no comment", "[init]\nport=#3\n", "#3"},
        {"text after section header", "[init] ; switch\nport=COM3\n", "COM3"},

        {"first key wins", "[init]\nport=COM3\nPORT=COM4\n", "COM3"},
        {"first section wins", "[init]\nport=COM3\n[init]\nport=COM4\n", "COM3"},
        {"later section not searched", "[init]\nbaud=9600\n[other]\n[Init]\nport=COM4\n", none},
        {"line without equals", "[init]\nport\nport=COM3\n", "COM3"},
        {"equals in value", "[init]\nport=a=b\n", "a=b"},

        {"device path unchanged", "[init]\nport=\\\\.\\COM3\n", "\\\\.\\COM3"},
        {"comma kept", "[init]\nport=COM3,COM4\n", "COM3,COM4"},
        {"bytes above 0x7f unchanged", "[init]\nport=\xC9\xE9\xFF\n", "\xC9\xE9\xFF"},
        {"zero byte ends value", "[init]\nport=COM3\0/dev/null\n"s, "COM3"},

        {"CRLF", "[init]\r\nport=COM3\r\n", "COM3"},
        {"CR alone ends a line", "[init]\rport=COM3\r", "COM3"},
        {"CRLF empty value", "[init]\r\nport=\r\n", ""},
        {"no final line end", "[init]\nport=COM3", "COM3"},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF[init]\r\nport=COM3\r\n", "COM3"},
        {"UTF-16 LE byte order mark", ProfileUtf16Le("[init]\r\nport=COM3\r\n"), "COM3"},
        {"UTF-16 LE quoted, blanks", ProfileUtf16Le("; ports\r\n[ INIT ]\r\n PORT = 'COM 3' \r\n"),
         "COM 3"},

        // The value is cut to what a 2048-byte buffer holds with its zero.
        {"2047 kept", withPort(long2047), long2047},
        {"2048 cut", withPort(ProfileLongValue(2048)), long2047},
        {"7200 cut", withPort(ProfileLongValue(7200)), long2047},
        {"quoted 2047 kept", withPort("\"" + long2047 + "\""), long2047},
        {"quoted 3000 cut", withPort("'" + ProfileLongValue(3000) + "'"), long2047},
        {"UTF-16 LE 3000 cut", ProfileUtf16Le(withPort(ProfileLongValue(3000))), long2047},
    };
}
