#ifndef SWITCH_MODEL_H
#define SWITCH_MODEL_H

#include <QByteArray>
#include <QList>

// How the simulated switch misbehaves. The model applies the content side
// (short, long, silent); whoever carries the bytes applies the timing.
struct SwitchBehaviour
{
    int replyDelayMs = 0;       // pause between a complete frame and its reply
    int byteGapMs = 0;          // pause between reply bytes; 0 sends a reply in one piece
    int dropBytes = 0;          // answer short: each reply loses this many bytes at its end
    QByteArray extraBytes;      // answer long: appended to each reply
    bool silent = false;        // no reply at all; the frames are heard but not acted upon
    int silentAfterFrames = -1; // falls silent after answering this many frames; -1 never
    int misbehaveFromFrame = 0; // dropBytes and extraBytes apply from this frame on
};

// The switch's side of every frame. A frame is three bytes on the line:
// the command byte and two argument bytes. Frame counts in SwitchBehaviour
// start at 0 with each setBehaviour(), so a behaviour can be changed midway.
class SwitchModel
{
public:
    static constexpr int FrameLength = 3;
    static constexpr int TableSize = 80;
    static constexpr int FirstTableAddress = 0x08;
    static constexpr int InputCount = 8;

    enum Command : quint8 {
        Echo = 0x00,
        Info = 0x01,
        GetInput = 0x02,
        SetInput = 0x03,
        IrDetectEnable = 0x04,
        IrDetectDisable = 0x05,
        IrValueSet = 0x06,
        IrValueGet = 0x07,
        WriteTableEntry = 0x09,
        ReadTable = 0x0A,
    };

    SwitchModel();

    // Buffers a partial frame for the next call; returns the replies of every
    // frame completed by these bytes, concatenated.
    QByteArray receive(const QByteArray &bytes);

    // Forgets a partial frame, as the switch does when the line goes dead.
    void discardPartialFrame();

    QByteArray table() const { return m_table; }
    // Takes the first 80 bytes; a shorter table is padded with zeros.
    void setTable(const QByteArray &table);
    int input() const { return m_input; }
    bool irDetect() const { return m_irDetect; }
    quint8 irValue() const { return m_irValue; }

    QList<QByteArray> frames() const { return m_frames; }
    void clearFrames() { m_frames.clear(); }

    SwitchBehaviour behaviour() const { return m_behaviour; }
    void setBehaviour(const SwitchBehaviour &behaviour);

private:
    QByteArray answer(const QByteArray &frame);
    QByteArray act(const QByteArray &frame);

    QByteArray m_table;
    int m_input = 0;
    bool m_irDetect = false;
    quint8 m_irValue = 0;
    QByteArray m_partial;
    QList<QByteArray> m_frames;
    SwitchBehaviour m_behaviour;
    int m_framesSinceBehaviour = 0;
};

#endif // SWITCH_MODEL_H
