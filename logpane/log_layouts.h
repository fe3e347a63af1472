#pragma once

#include <QFont>
#include <QHash>
#include <QList>
#include <QTextLayout>

#include <array>
#include <functional>
#include <list>
#include <memory>
#include <vector>

class LogLines;
class QPainter;

// The log pane's laid-out lines, kept while they are likely to be shown
// again. A line's layout is known by the line, counted from the bottom so
// that lines logged above leave it in place, and is dropped when the line
// changes. A long line (a switch that never ends its line, a pasted
// megabyte) is laid out in pieces, and only the pieces in view, so that
// showing or editing it costs what is visible, not its length. The cache
// keeps a few screens of lines within a budget of bytes. It owns the font,
// and measures text in it.
class LogLayouts
{
public:
    using Measure = std::function<qreal(QStringView)>;

    // The input method's text not yet committed, drawn at the caret.
    struct Preedit
    {
        QString text;
        int cursor = 0;
        QList<QTextLayout::FormatRange> formats; // from the preedit's start
    };

    // Text is measured in the font, or, where given, by the measure.
    explicit LogLayouts(const LogLines &lines, Measure measure = {});
    ~LogLayouts();

    // Takes the font's measures, and drops what was laid out or measured
    // in the font before.
    void setFont(const QFont &font);
    int lineHeight() const { return m_lineHeight; }
    // The width of a text laid out as a line, without laying it out where
    // the font allows.
    qreal advance(QStringView text) const;
    // How many lines to keep: those on screen, with room for a scroll.
    void setCapacity(int lines);

    // The width of a line's text as the pane lays it out. A long line is
    // measured piece by piece, and pieces measured before are not measured
    // again, so that an edit costs the pieces it changed.
    qreal lineWidth(QStringView text);

    qreal x(int line, int column);
    // The column nearest to an x position.
    int column(int line, qreal x);
    qreal width(int line);
    // The edges of the character after and before a column.
    int nextCharacter(int line, int column);
    int previousCharacter(int line, int column);
    // What to draw of a line: the part between two x positions of its own,
    // the columns [selectedFrom, selectedTo) selected, the caret's column
    // (-1 when it is on another line) and whether it shows.
    struct Drawing
    {
        qreal left = 0;
        qreal right = 0;
        int selectedFrom = 0;
        int selectedTo = 0;
        QTextCharFormat selected;
        int caret = -1;
        bool caretShown = false;
        int caretWidth = 1;
        const Preedit *preedit = nullptr;
    };
    void draw(QPainter *painter, int line, const QPointF &origin, const Drawing &drawing);

    // Lines [line, line + removed) became [line, line + added).
    void linesChanged(int line, int removed, int added);
    void clear();

private:
    struct Piece
    {
        int start = 0;
        int length = 0;
        qreal x = 0; // from the line's start, along its direction
        qreal width = 0;
        qreal visualX = 0;    // where it stands on screen
        bool against = false; // in a run of the other direction than the line's
        std::unique_ptr<QTextLayout> layout;
    };
    struct Entry
    {
        int fromBottom = 0;
        QString text;
        std::vector<Piece> pieces;
        bool rightToLeft = false; // of a line in pieces
        qsizetype laidOut = 0;    // characters of the pieces laid out
    };

    Entry &entry(int line);
    Piece &pieceAt(Entry &entry, int column);
    Piece &pieceAtX(Entry &entry, qreal x);
    QTextLayout &layoutOf(Entry &entry, Piece &piece);
    struct PieceEnd
    {
        int start = 0;
        qreal x = 0;
        bool against = false; // the piece from here reads against the line
    };
    const std::vector<PieceEnd> &split(QStringView text);
    qreal pieceWidth(QStringView piece);
    qreal measure(QStringView text) const;
    static void place(Entry &entry);
    static qreal piecesWidth(const Entry &entry);
    static Qt::LayoutDirection directionOf(const Entry &entry, const Piece &piece);
    std::unique_ptr<QTextLayout>
    makeLayout(const QString &text, Qt::LayoutDirection direction = Qt::LayoutDirectionAuto,
               const std::function<void(QTextLayout &)> &prepare = nullptr) const;
    void trim();
    qsizetype cost(const Entry &entry) const;

    const LogLines &m_lines;
    Measure m_measure;
    QFont m_font;
    int m_lineHeight = 1;
    bool m_fixedPitch = false;
    // Advances of the Latin-1 characters in a fixed-pitch font, so that a
    // logged line is measured without laying it out.
    std::array<qreal, 256> m_advances {};
    std::list<Entry> m_entries;              // the most recently used first
    QHash<std::size_t, qreal> m_pieceWidths; // by the pieces' text
    QString m_splitText;                     // the long line measured last
    std::vector<PieceEnd> m_split;
    bool m_splitRightToLeft = false;
    int m_capacity = 100;
};
