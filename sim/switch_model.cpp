/*
 * Plays the switch's half of a three-byte command protocol. Incoming bytes are gathered into
 * frames, and each complete frame is recorded, counted, carried out and turned into a reply that
 * the current behaviour may shorten, lengthen or suppress. The input, infrared settings and table
 * changed by one frame are what later frames read back. There is no locking here, so callers on
 * several threads must serialise their access.
 */
#include "switch_model.h"

namespace {

const QByteArray Ok = QByteArrayLiteral("OK");
const QByteArray Refused = QByteArrayLiteral("NO");
const QByteArray Unknown = QByteArrayLiteral("??");

QByteArray hexByte(quint8 value)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(2, '0');
}

} // namespace

SwitchModel::SwitchModel()
    : m_table(TableSize, '\0')
{ }

QByteArray SwitchModel::receive(const QByteArray &bytes)
{
    QByteArray replies;
    for (char byte : bytes) {
        m_partial.append(byte);
        if (m_partial.size() == FrameLength) {
            const QByteArray frame = m_partial;
            m_partial.clear();
            replies += answer(frame);
        }
    }
    return replies;
}

void SwitchModel::discardPartialFrame()
{
    m_partial.clear();
}

void SwitchModel::setTable(const QByteArray &table)
{
    m_table = table.left(TableSize).leftJustified(TableSize, '\0');
}

void SwitchModel::setBehaviour(const SwitchBehaviour &behaviour)
{
    m_behaviour = behaviour;
    m_framesSinceBehaviour = 0;
}

QByteArray SwitchModel::answer(const QByteArray &frame)
{
    m_frames.append(frame);
    // Silent frames are counted too, since the index is taken before the test: with
    // silentAfterFrames = 2, frames 0 and 1 are answered and frame 2 onwards is not.
    const int index = m_framesSinceBehaviour++;

    const bool silentNow = m_behaviour.silent
        || (m_behaviour.silentAfterFrames >= 0 && index >= m_behaviour.silentAfterFrames);
    if (silentNow) {
        return {};
    }

    QByteArray reply = act(frame);
    if (index >= m_behaviour.misbehaveFromFrame) {
        // Dropping more bytes than the reply has leaves it empty, and extraBytes still follow:
        // "OK" with dropBytes = 5 becomes just the extra bytes.
        reply.chop(qMax(0, m_behaviour.dropBytes));
        reply += m_behaviour.extraBytes;
    }
    return reply;
}

QByteArray SwitchModel::act(const QByteArray &frame)
{
    const auto command = quint8(frame.at(0));
    const auto arg1 = quint8(frame.at(1));
    const auto arg2 = quint8(frame.at(2));

    switch (command) {
    case Echo:
        return QByteArrayLiteral("Echo!");
    case Info:
        return QByteArrayLiteral("V1");
    case GetInput:
        return QByteArray("I") + QByteArray::number(m_input);
    case SetInput:
        if (arg1 >= InputCount) {
            return Refused;
        }
        m_input = arg1;
        return Ok;
    case IrDetectEnable:
        m_irDetect = true;
        return Ok;
    case IrDetectDisable:
        m_irDetect = false;
        return Ok;
    case IrValueSet:
        m_irValue = arg1;
        return "=" + hexByte(m_irValue);
    case IrValueGet:
        return "V" + hexByte(m_irValue);
    case WriteTableEntry:
        // With 80 entries from 0x08, addresses 0x08 to 0x57 are accepted and 0x58 is refused.
        if (arg1 < FirstTableAddress || arg1 >= FirstTableAddress + TableSize) {
            return Refused;
        }
        m_table[arg1 - FirstTableAddress] = char(arg2);
        return Ok;
    case ReadTable:
        return m_table + Ok;
    default:
        return Unknown;
    }
}
