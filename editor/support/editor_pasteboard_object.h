#pragma once

#include "platform/range.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qv {

class Pasteboard;

// The clipboard type of the copied selections' contexts, and that of their line counts.
inline const QString EditorPasteboardType = QStringLiteral("com.tamberine.Quorvel.EditorPasteboardType");
inline const QString EditorPasteboardMultipleTextSelectionType
    = QStringLiteral("com.tamberine.Quorvel.MultipleTextSelection");

// Keys of a clip's context.
inline const QString EditorPasteboardTabModeKey = QStringLiteral("EditorPasteboardTabMode");
inline const QString EditorPasteboardMissingIndentationKey = QStringLiteral("EditorPasteboardMissingIndentation");
inline const QString EditorPasteboardGrammarScopeKey = QStringLiteral("EditorPasteboardGrammarScope");
inline const QString EditorPasteboardLanguageUUIDKey = QStringLiteral("EditorPasteboardQuorvelLanguageUUID");

// The clipboard item through which an editor copies all its selections at once and pastes them back one
// per caret: one string (with an optional HTML rendering) and one context per copied selection. It is
// written as plain text (the clips joined by line feeds), HTML when a clip has one, the line counts of the
// clips and the contexts (JSON); it reads back from any clipboard that holds text, so that text copied in
// another program pastes as one entry. Clipboard data is outside input: it is read as checked JSON, and
// counts beyond the text are cut. A value type; main thread only where a pasteboard is involved.
class EditorPasteboardObject {
public:
    EditorPasteboardObject() = default;

    // The number of entries: trailing entries equal to the default string do not count; at least 1.
    qsizetype count() const;
    void setString(const QString& string, qsizetype index, const QString& html = QString());
    void setContextInfo(const QVariantMap& context, qsizetype index);
    // The entry's text with the indentation missing before its first line put back.
    QString stringAtIndex(qsizetype index) const;
    // The entry's text as it was selected.
    QString rawStringAtIndex(qsizetype index) const;
    QVariantMap contextInfoAtIndex(qsizetype index) const;
    qsizetype repeatingIndexForIndex(qsizetype index) const { return index % count(); }

    // The representations written to a clipboard.
    QString plainText() const;
    QString html() const; // empty when no entry has HTML
    QList<qint64> lineCounts() const;
    QVariantList contexts() const;

    // Replaces the pasteboard's contents by this object; false when nothing could be written.
    bool writeToPasteboard(Pasteboard& pasteboard) const;
    // The object a pasteboard holds: the editor's own, or any text (a file URL gives its path); nullopt when
    // it holds no text at all.
    static std::optional<EditorPasteboardObject> readFromPasteboard(const Pasteboard& pasteboard);
    // Whether the pasteboard holds clips written by an editor.
    static bool pasteboardHoldsEditorClips(const Pasteboard& pasteboard);
    // The lines of a text as the line counts see them: an empty text is one line, a final line break adds an
    // empty one.
    static Index lineCountOfString(const QString& string);
    // A context from the clipboard with only the known keys of the right types (the tab width bounded).
    static QVariantMap checkedContext(const QVariantMap& context);

private:
    struct Entry {
        QString string;
        QString html;
        QVariantMap context;
    };
    // Entries up to the last one that differs from the defaults.
    qsizetype storedCount() const;

    QList<Entry> m_entries;
    QString m_defaultString;
};

} // namespace qv
