#include "log_bidi.h"

#include <QChar>

#include <algorithm>
#include <optional>

namespace {

// The bracket pairs the algorithm tracks at once.
constexpr std::size_t MaxBrackets = 63;

using Direction = QChar::Direction;

bool isStrong(Direction type)
{
    return type == QChar::DirL || type == QChar::DirR || type == QChar::DirEN
        || type == QChar::DirAN;
}

// L, or R for right-to-left characters and numbers, as neutrals see them.
Direction strongOf(Direction type)
{
    return type == QChar::DirL ? QChar::DirL : QChar::DirR;
}

bool isNeutral(Direction type)
{
    return !isStrong(type);
}

bool isLetter(Direction type)
{
    return type == QChar::DirL || type == QChar::DirR || type == QChar::DirAL;
}

// The nearest letters of a strong direction before a place, for the text
// before a stretch: any, for the numbers after it; and the nearest outside
// brackets, for the brackets and neutrals, which a chain of bracket pairs
// leaves to the text before the chain. The line's direction where none is
// near.
struct LettersBefore
{
    Direction any;
    Direction outsideBrackets;
};

LettersBefore lettersBefore(QStringView line, int at, Direction otherwise)
{
    constexpr int Reach = 8 * 1024;
    std::optional<Direction> any;
    int depth = 0;
    for (int i = at - 1; i >= std::max(0, at - Reach); --i) {
        const QChar c = line.at(i);
        if (c.mirroredChar() != c) {
            if (c.category() == QChar::Punctuation_Close) {
                ++depth;
            } else if (c.category() == QChar::Punctuation_Open && depth > 0) {
                --depth;
            }
            continue;
        }
        const Direction type = c.isLowSurrogate() && i > 0
            ? QChar::direction(QChar::surrogateToUcs4(line.at(i - 1), c))
            : c.direction();
        if (!isLetter(type)) {
            continue;
        }
        if (!any) {
            any = type;
        }
        if (depth == 0) {
            return {*any, type};
        }
    }
    return {any.value_or(otherwise), otherwise};
}

} // namespace

LogBidi::LogBidi(QStringView line, int from, int to, bool rightToLeft)
    : m_start(from)
{
    const int begin = std::max(0, from - LogBidi::Context);
    const int end = std::min(int(line.size()), to + LogBidi::Context);
    const int size = end - begin;
    const Direction embedding = rightToLeft ? QChar::DirR : QChar::DirL;
    std::vector<Direction> types(std::size_t(std::max(0, size)));
    for (int i = 0; i < size; ++i) {
        const QChar c = line.at(begin + i);
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && begin + i + 1 < end && line.at(begin + i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, line.at(begin + i + 1));
        } else if (c.isLowSurrogate() && i > 0) {
            types[std::size_t(i)] = types[std::size_t(i - 1)];
            continue;
        }
        types[std::size_t(i)] = QChar::direction(code);
    }
    const auto at = [&types](int i) -> Direction & { return types[std::size_t(i)]; };
    // What the text before the stretch's context leaves to it; after it, the
    // line's direction.
    const LettersBefore context = lettersBefore(line, begin, embedding);
    const Direction numbersAfter = context.any;
    const Direction start = strongOf(context.outsideBrackets);

    // Weak types: marks take the type before them, numbers after Arabic
    // letters are Arabic, separators between numbers and terminators next
    // to them are numbers, other separators are neutral, and numbers after
    // left-to-right letters read left to right.
    Direction previous = QChar::DirON;
    Direction lastStrong = numbersAfter;
    for (int i = 0; i < size; ++i) {
        Direction &type = at(i);
        if (type == QChar::DirNSM) {
            type = previous;
        }
        if (type == QChar::DirEN && lastStrong == QChar::DirAL) {
            type = QChar::DirAN;
        }
        if (type == QChar::DirL || type == QChar::DirR || type == QChar::DirAL) {
            lastStrong = type;
        }
        if (type == QChar::DirAL) {
            type = QChar::DirR;
        }
        previous = type;
    }
    for (int i = 1; i + 1 < size; ++i) {
        const Direction before = at(i - 1);
        const Direction after = at(i + 1);
        if ((at(i) == QChar::DirES || at(i) == QChar::DirCS) && before == QChar::DirEN
            && after == QChar::DirEN) {
            at(i) = QChar::DirEN;
        } else if (at(i) == QChar::DirCS && before == QChar::DirAN && after == QChar::DirAN) {
            at(i) = QChar::DirAN;
        }
    }
    for (int i = 0; i < size; ++i) {
        if (at(i) != QChar::DirET) {
            continue;
        }
        int j = i;
        while (j < size && at(j) == QChar::DirET) {
            ++j;
        }
        const bool byNumber =
            (i > 0 && at(i - 1) == QChar::DirEN) || (j < size && at(j) == QChar::DirEN);
        std::fill(types.begin() + i, types.begin() + j, byNumber ? QChar::DirEN : QChar::DirON);
        i = j - 1;
    }
    lastStrong = numbersAfter;
    for (int i = 0; i < size; ++i) {
        Direction &type = at(i);
        if (type == QChar::DirES || type == QChar::DirCS) {
            type = QChar::DirON;
        }
        if (type == QChar::DirEN && lastStrong == QChar::DirL) {
            type = QChar::DirL;
        }
        if (type == QChar::DirL || type == QChar::DirR) {
            lastStrong = type;
        }
    }

    // Bracket pairs, in the order they open: one that holds text of the
    // line's direction reads that way; one that holds only the other
    // direction reads that way if the text before it does.
    std::vector<std::pair<int, int>> pairs;
    std::vector<std::pair<char32_t, int>> open; // the closing character awaited, where
    for (int i = 0; i < size; ++i) {
        const QChar c = line.at(begin + i);
        if (at(i) != QChar::DirON) {
            continue;
        }
        if (c.category() == QChar::Punctuation_Open && c.mirroredChar() != c) {
            if (open.size() == MaxBrackets) {
                break;
            }
            open.emplace_back(c.mirroredChar().unicode(), i);
        } else if (c.category() == QChar::Punctuation_Close && c.mirroredChar() != c) {
            for (auto opening = open.rbegin(); opening != open.rend(); ++opening) {
                if (opening->first == c.unicode()) {
                    pairs.emplace_back(opening->second, i);
                    open.erase(std::prev(opening.base()), open.end());
                    break;
                }
            }
        }
    }
    std::sort(pairs.begin(), pairs.end());
    const Direction opposite = embedding == QChar::DirL ? QChar::DirR : QChar::DirL;
    for (const auto &[first, last] : pairs) {
        bool withLine = false;
        bool againstLine = false;
        for (int i = first + 1; i < last; ++i) {
            if (isStrong(at(i))) {
                (strongOf(at(i)) == embedding ? withLine : againstLine) = true;
            }
        }
        Direction resolved = embedding;
        if (!withLine && againstLine) {
            Direction before = start;
            for (int i = first - 1; i >= 0; --i) {
                if (isStrong(at(i))) {
                    before = strongOf(at(i));
                    break;
                }
            }
            resolved = before == opposite ? opposite : embedding;
        } else if (!withLine) {
            continue;
        }
        at(first) = at(last) = resolved;
    }

    // Neutrals between text of one direction read that way, others the
    // line's way.
    for (int i = 0; i < size; ++i) {
        if (!isNeutral(at(i))) {
            continue;
        }
        int j = i;
        while (j < size && isNeutral(at(j))) {
            ++j;
        }
        const Direction before = i > 0 ? strongOf(at(i - 1)) : start;
        const Direction after = j < size ? strongOf(at(j)) : embedding;
        std::fill(types.begin() + i, types.begin() + j, before == after ? before : embedding);
        i = j - 1;
    }

    // Against the line: the other direction, and numbers not read as
    // left-to-right letters (at a higher level, with the text around them).
    m_against.resize(std::size_t(std::max(0, to - from)));
    for (int i = from; i < to; ++i) {
        const Direction type = at(i - begin);
        m_against[std::size_t(i - from)] =
            type == QChar::DirEN || type == QChar::DirAN || type != embedding ? 1 : 0;
    }
}
