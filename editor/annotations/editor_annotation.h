#pragma once

#include "platform/range.h"
#include "platform/text/attributed_string.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class EditorAnnotationSet;
class EditorAnnotationView;
class SymbolKindImage;
class TextString;
class UserDefaults;

// What an annotation reports. A lower number has the higher priority wherever annotations compete: the
// order inside a line's view and the choice of underline.
enum class EditorAnnotationType : int {
    Unspecified = 0, // becomes Notice on creation
    DebuggerRuntimeError = 1,
    Paused = 2, // the line where a debugged program stopped
    RuntimeError = 3,
    RuntimeWarning = 4,
    Error = 5,
    Warning = 6,
    Notice = 7,
    Configuration = 8,
};

// How an annotation survives edits of the text (the rules are the editor's, see editor_annotations.cpp).
enum class EditorAnnotationPersistence : int {
    RemovedWhenTouched = 0, // removed when an edit touches its range, otherwise moved with the text
    RemovedWhenLineTouched = 1, // also removed when an edit touches its line
    RemovedByAnyEdit = 2,
    NeverRemoved = 3, // only moved and shortened
};

enum class EditorAnnotationActionType : int {
    Fix = 0, // replaces the action's range with its replacement
    Show = 1, // its block turns a related diagnostic into annotations and jumps to the first
    Custom = 2, // runs its block
};

// A fix or another button of an annotation. A value with identity: the annotation and its view hold it
// by shared pointer. GUI thread only.
class EditorAnnotationAction {
public:
    EditorAnnotationActionType type = EditorAnnotationActionType::Fix;
    std::optional<AttributedStringValue> title;
    std::optional<AttributedStringValue> informativeString; // for fixes: what the fix does
    QImage image; // null for none
    std::function<void()> block; // run by Show and Custom actions
    std::optional<QString> replacement; // the new text of a fix
    // How the annotation view offers the action: 0 a fix without informative text, 3 a fix with one,
    // 1 and 2 Show actions.
    qint64 visibility = 0;
    Range range; // the text a fix replaces, kept in step with edits by the editor (see settleRanges())

    QString plainTitle() const { return title ? title->qString() : QString(); }
    QString plainInformativeString() const { return informativeString ? informativeString->qString() : QString(); }
    // Same object, or equal in everything shown and done (blocks count only by presence).
    bool isFunctionallyEqualToAnnotationAction(const EditorAnnotationAction& other) const;
};

using EditorAnnotationActionPtr = std::shared_ptr<EditorAnnotationAction>;

class EditorAnnotation;
using EditorAnnotationPtr = std::shared_ptr<EditorAnnotation>;

// An inline message on a range of an editor's text: a diagnostic, a runtime error, the debugger's
// stopped line or a configuration notice. Its producer makes it; the editor that holds it gives it its
// range and moves that range through edits; the annotation view that shows it points back to it (see
// view(), cleared by the view). Ranges are UTF-16 units of the editor's text. GUI thread only.
class EditorAnnotation {
public:
    // Keys of userInfo() read here and by the editor.
    static inline const QString MessageIDKey = QStringLiteral("messageID");
    static inline const QString MessagePatternKey = QStringLiteral("messagePattern");
    static inline const QString OriginalMessageKey = QStringLiteral("originalMessage");
    static inline const QString LintInfoKey = QStringLiteral("lintInfo");
    static inline const QString CodeKey = QStringLiteral("code");
    // The user default whose lines select the fixes applied automatically.
    static inline const QString AutoFixDiagnosticsKey = QStringLiteral("AutoFixDiagnostics");

    // Type 0 becomes 7. Types 3 and 4 are removed by the next edit; types 1 and 2 are exclusive and never
    // removed by edits; other types keep persistence 0. The range starts as {NotFound, 0}.
    static EditorAnnotationPtr annotationWithString(const QString& string, EditorAnnotationType type);
    static EditorAnnotationPtr annotationWithString(const AttributedStringValue& string, EditorAnnotationType type);

    // -- Colours and icon, from the type alone --
    static QColor baseColorForType(EditorAnnotationType type);
    QColor baseColor() const { return baseColorForType(m_type); }
    // Invalid for types 1 and 2 (they are not underlined).
    QColor underlineColor() const;
    QColor scrollMarkerColor() const;
    bool canHighlightRange() const;
    // The symbol-kind name of the icon: "runtime_error", "paused", "warning", ...
    QString imageKind() const;
    std::shared_ptr<const SymbolKindImage> image() const;

    // -- Fields --
    const AttributedStringValue& string() const { return m_string; }
    QString plainString() const { return m_string.qString(); }
    void setString(const AttributedStringValue& string) { m_string = string; }
    EditorAnnotationType type() const { return m_type; }
    void setType(EditorAnnotationType type) { m_type = type; }
    EditorAnnotationPersistence persistence() const { return m_persistence; }
    void setPersistence(EditorAnnotationPersistence persistence);
    bool isExclusive() const { return m_exclusive; }
    void setExclusive(bool exclusive) { m_exclusive = exclusive; }
    bool isMarkedForRemoval() const { return m_markedForRemoval; }
    void setMarkedForRemoval(bool marked);
    const std::optional<QString>& identifier() const { return m_identifier; }
    void setIdentifier(std::optional<QString> identifier) { m_identifier = std::move(identifier); }
    const std::optional<QVariantMap>& userInfo() const { return m_userInfo; }
    void setUserInfo(std::optional<QVariantMap> userInfo) { m_userInfo = std::move(userInfo); }
    QVariant userInfoValue(const QString& key) const { return m_userInfo ? m_userInfo->value(key) : QVariant(); }
    // Pieces that are not underlined, each counted from the start of the attribute range.
    const std::optional<QList<Range>>& exclusionRanges() const { return m_exclusionRanges; }
    void setExclusionRanges(std::optional<QList<Range>> ranges) { m_exclusionRanges = std::move(ranges); }
    // The view showing it now; set and cleared by the view (not owned).
    EditorAnnotationView* view() const { return m_view; }
    void setView(EditorAnnotationView* view) { m_view = view; }

    // -- Range --
    Range range() const
    {
        settle();
        return m_range;
    }
    // Stores the range and forgets the cached attribute range.
    void setRange(Range range);
    // The editor moves an annotation that an edit does not reach only when the annotation is next read
    // (range(), actions(), fixes()); an action's range read through a pointer kept from earlier needs
    // this first.
    void settleRanges() const { settle(); }
    // The range that is underlined and decides the line the annotation shows on, within `text`: cut back
    // before the first line's terminator when it spans lines, one character when empty (except on an
    // empty last line). Cached for the same text object until the range is set again.
    Range attributeRangeWithString(const TextString& text);

    // -- Actions --
    // A copy of the list.
    QList<EditorAnnotationActionPtr> actions() const
    {
        settle();
        return m_actions;
    }
    bool hasActions() const { return !m_actions.isEmpty(); }
    EditorAnnotationActionPtr addAction(EditorAnnotationActionType type, const QString& title,
        const QString& informativeString, const QImage& image, const std::optional<QString>& replacement, Range range,
        qint64 visibility, std::function<void()> block);
    void addAction(EditorAnnotationActionPtr action);
    void removeAction(const EditorAnnotationActionPtr& action);
    // The actions of type Fix, in order.
    QList<EditorAnnotationActionPtr> fixes() const;

    // -- Identity --
    // A pattern for the ignore lists: the escaped message ID; else the linter's own pattern; else the
    // escaped message; cut to its first non-empty line.
    QString messagePattern() const;
    // The line that makes a fix of this diagnostic apply automatically: the escaped message ID, else the
    // escaped message as the linter gave it, cut to its first non-empty line. Never the linter's pattern:
    // a tool must not be able to widen what gets fixed without the user's knowing.
    QString autoFixPattern() const;
    // The exact line that enabling `fix` stores: autoFixPattern() with one fix, the escaped informative
    // text of `fix` with several (the texts the selection reads, so the stored line takes effect).
    QString autoFixLineForAction(const EditorAnnotationActionPtr& fix) const;
    // What that line matches, in plain words for the user (no pattern escapes): "the message "…"", "the
    // ID "…"" or "the fix "…"".
    QString autoFixSubjectForAction(const EditorAnnotationActionPtr& fix) const;
    // Same object, or equal range, type, persistence, exclusivity, message, identifier, user info,
    // exclusion ranges and actions. The view and the removal mark do not count.
    bool isFunctionallyEqualToAnnotation(const EditorAnnotation& other) const;
    QString description() const;

    // -- Automatic fixes ("AutoFixDiagnostics") --
    struct AutoFixSelection {
        EditorAnnotationActionPtr potential; // the fix that could be made automatic
        EditorAnnotationActionPtr effective; // the fix applied automatically now
        QList<Range> defaultsStringRanges; // the lines of the default that select the effective fix
    };
    // With `action`, potential and effective are that action or null.
    AutoFixSelection autoFixSelection(const EditorAnnotationActionPtr& action = nullptr) const;
    // Makes `fix` apply automatically from now on; asks before replacing another fix's line.
    void enableAutoFixAction(const EditorAnnotationActionPtr& fix);
    // Deletes the lines that select the effective fix.
    void disableEffectiveAutoFixAction();

    // Where "AutoFixDiagnostics" is read and written (the standard defaults unless replaced; null restores).
    static void setDefaults(UserDefaults* defaults);
    static UserDefaults& defaults();
    // Asks the user a yes-or-no question and returns the answer; the standard alert unless replaced (an
    // empty function restores it). Tests answer without showing anything.
    struct Question {
        QString message;
        QString informativeText;
        QString okTitle;
        QString cancelTitle;
        QString suppressToken; // empty: no "do not ask again" box
        bool okWhenSuppressed = false;
        EditorAnnotationView* view = nullptr; // the view whose window the question goes to (may be null)
    };
    using QuestionHandler = std::function<bool(const Question&)>;
    static void setQuestionHandler(QuestionHandler handler);
    static bool ask(const Question& question);

private:
    friend class EditorAnnotationSet;
    EditorAnnotation() = default;
    // The set that holds it may owe it a move from edits it was not visited for (see EditorAnnotationSet).
    void settle() const
    {
        if (m_owner)
            settleWithOwner();
    }
    void settleWithOwner() const;

    mutable Range m_attributeRange = Range::invalid();
    mutable const TextString* m_attributeRangeString = nullptr; // identity only, never read through
    EditorAnnotationSet* m_owner = nullptr;
    mutable quint64 m_settledGeneration = 0;
    QList<EditorAnnotationActionPtr> m_actions;
    bool m_markedForRemoval = false;
    bool m_exclusive = false;
    AttributedStringValue m_string;
    EditorAnnotationType m_type = EditorAnnotationType::Notice;
    EditorAnnotationView* m_view = nullptr;
    std::optional<QString> m_identifier;
    EditorAnnotationPersistence m_persistence = EditorAnnotationPersistence::RemovedWhenTouched;
    std::optional<QVariantMap> m_userInfo;
    std::optional<QList<Range>> m_exclusionRanges;
    mutable Range m_range = Range::invalid();
};

} // namespace qv

Q_DECLARE_METATYPE(qv::EditorAnnotationPtr)
Q_DECLARE_METATYPE(qv::EditorAnnotationActionPtr)
