#include "log_accessible.h"

#include "log_document.h"
#include "log_text_edit.h"
#include "log_words.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <utility>

namespace {

using Position = LogPosition;
using Boundary = QAccessible::TextBoundaryType;

// A range of the whole text, in offsets.
struct Span
{
    int start = 0;
    int end = 0;
};

// The character, word, sentence or line around an offset, found on the lines
// around it only, so that a query costs the same in a pane of any length.
// Words and sentences are those of Qt's own text boxes, as screen readers
// already read them there.
class Units
{
public:
    explicit Units(const LogDocument &document)
        : m_document(document)
    { }

    Span at(int offset, Boundary boundary)
    {
        const Position position = m_document.positionOf(offset);
        const int lineStart = offset - position.column;
        const int length = m_document.lineLength(position.line);
        switch (boundary) {
        case QAccessible::CharBoundary:
            if (position.column >= length) {
                // The line break, or nothing at the end of the text.
                const bool last = position.line + 1 >= m_document.lineCount();
                return {offset, last ? offset : offset + 1};
            }
            return grapheme(position, lineStart);
        case QAccessible::WordBoundary: {
            const auto [start, end] =
                LogWords::at(m_document.lineText(position.line), position.column);
            return {lineStart + start, lineStart + end};
        }
        case QAccessible::SentenceBoundary:
            return sentence(position, lineStart);
        case QAccessible::ParagraphBoundary:
        case QAccessible::LineBoundary:
            return {lineStart, lineStart + length};
        case QAccessible::NoBoundary:
            break;
        }
        return {0, m_document.characterCount()};
    }

    // Qt's text boxes answer the unit at the same offset again where the
    // next one is on another line, or after blanks; a screen reader asking
    // for the next word or line would never get past it. Here the answer
    // always moves on, and is empty at the end of the text.
    Span after(int offset, Boundary boundary)
    {
        const int count = m_document.characterCount();
        const Span here = at(offset, boundary);
        const Position position = m_document.positionOf(offset);
        const int lineStart = offset - position.column;
        const int lineEnd = lineStart + m_document.lineLength(position.line);
        const bool lastLine = position.line + 1 >= m_document.lineCount();
        const auto movesOn = [&](Span next) {
            return next.start > here.start && next.start >= here.end;
        };
        switch (boundary) {
        case QAccessible::CharBoundary:
            return here.end > here.start ? at(here.end, boundary) : Span {count, count};
        case QAccessible::WordBoundary:
        case QAccessible::SentenceBoundary: {
            Span next = at(here.end, boundary);
            if (movesOn(next)) {
                return next;
            }
            if (boundary == QAccessible::WordBoundary) {
                const int column = here.end - lineStart;
                const int word = LogWords::next(m_document.lineText(position.line), column);
                if (word != column) {
                    next = at(lineStart + word, boundary);
                    if (movesOn(next)) {
                        return next;
                    }
                }
            }
            return lastLine ? Span {count, count} : at(lineEnd + 1, boundary);
        }
        case QAccessible::ParagraphBoundary:
        case QAccessible::LineBoundary:
            return lastLine ? Span {count, count} : at(lineEnd + 1, boundary);
        case QAccessible::NoBoundary:
            break;
        }
        return {count, count};
    }

    // As after(), the other way; empty at the start of the text.
    Span before(int offset, Boundary boundary)
    {
        const Span here = at(offset, boundary);
        const Position position = m_document.positionOf(offset);
        const int lineStart = offset - position.column;
        switch (boundary) {
        case QAccessible::CharBoundary:
            return here.start > 0 ? at(here.start - 1, boundary) : Span {0, 0};
        case QAccessible::WordBoundary:
        case QAccessible::SentenceBoundary:
            if (here.start > lineStart) {
                Span previous = at(here.start - 1, boundary);
                if (previous.start < here.start) {
                    return previous;
                }
                if (boundary == QAccessible::WordBoundary) {
                    const int column = here.start - lineStart;
                    const int word = LogWords::previous(m_document.lineText(position.line), column);
                    if (word != column) {
                        previous = at(lineStart + word, boundary);
                        if (previous.start < here.start) {
                            return previous;
                        }
                    }
                }
            }
            return position.line > 0 ? at(lineStart - 1, boundary) : Span {0, 0};
        case QAccessible::ParagraphBoundary:
        case QAccessible::LineBoundary:
            return position.line > 0 ? at(lineStart - 1, boundary) : Span {0, 0};
        case QAccessible::NoBoundary:
            break;
        }
        return {0, 0};
    }

private:
    // The whole grapheme, also for an offset inside one: half an emoji is
    // no character to read.
    Span grapheme(Position position, int lineStart) const
    {
        const QString text = m_document.lineText(position.line);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        finder.setPosition(position.column);
        const int start =
            finder.isAtBoundary() ? position.column : std::max(0, int(finder.toPreviousBoundary()));
        finder.setPosition(position.column);
        const qsizetype end = finder.toNextBoundary();
        return {lineStart + start, lineStart + (end < 0 ? int(text.size()) : int(end))};
    }

    // The sentence as Qt's text boxes find it for a screen reader, in the
    // same steps: the finder moved back to the sentence's start, then on.
    Span sentence(Position position, int lineStart) const
    {
        const QString text = m_document.lineText(position.line);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, text);
        finder.setPosition(position.column);
        qsizetype start = position.column;
        if (!(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) {
            start = finder.toPreviousBoundary();
        }
        const qsizetype end = finder.toNextBoundary();
        return {lineStart + (start < 0 ? 0 : int(start)),
                lineStart + (end < 0 ? int(text.size()) : int(end))};
    }

    const LogDocument &m_document;
};

class LogAccessible : public QAccessibleWidget,
                      public QAccessibleTextInterface,
                      public QAccessibleEditableTextInterface
{
public:
    explicit LogAccessible(LogTextEdit *pane)
        : QAccessibleWidget(pane, QAccessible::EditableText)
    { }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectableText = true;
        state.multiLine = true;
        state.editable = pane() != nullptr;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface *>(this);
        }
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface *>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // The value stays QAccessibleWidget's (empty): the whole text of a
    // million lines is no answer to build on every ask. Setting it replaces
    // the text as an edit would.
    void setText(QAccessible::Text type, const QString &text) override
    {
        LogTextEdit *edit = pane();
        if (type == QAccessible::Value) {
            if (edit) {
                edit->replaceText({}, edit->document().end(), text);
            }
            return;
        }
        QAccessibleWidget::setText(type, text);
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const LogTextEdit *edit = pane();
        if (!edit || selectionIndex != 0 || !edit->hasSelection()) {
            return;
        }
        const LogDocument &document = edit->document();
        *startOffset = document.offsetOf(document.selectionStart());
        *endOffset = document.offsetOf(document.selectionEnd());
    }

    int selectionCount() const override
    {
        const LogTextEdit *edit = pane();
        return edit && edit->hasSelection() ? 1 : 0;
    }

    void addSelection(int startOffset, int endOffset) override
    {
        setSelection(0, startOffset, endOffset);
    }

    void removeSelection(int selectionIndex) override
    {
        LogTextEdit *edit = pane();
        if (edit && selectionIndex == 0 && edit->hasSelection()) {
            edit->setCursorPosition(edit->cursorPosition());
        }
    }

    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        LogTextEdit *edit = pane();
        if (edit && selectionIndex == 0) {
            edit->setSelection(positionOf(*edit, startOffset), positionOf(*edit, endOffset));
        }
    }

    int cursorPosition() const override
    {
        const LogTextEdit *edit = pane();
        return edit ? edit->document().offsetOf(edit->cursorPosition()) : 0;
    }

    void setCursorPosition(int position) override
    {
        if (LogTextEdit *edit = pane()) {
            edit->setCursorPosition(positionOf(*edit, position));
        }
    }

    QString text(int startOffset, int endOffset) const override
    {
        const LogTextEdit *edit = pane();
        if (!edit) {
            return {};
        }
        if (endOffset == -1) {
            endOffset = edit->document().characterCount();
        }
        return edit->document().text(positionOf(*edit, startOffset), positionOf(*edit, endOffset));
    }

    int characterCount() const override
    {
        const LogTextEdit *edit = pane();
        return edit ? edit->document().characterCount() : 0;
    }

    QString textBeforeOffset(int offset, Boundary boundary, int *startOffset,
                             int *endOffset) const override
    {
        return textOfUnit(offset, boundary, startOffset, endOffset, &Units::before);
    }

    QString textAfterOffset(int offset, Boundary boundary, int *startOffset,
                            int *endOffset) const override
    {
        return textOfUnit(offset, boundary, startOffset, endOffset, &Units::after);
    }

    QString textAtOffset(int offset, Boundary boundary, int *startOffset,
                         int *endOffset) const override
    {
        return textOfUnit(offset, boundary, startOffset, endOffset, &Units::at);
    }

    QRect characterRect(int offset) const override
    {
        const LogTextEdit *edit = pane();
        if (!edit || offset < 0 || offset >= edit->document().characterCount()) {
            return {};
        }
        QRect rect = rectOf(*edit, Units(edit->document()).at(offset, QAccessible::CharBoundary));
        rect.moveTopLeft(edit->viewport()->mapToGlobal(rect.topLeft()));
        return rect;
    }

    int offsetAtPoint(const QPoint &point) const override
    {
        const LogTextEdit *edit = pane();
        if (!edit) {
            return -1;
        }
        const QPoint inViewport = edit->viewport()->mapFromGlobal(point);
        if (!edit->viewport()->rect().contains(inViewport)) {
            return -1;
        }
        // The nearest caret place; on a character's right half, that is
        // after the character under the point.
        const LogDocument &document = edit->document();
        const Position position = edit->positionAt(inViewport);
        const int offset = document.offsetOf(position);
        if (position.column > 0) {
            const Span previous = Units(document).at(offset - 1, QAccessible::CharBoundary);
            if (rectOf(*edit, previous).contains(inViewport)) {
                return previous.start;
            }
        }
        return offset;
    }

    void scrollToSubstring(int startIndex, int endIndex) override
    {
        if (LogTextEdit *edit = pane()) {
            // The start last, so that it is shown when both do not fit.
            edit->ensureVisible(positionOf(*edit, endIndex));
            edit->ensureVisible(positionOf(*edit, startIndex));
        }
    }

    // One run a line's text, and one its line break, as in Qt's text boxes:
    // a screen reader reads a line up to the end of its last run.
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = -1;
        const LogTextEdit *edit = pane();
        if (!edit) {
            return {};
        }
        const LogDocument &document = edit->document();
        const int count = document.characterCount();
        // -2 stands for the caret, -1 and the end for the last character.
        if (offset == -2) {
            offset = document.offsetOf(edit->cursorPosition());
        }
        if (offset == -1 || offset == count) {
            offset = count - 1;
        }
        if (offset < 0 || offset > count) {
            return {};
        }
        const Position position = document.positionOf(offset);
        const int length = document.lineLength(position.line);
        if (position.column < length) {
            *startOffset = offset - position.column;
            *endOffset = *startOffset + length;
        } else {
            *startOffset = offset;
            *endOffset = offset + 1;
        }
        return attributesOf(edit->font());
    }

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override
    {
        replaceText(startOffset, endOffset, QString());
    }

    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }

    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        if (LogTextEdit *edit = pane()) {
            edit->replaceText(positionOf(*edit, startOffset), positionOf(*edit, endOffset), text);
        }
    }

private:
    // Null once the pane is gone, and while it is being destroyed.
    LogTextEdit *pane() const { return qobject_cast<LogTextEdit *>(object()); }

    // The text's look in the words of IAccessible2's text attributes, as
    // Qt's text boxes say it of plain text.
    static QString attributesOf(const QFont &font)
    {
        QString attributes;
        QString family = font.families().value(0);
        if (!family.isEmpty()) {
            for (const QChar special : QStringView(u"\\:,=;\"")) {
                family.replace(special, QStringLiteral("\\") + special);
            }
            attributes += QStringLiteral("font-family:\"%1\";").arg(family);
        }
        if (const int size = font.pointSize(); size > 0) {
            attributes += QStringLiteral("font-size:%1pt;").arg(size);
        }
        attributes += QLatin1String(font.weight() > QFont::Normal ? "font-weight:bold;"
                                                                  : "font-weight:normal;");
        attributes +=
            QLatin1String(font.style() == QFont::StyleItalic        ? "font-style:italic;"
                              : font.style() == QFont::StyleOblique ? "font-style:oblique;"
                                                                    : "font-style:normal;");
        attributes += QLatin1String("text-position:baseline;text-align:left;");
        return attributes;
    }

    static Position positionOf(const LogTextEdit &edit, int offset)
    {
        const LogDocument &document = edit.document();
        return document.positionOf(std::clamp(offset, 0, document.characterCount()));
    }

    QString textOfUnit(int offset, Boundary boundary, int *startOffset, int *endOffset,
                       Span (Units::*find)(int, Boundary)) const
    {
        *startOffset = *endOffset = -1;
        const LogTextEdit *edit = pane();
        if (!edit) {
            return {};
        }
        const LogDocument &document = edit->document();
        const int count = document.characterCount();
        // -1 stands for the end of the text, as in Qt's own text interface.
        if (offset == -1) {
            offset = count;
        }
        if (offset < 0 || offset > count) {
            return {};
        }
        Units units(document);
        const Span span = (units.*find)(offset, boundary);
        *startOffset = span.start;
        *endOffset = span.end;
        return document.text(document.positionOf(span.start), document.positionOf(span.end));
    }

    // A character's box in the viewport: from the caret place before it to
    // the one after it; a line break is as wide as a space.
    static QRect rectOf(const LogTextEdit &edit, Span character)
    {
        const LogDocument &document = edit.document();
        const Position position = document.positionOf(character.start);
        const QRect caret = edit.cursorRect(position);
        int left = caret.x();
        int right;
        if (position.column < document.lineLength(position.line)) {
            right =
                edit.cursorRect({position.line, position.column + character.end - character.start})
                    .x();
        } else {
            right = left + QFontMetrics(edit.font()).horizontalAdvance(QLatin1Char(' '));
        }
        if (right < left) { // right to left
            std::swap(left, right);
        }
        return QRect(left, caret.y(), std::max(1, right - left), caret.height());
    }
};

QAccessibleInterface *createInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String("LogTextEdit")) {
        if (auto *pane = qobject_cast<LogTextEdit *>(object)) {
            return new LogAccessible(pane);
        }
    }
    return nullptr;
}

} // namespace

void installLogAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(createInterface);
        return true;
    }();
    Q_UNUSED(installed);
}
