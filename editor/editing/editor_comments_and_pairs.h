#pragma once

#include "editor/editing/editor_indentation_commands.h"
#include "editor/history/editor_saved_ranges.h"

namespace qv {

// Commenting lines, surrounding selections with pairs of strings, and deleting an empty pair at once.
class EditorCommentsAndPairs {
public:
    EditorCommentsAndPairs(
        EditorEditingHost& host, EditorIndentationCommands& indentation, EditorSavedRangesTable& saved)
        : m_host(host)
        , m_indentation(indentation)
        , m_saved(saved)
    {
    }

    void toggleCommentedSelection();
    // Replaces `range` by a comment marker (or removes one), keeping the text behind it at its column
    // where the line's leading white space allows.
    void doCommentTextChange(Range range, const QString& replacement);
    Index widthOfRange(Range range, QStringView text) const;

    void singleQuoteSelection() { surroundSelectionWithString(QStringLiteral("'"), QStringLiteral("'")); }
    void doubleQuoteSelection() { surroundSelectionWithString(QStringLiteral("\""), QStringLiteral("\"")); }
    void parenthesizeSelection() { surroundSelectionWithString(QStringLiteral("("), QStringLiteral(")")); }
    void bracketSelection() { surroundSelectionWithString(QStringLiteral("["), QStringLiteral("]")); }
    void braceSelection() { surroundSelectionWithString(QStringLiteral("{"), QStringLiteral("}")); }
    // Asks for a string; once the prompt ends with one, `surround` wraps every selection with it at both
    // ends. The prompt may end after this object is gone, so `surround` must reach the editor on its own.
    void surroundSelectionWithCustomString(const std::function<void(const QString&)>& surround);
    // Wraps every selection in the pair, or unwraps it when the pair is already there (inside or around).
    void surroundSelectionWithString(const QString& start, const QString& end);

    // Deletes an empty pair of brackets or quotes around `index`; true when something was deleted.
    bool deleteCharacterPairAtIndex(Index index);

    static inline const QString DeleteCharacterPairName = QStringLiteral("_deleteCharacterPairString");

private:
    bool isCommented(Range selection, QList<IndentationScope>& comments) const;
    void uncomment(const QList<IndentationScope>& comments);
    void comment();

    EditorEditingHost& m_host;
    EditorIndentationCommands& m_indentation;
    EditorSavedRangesTable& m_saved;
};

} // namespace qv
