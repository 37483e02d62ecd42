/*
 * Builds the document's view and manages its two nested splits: an inner one holding editor and
 * console, and an outer one holding that split and the documentation panel. Showing a part adds
 * its widget to a split and hiding takes it out again, so the number of widgets in a split tells
 * what is visible. Each split has an autosave name that changes with its state and selects the
 * user defaults key for its frames. The name must be set before frames are restored or saved, and
 * the widget must be in the split before its sizes are set. A console can also move between
 * documents when one mirrors another.
 */
#include "controls/thin_divider_split_view.h"
#include "documents/detail/document_view.h"
#include "documents/detail/file_changed_notice.h"
#include "documents/document.h"
#include "documents/documentation_panel.h"
#include "platform/action_registry.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/runner.h"

#include <QApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace {

// One factory for all documents, empty until setDocumentationPanelFactory is called. Being a local
// static, it is constructed at first use and doesn't depend on the order of static initialization.
Document::DocumentationPanelFactory& panelFactory()
{
    static Document::DocumentationPanelFactory factory;
    return factory;
}

QString framesKey(const QString& name)
{
    return QStringLiteral("NSSplitView Subview Frames ") + name;
}

// Marks that the default divider position was already applied for this name, so that it isn't
// applied again while no frames are saved.
QString didSetDefaultKey(const QString& name)
{
    return framesKey(name) + QStringLiteral(" DidSetDefault");
}

// The stored form of a subview's frame: "{{x, y}, {w, h}}".
QString rectString(const QRect& rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// Picks out the numbers and ignores braces and commas: "{{0, 0}, {640, 412.5}}" gives width 640
// and height 412.5. Text with more or fewer than four numbers is refused.
std::optional<QRectF> rectFromString(const QString& text)
{
    static const QRegularExpression numbers(QStringLiteral("-?[0-9]+(?:\\.[0-9]+)?"));
    QList<double> values;
    for (auto match = numbers.globalMatch(text); match.hasNext();)
        values.append(match.next().captured().toDouble());
    if (values.size() != 4)
        return std::nullopt;
    return QRectF(values[0], values[1], values[2], values[3]);
}

// Side by side: the console at the right.
bool isSideBySide(const QSplitter* split)
{
    return split->orientation() == Qt::Horizontal;
}

} // namespace

// ---- The view

namespace detail {

DocumentView::DocumentView(Document& document)
    : m_document(&document)
{
    // The static runs the registration once per process, with the first view, though it serves all
    // views of this class.
    static const bool registered = (registerActions(), true);
    (void)registered;
}

// Every action of the document, answered for the views inside this one.
void DocumentView::registerActions()
{
    ActionRegistry& registry = ActionRegistry::shared();
    // The selectors are read here once. The action itself is looked up in the registry again at
    // each call, so replacing a document's action still takes effect, but a selector added later
    // isn't forwarded.
    for (const QString& selector : registry.selectors(&Document::staticMetaObject)) {
        registry.registerAction(
            &DocumentView::staticMetaObject, selector, [selector](QObject* receiver, QObject* sender) {
                if (Document* document = static_cast<DocumentView*>(receiver)->document())
                    ActionRegistry::shared().perform(document, selector, sender);
            });
    }
    registry.setValidator(&DocumentView::staticMetaObject, [](QObject* receiver, const QString& selector) {
        Document* document = static_cast<DocumentView*>(receiver)->document();
        return std::optional<bool>(document && ActionRegistry::shared().validate(document, selector));
    });
    registry.setItemValidator(&DocumentView::staticMetaObject, [](QObject* receiver, QAction* item) {
        Document* document = static_cast<DocumentView*>(receiver)->document();
        return std::optional<bool>(document && document->validateMenuItem(item));
    });
}

} // namespace detail

// The view is built on first request. splitView() and rightSplitView() call this first so that
// their pointers are set.
QWidget* Document::documentView()
{
    if (!m_documentView)
        buildDocumentView();
    return m_documentView.get();
}

ThinDividerSplitView* Document::splitView()
{
    documentView();
    return m_splitView;
}

ThinDividerSplitView* Document::rightSplitView()
{
    documentView();
    return m_rightSplitView;
}

void Document::buildDocumentView()
{
    m_documentView = std::make_unique<detail::DocumentView>(*this);
    m_documentView->setObjectName(QStringLiteral("documentView"));
    auto* layout = new QVBoxLayout(m_documentView.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_fileChangedNotice = new detail::FileChangedNotice(m_documentView.get());
    layout->addWidget(m_fileChangedNotice);
    connect(m_fileChangedNotice, &detail::FileChangedNotice::reloadClicked, this, [this] {
        if (auto reloaded = reloadFromFileOnDisk(); !reloaded)
            presentError(reloaded.error());
    });
    connect(m_fileChangedNotice, &detail::FileChangedNotice::keepClicked, this, &Document::keepTextOverFileOnDisk);
    connect(this, &DocumentBase::fileStateOnDiskChanged, this, &Document::showFileStateOnDisk);
    // The signal reports later changes; this call shows the state that already exists when the
    // view is built.
    showFileStateOnDisk();
    layout->addWidget(m_editorBar.get());

    m_rightSplitView = new ThinDividerSplitView(Qt::Horizontal, m_documentView.get());
    m_rightSplitView->setObjectName(QStringLiteral("rightSplitView"));
    m_rightSplitView->setChildrenCollapsible(false);
    // The divider is drawn thin but grabbed over MinimumDividerGrab points.
    m_rightSplitView->setHandleWidth(MinimumDividerGrab);
    // Created without a parent, since adding it to the outer split below makes it a child there.
    m_splitView = new ThinDividerSplitView(m_consolePosition == 0 ? Qt::Vertical : Qt::Horizontal);
    m_splitView->setObjectName(QStringLiteral("splitView"));
    m_splitView->setChildrenCollapsible(false);
    QWidget* editorView = m_editor ? m_editor->widget() : nullptr;
    // Without an editor an empty widget takes index 0. The console then still comes second, and a
    // count above 1 still means that the console is shown.
    if (!editorView) {
        editorView = new QWidget(m_splitView);
        editorView->setObjectName(QStringLiteral("editorPlaceholder"));
    }
    m_splitView->addWidget(editorView);
    editorView->show();
    m_splitView->setStretchFactor(0, 1);
    m_rightSplitView->addWidget(m_splitView);
    m_rightSplitView->setStretchFactor(0, 1);
    layout->addWidget(m_rightSplitView, 1);

    // The autosave name is read when the divider moves, so the frames go under the name in force
    // at that time.
    connect(m_splitView, &QSplitter::splitterMoved, this,
        [this] { saveSplitFrames(m_splitView, m_splitViewAutosaveName); });
    connect(m_rightSplitView, &QSplitter::splitterMoved, this, [this](int position) {
        const int width = m_rightSplitView->width();
        const int allowed = int(constrainRightSplitPosition(position, width));
        // A drag that would make the panel narrower than its minimum is pushed back. This happens
        // before saving, so the stored frames hold the corrected position.
        if (allowed < position && m_rightSplitView->count() > 1)
            setDividerPosition(m_rightSplitView, allowed);
        saveSplitFrames(m_rightSplitView, m_rightSplitViewAutosaveName);
        // Comes after saving because it may switch the autosave name; saved afterwards, the
        // dragged frames would land under the other name.
        rightSplitViewDidResize();
    });
    connect(this, &Document::consolePositionChanged, this, &Document::applyConsolePosition);
}

void Document::showFileStateOnDisk()
{
    if (m_fileChangedNotice)
        m_fileChangedNotice->showState(fileStateOnDisk(), QFileInfo(filePath()).fileName());
}

void Document::restoreSplitFrames(ThinDividerSplitView* split, const QString& name)
{
    const QVariantList frames = UserDefaults::standard().objectForKey(framesKey(name)).toList();
    // Missing frames read as an empty list and fail this test as well, which leaves the split as
    // it is. So does a list saved with a different number of views.
    if (frames.size() != split->count())
        return;
    split->refresh();
    QList<int> sizes;
    for (const QVariant& frame : frames) {
        const std::optional<QRectF> rect = rectFromString(frame.toString());
        if (!rect)
            return;
        // Just the size along the split's direction matters: widths side by side, heights when
        // stacked.
        sizes.append(int(isSideBySide(split) ? rect->width() : rect->height()));
    }
    split->setSizes(sizes);
}

void Document::saveSplitFrames(ThinDividerSplitView* split, const QString& name)
{
    // With a single view there is no divider to remember, so nothing is stored under the "Hidden"
    // names while the part is out of the split.
    if (name.isEmpty() || split->count() < 2)
        return;
    QVariantList frames;
    for (int i = 0; i < split->count(); ++i)
        frames.append(rectString(split->widget(i)->geometry()));
    UserDefaults::standard().setObject(frames, framesKey(name));
}

// Gives -1 when there is no divider; setConsoleVisible uses the same value for "no position
// noted".
int Document::dividerPosition(ThinDividerSplitView* split) const
{
    const QList<int> sizes = split->sizes();
    return sizes.size() < 2 ? -1 : sizes.first();
}

void Document::setDividerPosition(ThinDividerSplitView* split, int position)
{
    // A view added a moment ago takes its place first, or it would take its size hint afterwards.
    split->refresh();
    const QList<int> sizes = split->sizes();
    if (sizes.size() < 2)
        return;
    // The handle takes its share of the extent: width 1006, handle 6 and position 600 leave 400
    // for the second view. A position beyond the total leaves it 0. Further views keep their
    // sizes.
    const int total = (isSideBySide(split) ? split->width() : split->height()) - split->handleWidth();
    const int rest = std::max(0, total - position);
    QList<int> wanted { position, rest };
    for (qsizetype i = 2; i < sizes.size(); ++i)
        wanted.append(sizes[i]);
    split->setSizes(wanted);
}

// ---- Console

bool Document::isConsoleVisible() const
{
    // While setConsoleVisible is at work, the split's count lags behind the intended state. The
    // temporary value, 0 or 1, answers in its place, and -1 means that none is set.
    if (m_consoleVisibleTemp != -1)
        return m_consoleVisibleTemp == 1;
    return m_splitView && m_splitView->count() > 1;
}

// Shows or hides the console in this document's split; for a mirroring document that is the other
// document's console. A widget can stand in one split at a time, so showing it here first takes it
// out of the document that holds it.
void Document::setConsoleVisible(bool visible, bool automatically)
{
    documentView();
    Document* mirrored = m_mirroredConsoleDocument;
    if (visible) {
        if (m_console && m_console->parentWidget() == m_splitView && !mirrored)
            return;
        // Set before console() is called, because a console being made asks for the autosave name,
        // which depends on visibility.
        m_consoleVisibleTemp = 1;
        m_consoleBecameVisibleAutomatically = automatically;
        int noted = -1;
        Console* shown = nullptr;
        if (mirrored) {
            // The divider position is noted before the other document hides the console, as it
            // can't be read once one view is left. The console then appears here at the same size.
            if (mirrored->m_splitView && mirrored->m_splitView->count() > 1)
                noted = mirrored->dividerPosition(mirrored->m_splitView);
            mirrored->setConsoleVisible(false, automatically);
            shown = &mirrored->console();
        } else {
            shown = &console();
            // The console may stand in the document that mirrored it.
            for (Document* other : Document::liveDocuments()) {
                if (other != this && other->m_splitView && shown->parentWidget() == other->m_splitView) {
                    noted = other->dividerPosition(other->m_splitView);
                    other->setConsoleVisible(false, automatically);
                }
            }
        }
        m_splitView->addWidget(shown);
        shown->show();
        updateSplitViewAutosaveName();
        // A noted position overrides the saved or default one that updateSplitViewAutosaveName has
        // just applied.
        if (noted >= 0)
            setDividerPosition(m_splitView, noted);
        if (!mirrored && m_liveConsole)
            performLiveConsoleRun();
        if (m_showConsoleItem)
            m_showConsoleItem->setHidden(true);
    } else {
        m_consoleVisibleTemp = 0;
        m_consoleBecameVisibleAutomatically = false;
        m_splitViewAutosaveName = QStringLiteral("SplitViewHidden");
        // Reads the pointer instead of calling console(), so hiding doesn't create a console that
        // never existed.
        Console* shown = mirrored ? mirrored->m_console.data() : m_console.data();
        if (shown && shown->parentWidget() == m_splitView) {
            shown->hide();
            // Hiding alone would leave the console counted in the split and isConsoleVisible()
            // would stay true. Without a parent it lives on and can be added again with its
            // contents.
            shown->setParent(nullptr);
        }
        if (m_showConsoleItem)
            m_showConsoleItem->setHidden(false);
    }
    // Cleared before the signal, so that listeners get the answer from the split itself.
    m_consoleVisibleTemp = -1;
    Q_EMIT runStateChanged();
}

void Document::toggleConsole()
{
    setConsoleVisible(!isConsoleVisible(), false);
}

void Document::updateSplitViewAutosaveName()
{
    // Asked also by the console while it is being made, before it stands in the split.
    if (!m_splitView || !isConsoleVisible() || m_splitView->count() < 2)
        return;
    // The name follows the divider's direction, opposite to Qt's orientation: a Qt::Horizontal
    // split is stored as "SplitViewVertical". "Large" applies to a stacked console of non-zero
    // type, giving "SplitViewLargeHorizontal".
    const bool vertical = isSideBySide(m_splitView);
    const bool large = !vertical && m_consoleType != 0;
    const QString name = QStringLiteral("SplitView%1%2")
                             .arg(large ? QStringLiteral("Large") : QString(),
                                 vertical ? QStringLiteral("Vertical") : QStringLiteral("Horizontal"));
    m_splitViewAutosaveName = name;
    UserDefaults& defaults = UserDefaults::standard();
    // Saved frames win, and dropping the mark lets the default apply again if those frames
    // disappear later. With neither frames nor mark, the editor gets its default share: a stacked
    // split 500 high with console type 0 puts the divider at 300, a side-by-side one 1000 wide at
    // 500.
    if (defaults.objectForKey(framesKey(name)).isValid()) {
        defaults.removeObjectForKey(didSetDefaultKey(name));
        restoreSplitFrames(m_splitView, name);
    } else if (!defaults.boolForKey(didSetDefaultKey(name))) {
        const double extent = vertical ? m_splitView->width() : m_splitView->height();
        const double share = vertical || large ? 0.5 : 0.6;
        setDividerPosition(m_splitView, int(std::floor(extent * share)));
        defaults.setBool(true, didSetDefaultKey(name));
    }
}

void Document::consolePositionMenuItemClicked(int position)
{
    if (position == m_consolePosition)
        return;
    // Choosing a position by hand ends the use of the default; picking the current position
    // returns earlier and changes neither.
    m_usingDefaultConsolePosition = false;
    setConsolePosition(position);
}

void Document::applyConsolePosition()
{
    if (!m_splitView)
        return;
    if (Document* mirrored = m_mirroredConsoleDocument; mirrored && mirrored->consolePosition() != m_consolePosition) {
        mirrored->setConsolePosition(m_consolePosition);
        return;
    }
    // Both values are read before the console is hidden, since hiding takes it out of the split
    // and resets the automatic flag.
    const bool wasShown = m_console && m_console->parentWidget() == m_splitView;
    const bool automatically = m_consoleBecameVisibleAutomatically;
    setConsoleVisible(false, false);
    m_splitView->setOrientation(m_consolePosition == 0 ? Qt::Vertical : Qt::Horizontal);
    if (wasShown) {
        QPointer<Document> self(this);
        // The console returns on the next turn of the event loop, after the split has changed its
        // orientation with the console out of it.
        QTimer::singleShot(0, this, [self, automatically] {
            if (self)
                self->setConsoleVisible(true, automatically);
        });
    }
    if (m_console)
        m_console->consolePositionChanged();
}

// ---- Documentation panel

void Document::setDocumentationPanelFactory(DocumentationPanelFactory factory)
{
    // Affects panels not made yet; a document that already has its panel keeps it.
    panelFactory() = std::move(factory);
}

// Made on first request and kept. Without a factory the result is null, and the next call tries
// again.
DocumentationPanel* Document::documentationPanel()
{
    if (!m_documentationPanel && panelFactory())
        m_documentationPanel = panelFactory()(*this);
    return m_documentationPanel.get();
}

bool Document::isRightViewVisible() const
{
    return m_rightSplitView && m_rightSplitView->count() > 1;
}

void Document::setRightViewVisible(bool visible)
{
    documentView();
    DocumentationPanel* panel = documentationPanel();
    QWidget* view = panel ? panel->view() : nullptr;
    if (!view) {
        // The beep answers a request to show a panel that can't be had; a request to hide it is
        // already fulfilled.
        if (visible)
            QApplication::beep();
        return;
    }
    const bool shown = view->parentWidget() == m_rightSplitView;
    if (shown == visible)
        return;
    if (visible) {
        view->setMinimumWidth(MinimumPanelWidth);
        m_rightSplitView->addWidget(view);
        // With no stretch, the panel keeps its width when the window is resized and the editor
        // side takes up the difference.
        m_rightSplitView->setStretchFactor(1, 0);
        view->show();
        m_rightSplitViewAutosaveName = QStringLiteral("RightSplitView");
        // Comes after addWidget, because frames are restored when their number matches the views
        // in the split, here two.
        restoreSplitFrames(m_rightSplitView, m_rightSplitViewAutosaveName);
        panel->makeSearchFieldFirstResponder();
        panel->updateDocs();
    } else {
        panel->resignSearchFieldFirstResponder();
        m_rightSplitViewAutosaveName = QStringLiteral("RightSplitViewHidden");
        view->hide();
        view->setParent(nullptr);
    }
    Q_EMIT runStateChanged();
}

void Document::toggleRightView()
{
    setRightViewVisible(!isRightViewVisible());
}

bool Document::isRightViewExpanded() const
{
    return m_rightSplitViewAutosaveName == QLatin1String("RightSplitViewExpanded");
}

// Switches between two remembered widths of the panel by changing the autosave name and restoring
// the frames stored under it.
void Document::toggleRightViewExpanded()
{
    if (!m_rightSplitView)
        return;
    if (isRightViewExpanded()) {
        m_rightSplitViewAutosaveName = QStringLiteral("RightSplitView");
        restoreSplitFrames(m_rightSplitView, m_rightSplitViewAutosaveName);
        return;
    }
    m_rightSplitViewAutosaveName = QStringLiteral("RightSplitViewExpanded");
    if (UserDefaults::standard().objectForKey(framesKey(m_rightSplitViewAutosaveName)).isValid()) {
        restoreSplitFrames(m_rightSplitView, m_rightSplitViewAutosaveName);
    } else if (isRightViewVisible()) {
        const int panelWidth = m_rightSplitView->widget(1)->width();
        // With no expanded frames saved, the panel grows to about one and a half times its width:
        // in a split 1200 wide with a panel of 300, the divider goes to 750.
        setDividerPosition(m_rightSplitView, int(m_rightSplitView->width() - 1.5 * panelWidth));
    }
}

// Lets a drag switch between normal and expanded once the panel reaches the other state's saved
// width. With 450 saved as expanded, dragging a normal panel to 460 switches to expanded; with 300
// saved as normal, shrinking an expanded one to 280 switches back.
void Document::rightSplitViewDidResize()
{
    if (m_ignoreRightSplitViewResize || !isRightViewVisible())
        return;
    const double width = m_rightSplitView->widget(1)->width();
    const bool expanded = isRightViewExpanded();
    const QString other = expanded ? QStringLiteral("RightSplitView") : QStringLiteral("RightSplitViewExpanded");
    UserDefaults& defaults = UserDefaults::standard();
    const QVariant saved = defaults.objectForKey(framesKey(other));
    double reference = 0;
    if (saved.isValid()) {
        const QVariantList frames = saved.toList();
        // Index 1 is the panel's frame. An entry that can't be read is deleted, so that it doesn't
        // block the comparison again at the next resize.
        const std::optional<QRectF> rect = frames.size() >= 2 ? rectFromString(frames[1].toString()) : std::nullopt;
        if (!rect) {
            defaults.removeObjectForKey(framesKey(other));
            return;
        }
        reference = rect->width();
    } else {
        if (expanded)
            return;
        reference = m_rightSplitView->width() - 1.5 * width;
    }
    if ((!expanded && reference <= width) || (expanded && reference > width)) {
        // Toggling changes the split's sizes, and the flag makes a nested call return at once
        // instead of toggling back.
        m_ignoreRightSplitViewResize = true;
        toggleRightViewExpanded();
        if (m_documentationPanel)
            m_documentationPanel->setExpandButtonExpanded(isRightViewExpanded());
        m_ignoreRightSplitViewResize = false;
    }
}

// Keeps at least MinimumPanelWidth to the right of the divider. If that were 200, a proposed 800
// in a split 900 wide would become 700. Rounding down never takes width from the panel.
double Document::constrainRightSplitPosition(double proposed, double splitWidth)
{
    return std::floor(std::min(proposed, splitWidth - MinimumPanelWidth));
}

QRectF Document::effectiveDividerRect(const QRectF& drawn)
{
    QRectF rect = drawn;
    if (rect.width() < rect.height()) {
        if (rect.width() < MinimumDividerGrab) {
            // The centre is taken first, because setLeft keeps the right edge and so changes the
            // width. For a grab of 9, a divider 1 wide at x 100 has its centre at 100.5 and
            // becomes 96 to 105. A flat divider grows in height the same way.
            const double center = rect.center().x();
            rect.setLeft(center - MinimumDividerGrab / 2.0);
            rect.setWidth(MinimumDividerGrab);
        }
    } else if (rect.height() < MinimumDividerGrab) {
        const double center = rect.center().y();
        rect.setTop(center - MinimumDividerGrab / 2.0);
        rect.setHeight(MinimumDividerGrab);
    }
    return rect;
}

} // namespace qv
