#pragma once

#include "platform/range.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringView>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class Editor;

inline const QString EditorDidAddBreakpointNotification = QStringLiteral("EditorDidAddBreakpointNotification");
inline const QString EditorDidRemoveBreakpointNotification = QStringLiteral("EditorDidRemoveBreakpointNotification");

// A breakpoint on a 1-based line; a temporary one goes away when the program reaches it.
struct Breakpoint {
    quint64 line = 0;
    bool temporary = false;

    static Breakpoint withLine(quint64 line, bool temporary = false) { return { line, temporary }; }
    friend bool operator==(const Breakpoint&, const Breakpoint&) = default;
};

// The annotation that marks the highlighted line (where a paused program stands), as the breakpoint code
// needs it. Unless another factory is set, the list makes an inline annotation of the editor
// (EditorAnnotationLineMarker).
class EditorLineAnnotation {
public:
    virtual ~EditorLineAnnotation() = default;
    virtual void setPersistence(int persistence) { m_persistence = persistence; }
    int persistence() const { return m_persistence; }
    // Adds the annotation at the empty range at a line start.
    virtual void addToEditor(Editor& editor, Range range) = 0;
    // Takes it away without animation.
    virtual void removeFromEditor(Editor& editor) = 0;
    // Where the annotation stands in the current text; NotFound when it is not placed.
    virtual Index location(Editor& editor) const = 0;

private:
    int m_persistence = 0;
};

// Where a 1-based line goes when the text changes: `text` is the text before the change, `changed` the
// replaced range in it and `replacement` the new text. Answers 0 when the change deletes the line.
// `lineRange` answers the range of a 0-based line (terminator included) of `text`.
quint64 calculateLineNumberChange(quint64 line, QStringView text, Index lineCount,
    const std::function<Range(Index)>& lineRange, Range changed, QStringView replacement, bool ignoreLineDeletion);

// The breakpoints of an editor's text as 1-based line numbers, moved with every edit (a deleted line loses
// its breakpoint; undoing the deletion brings it back), the highlighted line, and the recording of line
// adjustments during a debug session. Owned by its editor; GUI thread only.
class EditorBreakpoints {
public:
    using AnnotationFactory = std::function<std::shared_ptr<EditorLineAnnotation>(const QString& text, int type)>;
    // How highlighted-line annotations are made (an empty function restores the inline annotation).
    static void setAnnotationFactory(AnnotationFactory factory);

    explicit EditorBreakpoints(Editor& editor);
    ~EditorBreakpoints();

    // nullopt until a list is first set, and again after a list is cleared over the whole text.
    std::optional<QList<Breakpoint>> breakpoints() const { return m_breakpoints; }
    void setBreakpoints(const std::optional<QList<Breakpoint>>& breakpoints);
    void setBreakpoints(const std::optional<QList<Breakpoint>>& breakpoints, Range range);
    QList<Breakpoint> breakpointsInRange(Range range);
    std::optional<Breakpoint> breakpointAtLine(quint64 line);
    void addBreakpoint(const Breakpoint& breakpoint);
    void removeBreakpoint(const Breakpoint& breakpoint);
    // 0 toggles at the lines of the selections.
    void toggleBreakpointAtLine(quint64 line);
    void addTemporaryBreakpointAtLine(quint64 line);
    static bool isDuplicate(const Breakpoint& a, const Breakpoint& b) { return a.line == b.line; }
    // False while the document runs without the debugger: the markers are drawn greyed.
    bool breakpointsEnabled() const { return m_enabled; }
    void setBreakpointsEnabled(bool enabled);
    bool shouldPreventBreakpointNotifications() const { return m_preventNotifications; }
    void setShouldPreventBreakpointNotifications(bool prevent) { m_preventNotifications = prevent; }
    // Called by the editor before every change of its text.
    void updateBreakpointsBeforeTextChange(Range range, const QString& replacement);
    // Told whenever the list changes (the gutter redraws, the scroll markers update).
    void setChangeHandler(std::function<void()> handler) { m_changeHandler = std::move(handler); }

    // -- The highlighted line --
    void setHighlightedLine(quint64 line, bool adjust, bool scroll, bool center = false,
        std::shared_ptr<EditorLineAnnotation> reason = nullptr);
    quint64 highlightedLine();
    Range highlightedLineRange();
    std::shared_ptr<EditorLineAnnotation> highlightedLineAnnotation() const { return m_highlightedLineAnnotation; }

    // -- Line adjustments between the text at the recording start and now --
    void beginRecordingLineAdjustmentTextChanges();
    void endRecordingLineAdjustmentTextChanges() { m_lineAdjustmentHistoryIndex = NotFound; }
    quint64 adjustCurrentLineToOriginal(quint64 line);
    quint64 adjustOriginalLineToCurrent(quint64 line);

private:
    quint64 lineAfterChange(quint64 line, const QString& text, Range changed, const QString& replacement);
    QVariantMap removalRecord(const Breakpoint& breakpoint);
    void post(const QString& name, const QVariantMap& userInfo);
    void didChange();

    Editor& m_editor;
    std::optional<QList<Breakpoint>> m_breakpoints;
    bool m_preventNotifications = false;
    bool m_enabled = true;
    std::shared_ptr<EditorLineAnnotation> m_highlightedLineAnnotation;
    Index m_lineAdjustmentHistoryIndex = NotFound;
    std::function<void()> m_changeHandler;
};

} // namespace qv

Q_DECLARE_METATYPE(qv::Breakpoint)
