#pragma once

#include <QStringView>

#include <cstdint>
#include <vector>

// Which characters of a stretch of a line read against the line: a run of
// the other direction, or a number in one, as the Unicode bidirectional
// algorithm (weak types, bracket pairs, neutrals) resolves them in a line of
// the given direction. Resolved on the stretch with some text on either side
// for context, so that it costs the stretch, not the line; embeddings and
// isolates are taken as neutrals.
class LogBidi
{
public:
    // How far on either side of the stretch the text is read.
    static constexpr int Context = 256;

    LogBidi(QStringView line, int from, int to, bool rightToLeft);

    // For from <= at < to.
    bool against(int at) const { return m_against[std::size_t(at - m_start)] != 0; }

private:
    int m_start = 0;
    std::vector<std::uint8_t> m_against;
};
