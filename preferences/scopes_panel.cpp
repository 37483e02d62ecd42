/*
 * Shows a floating panel that lists the scopes at a place in an editor, each in its theme colours
 * with a button to edit or add its colour rule. showScopesPanelWithScopes() stores the request,
 * computes the lines and builds the panel; the text view and the buttons then report back to the
 * controller by line index. Hovering selects the line's range in the editor, and leaving the text
 * restores the selection saved at opening. While the panel is open, an application-wide event
 * filter closes it on a key or click in the editor's window, and a change of colours rebuilds it.
 */
#include "preferences/scopes_panel.h"

#include "foundation/color_extensions.h"
#include "platform/notification_center.h"
#include "preferences/color_controller.h"
#include "preferences/colors_preferences_view_controller.h"
#include "syntax/scope_name.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>

#include <cmath>

namespace qv {

namespace {

const QString UnnamedScope = QStringLiteral("!u");

// Halves round away from zero: 2.5 gives 3.
int nearest(double value)
{
    return int(std::lround(value));
}

double pointSize(const QFont& font)
{
    // A font sized in pixels reports no point size; 16 pixels then count as 12 points.
    return font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
}

// The panel's text: one line per scope, drawn in the line's colours; hovering reports the line.
class ScopesPanelTextView : public QWidget {
public:
    ScopesPanelTextView(ScopesPanelController& owner, ColorController& colors, QWidget* parent)
        : QWidget(parent)
        , m_owner(owner)
        , m_colors(colors)
    {
        // Without tracking, mouse moves would arrive only while a button is held, and hovering
        // would not work.
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
    }
    void setGeometryOfLines(int insetX, int insetY, double lineHeight)
    {
        m_insetX = insetX;
        m_insetY = insetY;
        m_lineHeight = lineHeight;
    }
    void setHighlightedLine(int line)
    {
        m_highlighted = line;
        update();
    }
    int lineAt(const QPoint& point) const
    {
        if (m_lineHeight <= 0 || point.y() < m_insetY)
            return -1;
        const int line = int((point.y() - m_insetY) / m_lineHeight);
        return line < m_owner.lines().size() ? line : -1;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_colors.currentBackgroundColor());
        const QList<ScopesPanelLine> lines = m_owner.lines();
        if (lines.isEmpty()) {
            painter.setPen(m_colors.currentForegroundColor());
            painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("No Scopes"));
            return;
        }
        for (int i = 0; i < lines.size(); ++i) {
            const ScopesPanelLine& line = lines[i];
            const QRectF row(m_insetX, m_insetY + i * m_lineHeight, width() - 2 * m_insetX, m_lineHeight);
            // The highlight spans the full width and is painted first, so that the line's own
            // background and text lie on top of it.
            if (i == m_highlighted && m_colors.currentSelectionColor().isValid())
                painter.fillRect(QRectF(0, row.top(), width(), row.height()), m_colors.currentSelectionColor());
            const QFontMetricsF metrics(line.font);
            const double indent = metrics.horizontalAdvance(line.indentation);
            // The rectangle starts after the indentation, so the line's background covers just its
            // text.
            const QRectF textRect(row.left() + indent, row.top(), metrics.horizontalAdvance(line.text), row.height());
            if (line.background.isValid())
                painter.fillRect(textRect, line.background);
            QFont font = line.font;
            font.setUnderline(line.underline);
            painter.setFont(font);
            painter.setPen(line.foreground);
            painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, line.text);
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override { m_owner.hoverLine(lineAt(event->position().toPoint())); }
    void leaveEvent(QEvent*) override { m_owner.hoverLine(-1); }

private:
    ScopesPanelController& m_owner;
    ColorController& m_colors;
    int m_insetX = 0;
    int m_insetY = 0;
    double m_lineHeight = 0;
    int m_highlighted = -1;
};

} // namespace

// --- ColorScopesPanelButton

ColorScopesPanelButton::ColorScopesPanelButton(ColorController& controller, QWidget* parent)
    : QAbstractButton(parent)
    , m_controller(controller)
{
    // A click must not take the keyboard focus away from the editor.
    setFocusPolicy(Qt::NoFocus);
}

void ColorScopesPanelButton::setDimmed(bool dimmed)
{
    m_dimmed = dimmed;
    update();
}

QSize ColorScopesPanelButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return { metrics.horizontalAdvance(text()) + 12, metrics.height() + 2 };
}

void ColorScopesPanelButton::paintEvent(QPaintEvent*)
{
    const bool dark = m_controller.isDarkTheme();
    QColor border = QColor::fromRgbF(dark ? 0.5 : 0.4, dark ? 0.5 : 0.4, dark ? 0.5 : 0.4);
    QColor fill = dark ? Qt::white : Qt::black;
    // The pressed state uses the same faint fill in both themes; at rest the dark theme has the
    // stronger one.
    fill.setAlphaF(isDown() ? 0.1 : (dark ? 0.16 : 0.05));
    QColor title = dark ? Qt::white : Qt::black;
    title.setAlphaF(dark ? 0.66 : 0.9);
    // Dimming comes last, so it weakens whatever colours the theme and the pressed state have
    // chosen.
    if (m_dimmed) {
        fill = ColorExtensions::colorWithOpacity(fill, 0.4);
        border = ColorExtensions::colorWithOpacity(border, 0.5);
        title = ColorExtensions::colorWithOpacity(title, 0.8);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const double radius = nearest(0.2 * height());
    QPainterPath path;
    path.addRoundedRect(bounds, radius, radius);
    painter.fillPath(path, fill);
    painter.setPen(QPen(border, 0.5));
    painter.drawPath(path);
    painter.setPen(title);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// --- ScopesPanelController

ScopesPanelController::ScopesPanelController(ColorController& controller, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
{
}

ScopesPanelController::~ScopesPanelController()
{
    // Takes the event filter off the application and closes the panel, which is parented to the
    // editor's window and not to this object.
    dismissScopesPanel();
}

QList<ScopesPanelLine> ScopesPanelController::linesForScopes(
    const QList<ScopeDescriptor>& scopes, const QStringList& displayNames, const QFont& font, bool ligatures)
{
    QList<ScopesPanelLine> lines;
    QList<ScopeStyle> earlier;
    Index previousDepth = 0;
    for (int i = 0; i < scopes.size(); ++i) {
        const ScopeDescriptor& scope = scopes[i];
        // A smaller depth means that another branch begins, whose lines do not compete with those
        // before it. For depths 1, 2, 3, 2 the last line is compared with nothing.
        if (scope.depth() < previousDepth)
            earlier.clear();
        previousDepth = scope.depth();
        ScopeStyle style = m_controller.attributesForScopeString(QString::fromUtf8(scope.selectorString()), font);
        // A line is coloured only by a rule that ranks above the rules of the lines kept before it.
        for (const ScopeStyle& before : earlier) {
            // With foreground ranks 3, 2, 5 the second line loses its colour and the third keeps
            // its own. An equal rank loses too. The selector goes with the colour, and that later
            // decides between "Edit Color" and "Set Color".
            if (style.foregroundRank <= before.foregroundRank) {
                style.foreground = QColor();
                style.foregroundScopeSelector.clear();
            }
            if (style.backgroundRank <= before.backgroundRank) {
                style.background = QColor();
                style.backgroundScopeSelector.clear();
            }
        }
        earlier.append(style);

        ScopesPanelLine line;
        // Two spaces for each named ancestor; missing and unnamed ones do not indent.
        for (const ScopeName* ancestor : scope.ancestors())
            if (ancestor && ancestor->text() != UnnamedScope)
                line.indentation += QStringLiteral("  ");
        line.scope = scope;
        line.scopeName = scope.name() ? scope.name()->text() : QString();
        // The list of display names may be shorter than the scopes; the rest show their scope
        // name.
        line.text = i < displayNames.size() ? displayNames[i] : line.scopeName;
        // A dropped foreground falls back to the theme's text colour, while a dropped background
        // stays invalid and is not painted.
        line.foreground = style.foreground.isValid() ? style.foreground : m_controller.currentForegroundColor();
        line.background = style.background;
        // A style without a font family takes the editor's font. PreferNoShaping then turns
        // ligatures off where the editor has them off.
        line.font = style.font.family().isEmpty() ? font : style.font;
        if (!ligatures)
            line.font.setStyleStrategy(QFont::PreferNoShaping);
        line.underline = style.underline;
        line.foregroundScopeSelector = style.foregroundScopeSelector;
        line.backgroundScopeSelector = style.backgroundScopeSelector;
        lines.append(line);
    }
    return lines;
}

void ScopesPanelController::showScopesPanelWithScopes(const QList<ScopeDescriptor>& scopes,
    const QStringList& displayNames, const QRect& glyphRect, ScopesPanelEditor* editor)
{
    if (!editor || !editor->widget())
        return;
    // A panel open in another window does not count as toggled; it is closed further down and a
    // new one is built here.
    if (m_panel && m_editorWidget && m_editorWidget->window() == editor->widget()->window()) {
        dismissScopesPanel(); // the command toggles the panel
        return;
    }
    if (m_dismissingEvent)
        return; // the key press or click that just closed the panel does not reopen it
    dismissScopesPanel();

    m_scopes = scopes;
    m_displayNames = displayNames;
    m_glyphRect = glyphRect;
    m_editor = editor;
    m_editorWidget = editor->widget();
    // Saved before any hovering can change the selection; hoverLine(-1) returns to these ranges.
    m_originalSelectedRanges = editor->selectedRanges();
    // The lines must be ready before buildPanel(), which measures them and makes a button for
    // each.
    m_lines = linesForScopes(scopes, displayNames, editor->font(), editor->fontLigatures());
    m_colorsObserver = NotificationCenter::defaultCenter().addObserver(
        ColorController::ColorsChangedNotification, &m_controller, [this](const auto&) { updateScopesPanelColors(); });
    // Installed on the application to see keys and clicks for all widgets; dismissScopesPanel()
    // removes it again.
    qApp->installEventFilter(this);
    buildPanel();
}

void ScopesPanelController::buildPanel()
{
    const QFont font = m_editor->font();
    const double ps = pointSize(font);
    auto* panel = new QFrame(m_editorWidget->window(), Qt::ToolTip | Qt::FramelessWindowHint);
    panel->setObjectName(QStringLiteral("ScopesPanel"));
    // Closing deletes the panel together with its text view and buttons. Showing without
    // activating leaves the editor the active window, so typing still goes there.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window,
        ColorExtensions::blendWithColorUsingOverCompositing(m_controller.currentBackgroundColor(),
            ColorExtensions::colorWithOpacity(m_controller.currentForegroundColor(), 0.8)));
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
    m_panel = panel;

    // Measuring.
    double width = 0;
    double height = 0;
    // All lines share the height of the tallest font, which lets lineAt() find a line by division.
    double lineHeight = QFontMetricsF(font).height();
    for (const ScopesPanelLine& line : m_lines) {
        const QFontMetricsF metrics(line.font);
        width = std::max(width, metrics.horizontalAdvance(line.indentation + line.text));
        lineHeight = std::max(lineHeight, metrics.height());
    }
    if (m_lines.isEmpty())
        width = QFontMetricsF(font).horizontalAdvance(QStringLiteral("No Scopes"));
    height = lineHeight * std::max<qsizetype>(1, m_lines.size());
    const int a = nearest(0.3 * ps);
    const int b = nearest(0.15 * ps);
    const int H = int(std::ceil(height)) + 4 + 2 * a;
    const int W = int(std::ceil(width)) + 4 + 3 * b + (m_lines.isEmpty() ? 0 : nearest(7 * ps));

    auto* text = new ScopesPanelTextView(*this, m_controller, panel);
    text->setGeometry(1, 1, W - 2, H - 2);
    text->setGeometryOfLines(b, a, lineHeight);
    text->setFont(font);

    // One button per line, right-aligned, top to bottom.
    m_buttons.clear();
    const int n = int(m_lines.size());
    // The height left for one button after the margins and gaps of 2: (60 - 8 - 4 - 4) / 3 is
    // about 14.7, which puts the buttons at y 6, 23 and 39. It stays fractional so that rounding
    // errors do not add up down the column.
    const double r = n > 0 ? double(H - 2 * a - 4 - 2 * (n - 1)) / n : 0;
    QFont buttonFont = QApplication::font();
    buttonFont.setPointSizeF(std::max(6, nearest(0.85 * ps - 1)));
    int w = 0;
    for (int i = 0; i < n; ++i) {
        const ScopesPanelLine& line = m_lines[i];
        auto* button = new ColorScopesPanelButton(m_controller, panel);
        const bool hasRule = !line.foregroundScopeSelector.isEmpty() || !line.backgroundScopeSelector.isEmpty();
        button->setText(hasRule ? QStringLiteral("Edit Color") : QStringLiteral("Set Color"));
        button->setToolTip(hasRule ? QStringLiteral("Edit the color rule applied to this scope")
                                   : QStringLiteral("Set a color rule for this scope"));
        button->setFont(buttonFont);
        // The first button sets the width for all, so their left edges line up.
        if (i == 0)
            w = nearest(1.1 * button->sizeHint().width());
        const int y = nearest(a + 2 + i * (r + 2));
        button->setGeometry(W - w - b - 2, y, w, std::max(1, nearest(r)));
        // The captured index refers to m_lines, which is replaced along with the buttons when the
        // panel is built again.
        connect(button, &QAbstractButton::clicked, this, [this, i] { scopesPanelButtonClicked(i); });
        m_buttons.append(button);
    }

    // Below the rectangle, left-aligned with it; above it when there is no room below.
    QScreen* screen = QGuiApplication::screenAt(m_glyphRect.topLeft());
    if (!screen)
        screen = m_editorWidget->window()->screen();
    // The rectangle is in screen coordinates.
    QRect frame(m_glyphRect.x(), m_glyphRect.y() + m_glyphRect.height(), W, H);
    if (screen) {
        // Sideways the panel may use the whole screen, but downwards it stops at the available
        // area. On a screen 1920 wide a panel of 194 is moved to x 1726 at most; the max() keeps
        // the left edge visible when the panel is wider than the screen.
        const QRect area = screen->geometry();
        const QRect visible = screen->availableGeometry();
        if (frame.left() < area.left())
            frame.moveLeft(area.left());
        if (frame.right() > area.right())
            frame.moveLeft(std::max(area.left(), area.right() - W + 1));
        if (frame.bottom() > visible.bottom())
            frame.moveTop(m_glyphRect.y() - H);
    }
    panel->setGeometry(frame);
    panel->show();
}

bool ScopesPanelController::dismissScopesPanel()
{
    // Calling this without a panel is harmless and gives false.
    if (!m_panel)
        return false;
    // The filter and the observer go first, so neither acts on a panel that is being closed.
    qApp->removeEventFilter(this);
    m_colorsObserver = {};
    m_panel->close();
    m_panel = nullptr;
    // The buttons are children of the panel and die with it, so the list must not keep their
    // pointers.
    m_buttons.clear();
    m_hoveredLine = -1;
    return true;
}

void ScopesPanelController::editorWillGoAway(ScopesPanelEditor* editor)
{
    // Another editor going away leaves the panel alone. For its own editor the pointer is cleared
    // too, so no later hover or colour change can reach it.
    if (!editor || editor != m_editor)
        return;
    dismissScopesPanel();
    m_editor = nullptr;
}

void ScopesPanelController::updateScopesPanelColors()
{
    if (!m_panel || !m_editor || !m_editorWidget)
        return;
    // The request is copied and the panel closed before it is shown again; with the panel still
    // open, showScopesPanelWithScopes() would take the call for a toggle and just close it.
    const QList<ScopeDescriptor> scopes = m_scopes;
    const QStringList names = m_displayNames;
    const QRect rect = m_glyphRect;
    ScopesPanelEditor* editor = m_editor;
    dismissScopesPanel();
    showScopesPanelWithScopes(scopes, names, rect, editor);
}

bool ScopesPanelController::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Events of the panel itself pass through, or pressing a button would close the panel before
    // its click. Objects that are not widgets are ignored.
    if (!m_panel || !widget || !m_editorWidget || m_panel->isAncestorOf(widget) || widget == m_panel)
        return false;
    // Keys and clicks in other windows leave the panel open.
    if (widget->window() != m_editorWidget->window())
        return false;
    dismissScopesPanel();
    // Serves as a marker until control returns to the event loop: if this same key press or click
    // also triggers the command, the panel is not opened again.
    m_dismissingEvent = event;
    QTimer::singleShot(0, this, [this] { m_dismissingEvent = nullptr; });
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        return true; // Escape only closes the panel
    // Other events go on to their widget, so the click or key that closed the panel still has its
    // normal effect.
    return false;
}

void ScopesPanelController::hoverLine(int line)
{
    if (!m_panel)
        return;
    auto* text = m_panel->findChild<ScopesPanelTextView*>();
    if (line >= 0 && line < m_lines.size() && m_editor) {
        const Range range = m_lines[line].scope.range();
        // Compared first, so that moving the mouse within one line does not set the same selection
        // again and again.
        if (m_editor->selectedRanges() != QList<Range> { range })
            m_editor->setSelectedRanges({ range });
        m_hoveredLine = line;
        if (text)
            text->setHighlightedLine(line);
        return;
    }
    // Reached for -1, for an index out of range and when the editor is gone; the last case just
    // clears the highlight.
    m_hoveredLine = -1;
    if (text)
        text->setHighlightedLine(-1);
    if (m_editor && m_editor->selectedRanges() != m_originalSelectedRanges)
        m_editor->setSelectedRanges(m_originalSelectedRanges);
}

void ScopesPanelController::scopesPanelButtonClicked(int index)
{
    if (index < 0 || index >= m_lines.size())
        return;
    // A copy, so its values hold even if a colour change during the edits below rebuilds m_lines.
    const ScopesPanelLine line = m_lines[index];
    ColorsPreferencesViewController* pane = m_themesPane ? m_themesPane() : nullptr;
    if (!pane)
        return;
    // Makes the pane's view if it does not exist yet, before the table and the editing calls are
    // used.
    pane->view();
    // The foreground rule takes precedence; the background one is edited when no foreground rule
    // applies. If the pane does not find the selector, nothing is edited.
    const QString selector
        = !line.foregroundScopeSelector.isEmpty() ? line.foregroundScopeSelector : line.backgroundScopeSelector;
    if (!selector.isEmpty()) {
        if (pane->selectItemWithScope(selector) >= 0)
            pane->editItemColor(
                line.foregroundScopeSelector.isEmpty() ? QStringLiteral("background") : QStringLiteral("foreground"));
        return;
    }
    QTableWidget* table = pane->settingsTableView();
    // In an empty table this is -1.
    const int last = table->rowCount() - 1;
    const int row = m_controller.addItem(last);
    m_controller.setListedItemValue(row, QStringLiteral("scope"), line.scopeName);
    m_controller.setListedItemValue(row, QStringLiteral("name"), line.scopeName);
    // The pane is updated before the row is selected, so that the table can list the new item by
    // then.
    pane->updateControllers();
    table->selectRow(row);
    table->scrollToBottom();
    pane->editItemColor(QStringLiteral("foreground"));
}

} // namespace qv
