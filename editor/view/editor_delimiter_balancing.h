#pragma once

#include "editor/view/editor_text_operations.h"

namespace qv {

// Grows, shrinks or shifts each selection to a balanced construct: a bracket pair with its brackets, or
// a string, comment, variable or indentation block as the grammar's scopes mark it. All selections are
// handled in one call.
class EditorDelimiterBalancing {
public:
    enum class Mode { Outwards, Inwards, Left, Right };

    // A candidate range and how many characters at its ends are the construct's delimiters.
    struct PossibleSelection {
        Range range;
        qint64 openingLength = 0;
        qint64 closingLength = 0;
    };

    explicit EditorDelimiterBalancing(EditorTextOperations& operations);

    static void registerCommands(ActionRegistry& registry);

    void balanceDelimiters(Mode mode);
    // The range one selection becomes, or nothing.
    std::optional<Range> balancedRange(Range selection, Mode mode);

private:
    // Kinds of pass: 0 enclosing, 1 inside, 2 before, 3 after.
    QList<PossibleSelection> candidates(Range range, int kind, const QList<std::pair<QString, QString>>& pairs);
    std::optional<PossibleSelection> scopeCandidate(
        Range range, int kind, const QString& key, const QString& selector, const QStringList& delimiters);
    std::optional<PossibleSelection> bracketCandidate(
        Range range, int kind, const QList<std::pair<QString, QString>>& pairs, const QList<PossibleSelection>& scopes);
    static std::optional<Range> choose(QList<PossibleSelection> candidates, Range range, int kind);

    EditorTextOperations& m_operations;
    Editor& m_editor;
};

} // namespace qv
