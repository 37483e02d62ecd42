#pragma once

#include <QPointer>
#include <QString>
#include <QtGlobal>

namespace qv {

class TextFinder;

// How a finder reads its search text. Stored as the number it has always had; a number without a name
// here makes no pattern, and a search with it finds nothing.
enum class TextFinderMatchingType : qint64 {
    Contains = 0, // a plain substring search
    StartsWith = 1, // the text escaped, "\b" in front when it begins with a word character
    FullWord = 2, // "\b" in front and behind, where the text begins and ends with word characters
    EndsWith = 3, // "\b" behind when it ends with a word character
    RegularExpression = 4, // the text itself is the pattern
    FlexibleWhitespace = 5, // words and punctuation in order, white space between them flexible
};

enum class TextFinderOperation : qint64 {
    Find = 0,
    Replace = 1, // the find bar shows its replace row
};

// One search configuration: the application's shared search, a recent search, what a client is told.
// A plain record; two are equal when every field is.
struct TextFinderSearch {
    QString searchString;
    TextFinderOperation operation = TextFinderOperation::Find;
    TextFinderMatchingType matchingType = TextFinderMatchingType::Contains;
    QString replacement;
    bool ignoreCase = false;
    bool wrapAround = false;
    // The finder that made this record the shared search; not owned.
    QPointer<TextFinder> createdBy;
    // Set on the most recent recent search once a find action runs; further typing then starts a new one.
    bool finalized = false;

    friend bool operator==(const TextFinderSearch& a, const TextFinderSearch& b);
};

} // namespace qv
