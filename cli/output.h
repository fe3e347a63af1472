#pragma once

#include <string>

// Standard output, for the lines a command prints. A write that fails (a
// reader that went away, a full disk) is an error of its own: nothing more is
// printed, and the command ends as if asked to stop. Once a stop has been
// asked for, a write waits only briefly for a reader that takes nothing.
class Output
{
public:
    // False when the text could not be written, now or before.
    bool Write(const std::string &text)
    {
        if (!m_failed && !WriteStandardOutput(text, m_error)) {
            m_failed = true;
        }
        return !m_failed;
    }
    bool Failed() const { return m_failed; }
    const std::string &ErrorText() const { return m_error; }

private:
    // One source file per platform.
    static bool WriteStandardOutput(const std::string &text, std::string &error);

    bool m_failed = false;
    std::string m_error;
};
