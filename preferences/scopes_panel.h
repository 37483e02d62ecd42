#pragma once

#include "platform/observer_token.h"
#include "platform/range.h"
#include "syntax/scope_descriptor.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <functional>

namespace qv {

class ColorController;
class ColorsPreferencesViewController;

// What the scopes panel needs of the editor it belongs to.
class ScopesPanelEditor {
public:
    virtual ~ScopesPanelEditor() = default;
    // The editor's widget; its window is the panel's parent window.
    virtual QWidget* widget() const = 0;
    virtual QFont font() const = 0;
    virtual bool fontLigatures() const { return true; }
    virtual QList<Range> selectedRanges() const = 0;
    virtual void setSelectedRanges(const QList<Range>& ranges) = 0;
};

// A line of the panel: its indentation, text and colours, and the scope and rule it stands for.
struct ScopesPanelLine {
    QString indentation;
    QString text;
    QColor foreground;
    QColor background; // invalid for none
    QFont font;
    bool underline = false;
    ScopeDescriptor scope;
    QString scopeName;
    // The theme rule that colours the line, empty for none: its scope selector.
    QString foregroundScopeSelector;
    QString backgroundScopeSelector;
};

// The button at the end of a line: "Edit Color" for a scope with a rule, "Set Color" for one without.
class ColorScopesPanelButton : public QAbstractButton {
    Q_OBJECT
public:
    ColorScopesPanelButton(ColorController& controller, QWidget* parent = nullptr);
    bool isDimmed() const { return m_dimmed; }
    void setDimmed(bool dimmed);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ColorController& m_controller;
    bool m_dimmed = false;
};

// The floating panel next to the caret that lists the scopes there, outermost first, each line drawn in
// the colours the current theme gives it, with a button per line to edit or create the theme rule; hovering
// a line selects its scope's range in the editor. One panel at a time; it closes on the same command, on
// a click or key press in the editor's window (Escape is consumed), and rebuilds after a theme change.
// Main thread only.
class ScopesPanelController : public QObject {
    Q_OBJECT
public:
    explicit ScopesPanelController(ColorController& controller, QObject* parent = nullptr);
    ~ScopesPanelController() override;

    // Opens the Themes pane and answers it; null when it cannot be shown. Set by the application.
    using ThemesPaneProvider = std::function<ColorsPreferencesViewController*()>;
    void setThemesPaneProvider(ThemesPaneProvider provider) { m_themesPane = std::move(provider); }

    // Opens the panel below the rectangle (global coordinates), or closes it when it is open for the
    // editor's window.
    void showScopesPanelWithScopes(const QList<ScopeDescriptor>& scopes, const QStringList& displayNames,
        const QRect& glyphRect, ScopesPanelEditor* editor);
    // Closes the panel; false when none was open.
    bool dismissScopesPanel();
    // The editor is going away: its open panel closes, and the panel forgets it.
    void editorWillGoAway(ScopesPanelEditor* editor);

    QFrame* scopesPanel() const { return m_panel; }
    QList<ScopesPanelLine> lines() const { return m_lines; }
    QList<ColorScopesPanelButton*> buttons() const { return m_buttons; }
    // Hovering line `line` (-1: nothing, as when the mouse leaves).
    void hoverLine(int line);
    void scopesPanelButtonClicked(int line);

    // The lines for the scopes, as the panel shows them.
    QList<ScopesPanelLine> linesForScopes(
        const QList<ScopeDescriptor>& scopes, const QStringList& displayNames, const QFont& font, bool ligatures);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateScopesPanelColors();
    void buildPanel();

    ColorController& m_controller;
    ThemesPaneProvider m_themesPane;
    QPointer<QFrame> m_panel;
    QList<ScopesPanelLine> m_lines;
    QList<ColorScopesPanelButton*> m_buttons;
    QList<ScopeDescriptor> m_scopes;
    QStringList m_displayNames;
    QRect m_glyphRect;
    ScopesPanelEditor* m_editor = nullptr;
    QPointer<QWidget> m_editorWidget;
    QList<Range> m_originalSelectedRanges;
    int m_hoveredLine = -1;
    const QEvent* m_dismissingEvent = nullptr;
    ObserverToken m_colorsObserver;
};

} // namespace qv
