#pragma once

#include "platform/observer_token.h"

#include <QFont>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <array>
#include <memory>

namespace qv {

class UserDefaultsController;
class ValueTransformer;

// The settings of an editor, in their fixed order: (property name, its capitalised form, type). The
// user-defaults key of a setting is the capitalised form, except "NSTextKillRingSize" for
// textKillRingSize.
#define QV_EDITOR_PREFERENCES(X)                                                                                       \
    X(multipleSelectionsEventMasks, MultipleSelectionsEventMasks, QVariantList)                                        \
    X(compoundCommandsEnabled, CompoundCommandsEnabled, bool)                                                          \
    X(threeFingerLookupEnabled, ThreeFingerLookupEnabled, bool)                                                        \
    X(breakLinesAtAnyCharacter, BreakLinesAtAnyCharacter, bool)                                                        \
    X(font, Font, QFont)                                                                                               \
    X(fontLigatures, FontLigatures, bool)                                                                              \
    X(fontAntialiasing, FontAntialiasing, bool)                                                                        \
    X(fontSmoothing, FontSmoothing, bool)                                                                              \
    X(syntaxHighlightingEnabled, SyntaxHighlightingEnabled, bool)                                                      \
    X(lineHeight, LineHeight, double)                                                                                  \
    X(scrollMarkersEnabled, ScrollMarkersEnabled, bool)                                                                \
    X(indentWrappedLines, IndentWrappedLines, bool)                                                                    \
    X(indentWrappedLinesLevel, IndentWrappedLinesLevel, double)                                                        \
    X(spacesIndentationSingleUnit, SpacesIndentationSingleUnit, bool)                                                  \
    X(autoIndentWhileTyping, AutoIndentWhileTyping, bool)                                                              \
    X(autoIndentOnPaste, AutoIndentOnPaste, bool)                                                                      \
    X(closeBracketsEnabled, CloseBracketsEnabled, bool)                                                                \
    X(closeCurlyBrackets, CloseCurlyBrackets, bool)                                                                    \
    X(closeParens, CloseParens, bool)                                                                                  \
    X(closeSquareBrackets, CloseSquareBrackets, bool)                                                                  \
    X(closeLessThan, CloseLessThan, bool)                                                                              \
    X(closeDoubleQuote, CloseDoubleQuote, bool)                                                                        \
    X(closeSingleQuote, CloseSingleQuote, bool)                                                                        \
    X(closeBacktick, CloseBacktick, bool)                                                                              \
    X(jumpPastBracketsEnabled, JumpPastBracketsEnabled, bool)                                                          \
    X(jumpPastCurlyBrackets, JumpPastCurlyBrackets, bool)                                                              \
    X(jumpPastParens, JumpPastParens, bool)                                                                            \
    X(jumpPastSquareBrackets, JumpPastSquareBrackets, bool)                                                            \
    X(jumpPastGreaterThan, JumpPastGreaterThan, bool)                                                                  \
    X(jumpPastDoubleQuote, JumpPastDoubleQuote, bool)                                                                  \
    X(jumpPastSingleQuote, JumpPastSingleQuote, bool)                                                                  \
    X(jumpPastBacktick, JumpPastBacktick, bool)                                                                        \
    X(highlightClosingBrackets, HighlightClosingBrackets, bool)                                                        \
    X(includeVariableCharsInWordSelectionGranularity, IncludeVariableCharsInWordSelectionGranularity, bool)            \
    X(wrapLinesEnabled, WrapLinesEnabled, bool)                                                                        \
    X(allowScrollPastEnd, AllowScrollPastEnd, bool)                                                                    \
    X(showPageGuide, ShowPageGuide, bool)                                                                              \
    X(pageGuide, PageGuide, qint64)                                                                                    \
    X(showInvisibles, ShowInvisibles, bool)                                                                            \
    X(invisibleCharacters, InvisibleCharacters, QString)                                                               \
    X(invisiblesMode, InvisiblesMode, qint64)                                                                          \
    X(insertionPointStyle, InsertionPointStyle, QString)                                                               \
    X(blinkInsertionPoint, BlinkInsertionPoint, bool)                                                                  \
    X(animateInsertionPoint, AnimateInsertionPoint, bool)                                                              \
    X(insertionPointVisibleWithSelection, InsertionPointVisibleWithSelection, bool)                                    \
    X(insertionPointStyleAlternate, InsertionPointStyleAlternate, QString)                                             \
    X(blinkInsertionPointAlternate, BlinkInsertionPointAlternate, bool)                                                \
    X(animateInsertionPointAlternate, AnimateInsertionPointAlternate, bool)                                            \
    X(insertionPointVisibleWithSelectionAlternate, InsertionPointVisibleWithSelectionAlternate, bool)                  \
    X(highlightCurrentLine, HighlightCurrentLine, bool)                                                                \
    X(lineNumbersEnabled, LineNumbersEnabled, bool)                                                                    \
    X(relativeLineNumbers, RelativeLineNumbers, bool)                                                                  \
    X(drawLineNumberSeparator, DrawLineNumberSeparator, bool)                                                          \
    X(tokenizersEnabled, TokenizersEnabled, bool)                                                                      \
    X(clangTokenizerEnabled, ClangTokenizerEnabled, bool)                                                              \
    X(pHPTokenizerEnabled, PHPTokenizerEnabled, bool)                                                                  \
    X(pythonTokenizerEnabled, PythonTokenizerEnabled, bool)                                                            \
    X(shellTokenizerEnabled, ShellTokenizerEnabled, bool)                                                              \
    X(swiftTokenizerEnabled, SwiftTokenizerEnabled, bool)                                                              \
    X(genericSourceTokenizerEnabled, GenericSourceTokenizerEnabled, bool)                                              \
    X(highlightTokens, HighlightTokens, bool)                                                                          \
    X(textKillRingSize, TextKillRingSize, quint64)                                                                     \
    X(checkSpellingWhileTyping, CheckSpellingWhileTyping, bool)                                                        \
    X(checkGrammarWithSpelling, CheckGrammarWithSpelling, bool)                                                        \
    X(correctSpellingAutomatically, CorrectSpellingAutomatically, bool)                                                \
    X(diagnosticsInvalidSyntax, DiagnosticsInvalidSyntax, bool)                                                        \
    X(diagnosticsAnimate, DiagnosticsAnimate, bool)                                                                    \
    X(diagnosticsHighlightLine, DiagnosticsHighlightLine, bool)                                                        \
    X(diagnosticsUnderline, DiagnosticsUnderline, bool)                                                                \
    X(symbolListIncludesEditorAnnotations, SymbolListIncludesEditorAnnotations, bool)                                  \
    X(diagnosticsIconOnly, DiagnosticsIconOnly, bool)

// What an editor learns from its preferences.
class EditorPreferencesClient {
public:
    virtual ~EditorPreferencesClient() = default;
    // After every change of a setting, and once per setting when the editor is attached. The value is the
    // setting's own (a QFont for "font", not its stored text).
    virtual void preferenceChanged(const QString& name, const QVariant& value) = 0;
};

// The settings of one editor. Each follows the user default of its key ("values.<Key>" of the
// user-defaults controller) until it is set directly on this object, which overrides it for this editor
// until bindPreference() is called for it again. Main thread only; every report arrives synchronously.
class EditorPreferences : public QObject {
    Q_OBJECT
public:
    enum Setting : int {
#define QV_EDITOR_PREFERENCE_ENUM(name, Name, Type) Name##Setting,
        QV_EDITOR_PREFERENCES(QV_EDITOR_PREFERENCE_ENUM)
#undef QV_EDITOR_PREFERENCE_ENUM
            SettingCount
    };

    // Follows the controller's user defaults (UserDefaultsController::shared() when none is given).
    explicit EditorPreferences(UserDefaultsController* controller = nullptr, QObject* parent = nullptr);
    ~EditorPreferences() override;

    // The setting names in their fixed order.
    static const std::array<QString, SettingCount>& settingNames();
    // The user-defaults key of a setting; empty for a name that is not a setting.
    static QString defaultsKeyForPreference(const QString& name);
    // The transformer between the stored default and the setting ("NSFontFromDataValueTransformer" for
    // "font"); null for every other setting.
    static std::shared_ptr<const ValueTransformer> valueTransformerForPreference(const QString& name);

    // Remembers the editor (not owned; it owns this object), binds every setting in order and reports each
    // to it once, in order, with the user defaults' values. A null editor only forgets the old one.
    void setEditor(EditorPreferencesClient* editor);
    EditorPreferencesClient* editor() const
    {
        return m_editor;
    }

    // Makes the setting follow its user default again and takes its value now. A name that is not a
    // setting is the caller's bug (std::invalid_argument).
    void bindPreference(const QString& name);
    // Stops following the user default; the value stays. Nothing for unknown or unbound names.
    void unbindPreference(const QString& name);
    QSet<QString> boundPreferences() const
    {
        return m_bound;
    }

    QVariant preference(const QString& name) const;
    // A direct set (an override) with unbindIfBound; without it a bound setting stays bound and its value
    // is written into the user default, which every following editor then takes.
    void setPreference(const QString& name, const QVariant& value, bool unbindIfBound);

#define QV_EDITOR_PREFERENCE_ACCESSORS(name, Name, Type)                                                               \
    Type name() const                                                                                                  \
    {                                                                                                                  \
        return m_values[Name##Setting].value<Type>();                                                                  \
    }                                                                                                                  \
    void set##Name(const Type& value)                                                                                  \
    {                                                                                                                  \
        setSetting(Name##Setting, QVariant::fromValue(value), Origin::Direct);                                         \
    }
    QV_EDITOR_PREFERENCES(QV_EDITOR_PREFERENCE_ACCESSORS)
#undef QV_EDITOR_PREFERENCE_ACCESSORS

private:
    enum class Origin { Direct, Defaults };

    void setSetting(int index, QVariant value, Origin origin);
    void defaultChanged(int index);
    QVariant defaultValue(int index) const;
    QString keyPath(int index) const;

    UserDefaultsController& m_controller;
    EditorPreferencesClient* m_editor = nullptr;
    std::array<QVariant, SettingCount> m_values;
    std::array<ObserverToken, SettingCount> m_bindings;
    QSet<QString> m_bound;
    bool m_reporting = false; // the own settings are watched (after setEditor)
    bool m_observingValue = false;
    bool m_dontUnbind = false;
    bool m_settingBoundValue = false;
};

} // namespace qv
