#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <array>
#include <vector>

namespace qv::detail {

// A paragraph shaped by QTextLayout, with the map between its characters and the display string
// the typesetter made of them (characters left out map to the display index of what follows; the
// paragraph's terminator is left out).
struct ShapedParagraph {
    // Everything the layout's lines were made from: QTextLayout makes the same lines of the same inputs,
    // so a paragraph laid out again with inputs alike keeps them instead of being shaped anew.
    struct Inputs {
        QString display;
        QFont font;
        QList<QTextLayout::FormatRange> formats;
        QTextOption::WrapMode wrapMode = QTextOption::NoWrap;
        QList<QTextOption::Tab> tabs;
        double tabStopDistance = 0;
        Qt::Alignment alignment;
        // The widths given to the first line and to the others.
        double firstLineWidth = 0;
        double lineWidth = 0;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };
    Inputs inputs;
    QTextLayout layout;
    std::vector<int> charToDisplay; // paragraph length + 1 entries
    // Display length + 1 entries: the character shown at each index, and at the end the terminator's
    // first character (the paragraph's length without one).
    std::vector<int> displayToChar;
    // Every character is printable ASCII or a tab, drawn without shaping and without letter spacing (in
    // one font or several): the line's glyphs follow its characters one for one (tabs have none).
    bool unshapedAscii = false;
    // The caret xs last asked of the layout, which never changes once made: a key asks for its caret
    // several times, between the ends of its line.
    struct CaretX {
        int line = -1;
        int cursor = -1;
        double x = 0;
    };
    std::array<CaretX, 4> caretXs;
    std::size_t nextCaretX = 0;
    // Likewise the cursors last found at an x: the edges of the visible band are asked for several times
    // a key, and in a long line each answer walks the line's glyphs up to it.
    struct CursorAtX {
        int line = -1;
        QTextLine::CursorPosition position = QTextLine::CursorBetweenCharacters;
        double x = 0;
        int cursor = 0;
    };
    std::array<CursorAtX, 8> cursorsAtX;
    std::size_t nextCursorAtX = 0;

    // The layout's xToCursor on line, remembered.
    int cursorAtX(int line, double x, QTextLine::CursorPosition position)
    {
        for (const CursorAtX& known : cursorsAtX) {
            if (known.line == line && known.position == position && known.x == x)
                return known.cursor;
        }
        const int cursor = layout.lineAt(line).xToCursor(x, position);
        cursorsAtX[nextCursorAtX] = { line, position, x, cursor };
        nextCursorAtX = (nextCursorAtX + 1) % cursorsAtX.size();
        return cursor;
    }
    // Forgets what was remembered of the lines, whose positions are set again.
    void forgetLinePositions()
    {
        caretXs = {};
        nextCaretX = 0;
        cursorsAtX = {};
        nextCursorAtX = 0;
    }
};

} // namespace qv::detail
