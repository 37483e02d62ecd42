#pragma once

#include "platform/range.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

namespace qv {

// The one line shown for a match in the project search results: the match in the text around it, cut
// to a readable piece. Positions are UTF-16 units.
struct SearchResultContext {
    static constexpr Index CharactersBeforeMatch = 20;
    static constexpr Index MaximumLength = 500;
    // Shown in place of every line break left in the context.
    static constexpr QChar LineBreakMark = QChar(0x23CE);

    // The context with runs of blanks collapsed and line breaks shown as LineBreakMark.
    QString text;
    // The match within `text`; empty when the match lies outside the text.
    Range highlight = Range(0, 0);
    // Where LineBreakMark stands in `text`.
    QList<Index> lineBreaks;
    // For each character of `text`, where it comes from in the file's text.
    QList<Index> sources;
    // The file's syntax colours over `text` (runs of one colour; none for plain text).
    struct ColorRun {
        Range range;
        QColor color;
    };
    QList<ColorRun> colors;

    // The context of `match` in `fileText` (the match is clamped to the text):
    // - It starts at the first non-blank of the match's line when the match is at most 20 characters
    //   after it, else at the first whole word within the 20 characters before the match.
    // - It ends at the end of the line that holds the match's end, at most 500 characters on.
    // - Unless the match begins or ends with a blank, runs of spaces and tabs outside the match become
    //   one space and the line's indentation is dropped.
    static SearchResultContext forMatch(const QString& fileText, Range match);

    // "Name: " and the file's name, with the match (a range in the name) highlighted up to its end.
    static constexpr QStringView NameLabel = u"Name: ";
    static SearchResultContext forNameMatch(const QString& fileName, Range match);
};

// The location shown beside a file in the results: its folder relative to the common root of the
// searched places; empty when the searched place is the file itself or the root is too short to say
// anything.
QString searchResultLocationText(const QString& path, const QStringList& searchPaths);

} // namespace qv
