#pragma once

// Checks and named cases for the plain test programs run under Wine. A failed
// check prints where and what, and the case goes on, so one run shows every
// failure of it.

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace check {

inline int &failures()
{
    static int count = 0;
    return count;
}

inline void fail(const char *file, int line, const std::string &what)
{
    ++failures();
    std::fprintf(stderr, "FAIL %s:%d: %s\n", file, line, what.c_str());
    std::fflush(stderr);
}

template<typename T> std::string show(const T &value)
{
    std::ostringstream out;
    // Bytes print as numbers, not as characters.
    if constexpr (std::is_integral_v<T> && sizeof(T) == 1) {
        out << int(value);
    } else {
        out << value;
    }
    return out.str();
}

template<typename A, typename B>
void equal(const char *file, int line, const char *actualText, const char *expectedText,
           const A &actual, const B &expected)
{
    if (!(actual == expected)) {
        fail(file, line,
             std::string(actualText) + " is " + show(actual) + ", expected " + expectedText + " ("
                 + show(expected) + ")");
    }
}

struct Case
{
    const char *name;
    std::function<void()> run;
};

// Runs the case named by the first argument; "--list" prints the names.
inline int runCase(int argc, char **argv, const std::vector<Case> &cases)
{
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Case &c : cases) {
            std::fprintf(stderr, "%s\n", c.name);
        }
        return 0;
    }
    for (const Case &c : cases) {
        if (argc == 2 && std::strcmp(argv[1], c.name) == 0) {
            c.run();
            std::fprintf(stderr, "%s: %s\n", c.name, failures() ? "FAILED" : "passed");
            return failures() ? 1 : 0;
        }
    }
    std::fprintf(stderr, "usage: %s CASE | --list\n", argv[0]);
    return 2;
}

} // namespace check

#define CHECK(condition) \
    ((condition) ? void(0) : check::fail(__FILE__, __LINE__, "failed: " #condition))
#define CHECK_EQ(actual, expected) \
    check::equal(__FILE__, __LINE__, #actual, #expected, (actual), (expected))
