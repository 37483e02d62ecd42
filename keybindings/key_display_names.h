#pragma once

#include <QKeySequence>
#include <QString>

namespace qv {

// Names of key-equivalent strings as users read them: the glyph form ("⌃⌥⇧⌘S", "fn▲", "F5", steps of a
// sequence joined by a blank) and the desktop's text form ("Ctrl+Shift+S"; Command is Ctrl, Option Alt,
// Control Meta).
class KeyDisplayNames {
public:
    // Joins the steps of a key sequence inside one binding's key.
    static constexpr char16_t SequenceSeparator = 0xF8F0;
    // Joins alternative triggers of a recorded key (U+0F80 and the digit zero).
    static QString alternativesSeparator()
    {
        return QStringLiteral("\u0F80"
                              "0");
    }

    // The glyph name of one key or one sequence; a null string for an empty one.
    static QString displayName(const QString& keyEquivalent);
    // The name of a key recorder's title, which may start with a timing mark and hold alternatives, in
    // the desktop's text form. An empty title reads as placeholder and sets *isMeta.
    static QString recorderTitleDisplayName(const QString& title, const QString& placeholder, bool* isMeta = nullptr);

    // "Ctrl+Shift+S"; steps of a sequence joined by ", ".
    static QString shortcutText(const QString& keyEquivalent);
    // The first step as a Qt key sequence (empty for a pseudo key or an empty string).
    static QKeySequence keySequence(const QString& keyEquivalent);
};

} // namespace qv
