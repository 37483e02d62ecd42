// The annotation view under the mouse and the trackpad: what a point hits, the cursor, clicks on
// buttons, icons and text, dismissing, and the horizontal swipe that dismisses or collapses the view.
// Hover events come from the widget's own mouse tracking; a click is decided when the button goes up,
// after the text view had its chance to select.
#include "editor/annotations/editor_annotation_view.h"
#include "editor/annotations/editor_annotation_view_cells_p.h"
#include "editor/annotations/editor_annotation_view_services.h"
#include "editor/view/editor.h"
#include "platform/event.h"
#include "platform/pasteboard.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

namespace qv {

namespace {

// A value without an attachment gives null, which the callers can pass straight on to
// dynamic_cast.
TextAttachmentCell* cellOf(const QVariant& value)
{
    const auto attachment = value.value<TextAttachmentPointer>();
    return attachment ? attachment->attachmentCell() : nullptr;
}

} // namespace

// Asks two separate questions about the point: which attachment cell is drawn there, and which
// character lies nearest in the layout. The cell decides onImage and actionCell, the character
// decides the annotation, and the action comes from a button if one was hit, else from the text. A
// point outside the bounds or an empty text gives an empty hit.
EditorAnnotationView::Hit EditorAnnotationView::hitTest(QPointF point)
{
    Hit hit;
    if (!bounds().contains(point))
        return hit;
    if (m_stringNeedsUpdate)
        updateString();
    TextStorage* storage = textStorage();
    LayoutManager* lm = layoutManager();
    TextContainer* container = textContainer();
    if (!storage || !lm || !container || storage->length() == 0)
        return hit;
    const QPointF origin = textContainerOrigin();
    TextAttachmentCell* hitCell = nullptr;
    storage->enumerateAttribute(AttachmentAttributeName, { 0, storage->length() }, AttributeEnumerationOption::None,
        [&](const QVariant& value, Range range, bool* stop) {
            TextAttachmentCell* cell = cellOf(value);
            if (!cell)
                return;
            for (Index i = range.location; i < range.end(); ++i) {
                QRectF rect = lm->boundingRectForGlyphRange({ i, 1 }, container);
                // A cell lower than the line is raised to the line height, so the point may also
                // fall in the rest of the line below it.
                rect.setHeight(std::max(rect.height(), m_lineHeight));
                rect.translate(origin);
                if (rect.contains(point)) {
                    hitCell = cellOf(storage->attribute(AttachmentAttributeName, i, nullptr));
                    hit.cellFrame = rect;
                    *stop = true;
                    return;
                }
            }
        });
    double fraction = 0;
    const Index index = lm->characterIndexForPoint(point - origin, container, &fraction);
    // The character at the index is included as soon as the fraction is above 0: index 5 with 0.4
    // gives a limit of 6, with 0 a limit of 5. The text length caps it.
    const Index limit = std::min(storage->length(), index + Index(std::ceil(fraction)));
    for (Index i = 0; i < limit; ++i) {
        if (storage->string().characterAtIndex(i) != AttachmentCharacter)
            continue;
        if (auto* icon
            = dynamic_cast<AnnotationIconCell*>(cellOf(storage->attribute(AttachmentAttributeName, i, nullptr)))) {
            // Each icon passed on the way replaces the one before, so the text belongs to the
            // nearest icon in front of it. With icons at 0 and 8, a point on character 5 yields
            // the annotation of the icon at 0.
            hit.annotation = icon->annotation();
            if (i == index)
                break;
        }
    }
    auto* icon = dynamic_cast<AnnotationIconCell*>(hitCell);
    hit.onImage = icon != nullptr;
    auto* button = dynamic_cast<AnnotationButtonCell*>(hitCell);
    hit.actionCell = button;
    if (button) {
        // A fraction of exactly 1.0 finds no action in the text, except in a collapsed view that
        // can expand. The index can equal the length, hence the check before the attribute is
        // read.
        hit.action = button->action();
    } else if ((fraction != 1.0 || (!m_expanded && canExpand())) && index < storage->length()) {
        hit.action = storage->attribute(ActionAttributeName, index, nullptr).value<EditorAnnotationActionPtr>();
    }
    return hit;
}

// An annotation already marked for removal no longer counts. One remaining NeverRemoved annotation
// is enough to turn off swiping and the menu's dismiss items for the whole view.
bool EditorAnnotationView::hasPersistentAnnotation() const
{
    return std::any_of(m_annotations.begin(), m_annotations.end(), [](const EditorAnnotationPtr& annotation) {
        return !annotation->isMarkedForRemoval()
            && annotation->persistence() == EditorAnnotationPersistence::NeverRemoved;
    });
}

// Picks the actions that a click on the annotation itself sets off: those with a block but no
// title, image or text, and those of visibility 2 while the view is collapsed and cannot expand.
// cursorForPoint() and mouseUp() both ask here, so the hand cursor and the click agree.
QList<EditorAnnotationActionPtr> EditorAnnotationView::implicitActionsForAnnotation(
    const EditorAnnotationPtr& annotation) const
{
    QList<EditorAnnotationActionPtr> implicit;
    if (!annotation)
        return implicit;
    const bool collapsedFixed = !m_expanded && !canExpand();
    for (const EditorAnnotationActionPtr& action : annotation->actions()) {
        if (!action->block)
            continue;
        const bool bare = !action->title && action->image.isNull() && action->plainInformativeString().isEmpty();
        if (bare || (action->visibility == 2 && collapsedFixed))
            implicit.append(action);
    }
    return implicit;
}

// The list is complete before the first block runs, so a block that changes the annotation's
// actions does not disturb the loop.
void EditorAnnotationView::performImplicitActionsForAnnotation(const EditorAnnotationPtr& annotation)
{
    for (const EditorAnnotationActionPtr& action : implicitActionsForAnnotation(annotation))
        action->block();
}

void EditorAnnotationView::settleAnnotationRanges() const
{
    for (const EditorAnnotationPtr& annotation : annotations())
        annotation->settleRanges();
}

// Shows a hand where mouseUp() would do something for the annotation or its text, and an arrow
// over buttons and text without a reaction. The checks run from expanding down to implicit
// actions, and the first match wins. Ranges are settled before canHighlightRange() or an action's
// range is read, as in mouseUp().
Qt::CursorShape EditorAnnotationView::cursorForPoint(QPointF point)
{
    const Hit hit = hitTest(point);
    settleAnnotationRanges();
    if ((hit.annotation && !hit.actionCell && canExpand())
        || (hit.onImage && hit.annotation && hit.annotation->canHighlightRange()))
        return Qt::PointingHandCursor;
    // A range of { 0, 0 } stands for no place to jump to. An untitled action with an image falls
    // through to the checks below.
    if (hit.action && (hit.action->block || hit.action->range != Range { 0, 0 }) && !hit.action->title) {
        if (hit.action->image.isNull())
            return Qt::PointingHandCursor;
    }
    if (hit.actionCell)
        return Qt::ArrowCursor;
    return !implicitActionsForAnnotation(hit.annotation).isEmpty() ? Qt::PointingHandCursor : Qt::ArrowCursor;
}

void EditorAnnotationView::mouseMoveEvent(QMouseEvent* event)
{
    // Without the left button a move only picks the cursor; with it the move belongs to the text
    // view, which may be selecting. Adding bandOrigin() turns the widget position into the
    // coordinates hitTest() expects.
    if (!(event->buttons() & Qt::LeftButton)) {
        setCursor(cursorForPoint(event->position() + QPointF(bandOrigin())));
        return;
    }
    TextView::mouseMoveEvent(event);
}

Range EditorAnnotationView::selectionRangeForProposedRange(Range proposedRange, SelectionGranularity) const
{
    return proposedRange;
}

// First half of a click: the text view handles the press, and m_press keeps what mouseUp() needs
// to decide. Over a button m_press stays inactive, since that click arrives through
// buttonAttachmentCellClicked().
void EditorAnnotationView::mouseDown(const Event& event)
{
    const QPointF point = event.location() + QPointF(bandOrigin());
    m_press = {};
    const Hit hit = hitTest(point);
    // The text view selects (or tracks a button) but must not take the keyboard from the editor.
    QPointer<QWidget> focused = QApplication::focusWidget();
    TextView::mouseDown(event);
    // The QPointer is null by now if the focused widget was deleted during the press. A view that
    // already had the focus keeps it.
    if (focused && focused != this)
        focused->setFocus(Qt::OtherFocusReason);
    if (hit.actionCell)
        return;
    m_press.active = true;
    m_press.point = point;
    // Taken after the text view has handled the press, so only a change between here and the
    // release counts as selecting.
    m_press.selectionBefore = selectedRange();
    // The press as the editor sees it, wherever the slide shows the view now.
    m_press.inParent = presentationFrame().topLeft() + point;
}

// Decides what the click meant, and the first match ends it: a new selection, an action in the
// text, expanding, a jump from the icon, implicit actions, and last a jump or a collapse.
void EditorAnnotationView::mouseUp(const Event& event)
{
    TextView::mouseUp(event);
    if (!m_press.active)
        return;
    m_press.active = false;
    const Range selection = selectedRange();
    if (selection != m_press.selectionBefore && selection.length > 0)
        return;
    // Both sides are in the parent's coordinates. If the view has moved out from under the press,
    // the click is dropped.
    if (!animationAdjustedFrame().contains(m_press.inParent))
        return;
    // The point of the press decides, not that of the release. It is tested afresh because the
    // text may have changed in between.
    const Hit hit = hitTest(m_press.point);
    if (hit.actionCell)
        return;
    Editor* owner = editor();
    settleAnnotationRanges();
    if (const EditorAnnotationActionPtr action = hit.action) {
        // An action with a title or an image is not run from here; control goes on to the
        // annotation below.
        const bool bare = !action->title && action->image.isNull();
        bool jumped = false;
        // One action may have both a range and a block: the editor jumps first, then the block
        // runs.
        if (action->range != Range { 0, 0 } && bare && owner) {
            owner->jumpToRange(action->range, true, false, false);
            jumped = true;
        }
        if (action->block && bare) {
            action->block();
            return;
        }
        if (jumped)
            return;
    }
    const EditorAnnotationPtr annotation = hit.annotation;
    if (!annotation)
        return;
    // Expanding comes before the icon and the implicit actions, so the first click on a collapsed
    // view that can expand only opens it.
    if (!m_expanded && canExpand()) {
        if (owner)
            owner->toggleAnnotationViewExpanded(this);
        return;
    }
    if (hit.onImage) {
        if (owner)
            owner->jumpToAnnotation(annotation);
        return;
    }
    // Without implicit actions, a click on a collapsed view jumps to the annotation if it can
    // highlight its range, and a click on an expanded one collapses it.
    if (!implicitActionsForAnnotation(annotation).isEmpty()) {
        performImplicitActionsForAnnotation(annotation);
    } else if (!m_expanded) {
        if (annotation->canHighlightRange() && owner)
            owner->jumpToAnnotation(annotation);
    } else if (owner) {
        owner->toggleAnnotationViewExpanded(this);
    }
}

// One button may do both: its block runs first, then a replacement goes to the editor as a fix.
// Cells of another kind and cells without an action are passed over.
void EditorAnnotationView::buttonAttachmentCellClicked(ButtonTextAttachmentCell* clicked)
{
    auto* cell = dynamic_cast<AnnotationButtonCell*>(clicked);
    if (!cell || !cell->action())
        return;
    // The block may change the annotations (and so the text holding the cell): keep what it names.
    const EditorAnnotationPtr annotation = cell->annotation();
    const EditorAnnotationActionPtr action = cell->action();
    if (action->block)
        action->block();
    if (action->replacement) {
        if (Editor* owner = editor())
            owner->performAnnotationFix(action, annotation, true);
    }
}

// Removes the view's annotations from the editor, except those that are NeverRemoved. With the
// view itself as sender, as the swipe passes it, the services are first told to ignore each
// annotation; the menu passes another sender and only removes.
void EditorAnnotationView::dismiss(QObject* sender)
{
    setExpanded(false);
    Editor* owner = editor();
    if (!owner)
        return;
    QPointer<EditorAnnotationView> guard(this);
    // Must be matched by endAnnotationLayoutGrouping() below, so no early return belongs in
    // between.
    owner->beginAnnotationLayoutGrouping();
    // A copy, because the removals below may change m_annotations while the loop runs.
    const QList<EditorAnnotationPtr> annotations = m_annotations;
    if (sender == this) {
        for (const EditorAnnotationPtr& annotation : annotations)
            EditorAnnotationViewServices::shared().ignoreAnnotation(annotation, owner, false);
    }
    for (const EditorAnnotationPtr& annotation : annotations) {
        if (annotation->persistence() != EditorAnnotationPersistence::NeverRemoved)
            owner->removeAnnotation(annotation);
    }
    owner->endAnnotationLayoutGrouping();
}

// Selected text goes before the annotation. Without a selection the original message is copied if
// the user info holds one, else the plain string.
void EditorAnnotationView::copyAnnotation(const EditorAnnotationPtr& annotation)
{
    if (selectedRange().length > 0) {
        copy(this);
        return;
    }
    if (!annotation)
        return;
    const QVariant original = annotation->userInfoValue(EditorAnnotation::OriginalMessageKey);
    const QString text = original.isValid() ? original.toString() : annotation->plainString();
    Pasteboard::generalPasteboard().setString(text);
}

// ---- swipes ----

void EditorAnnotationView::wheelEvent(QWheelEvent* event)
{
    scrollWheel(*event);
}

// The position has to be in the editor's coordinates, so a new event is built and the other values
// are carried over. Without an editor the event is ignored, which lets Qt offer it to the parent
// widget.
void EditorAnnotationView::forwardWheelToEditor(QWheelEvent& event)
{
    Editor* owner = editor();
    if (!owner) {
        event.ignore();
        return;
    }
    QWheelEvent forwarded(owner->mapFromGlobal(event.globalPosition()), event.globalPosition(), event.pixelDelta(),
        event.angleDelta(), event.buttons(), event.modifiers(), event.phase(), event.inverted());
    QCoreApplication::sendEvent(owner, &forwarded);
    event.accept();
}

// A gesture is claimed or passed on at its first step with a delta, and m_swiping remembers the
// answer for the steps after it. While claimed, m_deltaX holds the shift that moves and fades the
// view, and the end of the gesture decides between dismissing, collapsing and snapping back.
void EditorAnnotationView::scrollWheel(QWheelEvent& event)
{
    if (hasPersistentAnnotation()) {
        m_swiping = false;
        forwardWheelToEditor(event);
        return;
    }
    // A classic wheel has no precise deltas and no phases: it scrolls the editor.
    const QPointF delta = event.pixelDelta();
    if (event.pixelDelta().isNull() && event.phase() == Qt::NoScrollPhase) {
        forwardWheelToEditor(event);
        return;
    }
    Qt::ScrollPhase phase = event.phase();
    // Qt announces a gesture with an empty begin event; its first step with a delta is where it begins.
    if (phase == Qt::ScrollBegin && delta.isNull()) {
        m_gestureStarting = true;
        event.accept();
        return;
    }
    if (m_gestureStarting && phase == Qt::ScrollUpdate && !delta.isNull()) {
        // Treated as the beginning, so that the direction test below works on a real delta.
        phase = Qt::ScrollBegin;
        m_gestureStarting = false;
    }
    if (phase == Qt::ScrollBegin && !delta.isNull()) {
        // Only a step to the right that is more horizontal than vertical starts a swipe: (6, 2)
        // does, while (3, 3) and (-6, 2) scroll the editor.
        if (std::abs(delta.x()) <= std::abs(delta.y()) || delta.x() < 0) {
            m_swiping = false;
            forwardWheelToEditor(event);
            return;
        }
        if (m_slide.animation) {
            // The slide's values are read before abortAnimation(), which may reset them. The swipe
            // then goes on from where the slide stood: from 100 to 0 at progress 0.25 leaves a
            // shift of 75.
            const double progress = slideProgress();
            const double startX = m_slide.fromX;
            const double endX = m_slide.toX;
            abortAnimation();
            m_deltaX = (1 - progress) * (startX - endX);
        }
        m_swiping = true;
    }
    if (m_swiping) {
        const double width = frame().width();
        if (phase == Qt::ScrollEnd) {
            m_gestureStarting = false;
            // The shift must exceed 10, or a quarter of the width for views narrower than 40: at
            // width 20 more than 5 is enough. The last step must not have gone left, so pulling
            // back before letting go cancels.
            const double threshold = std::min(10.0, width * 0.25);
            if (m_deltaX > threshold && m_deltaXIncreasing) {
                if (!m_expanded) {
                    dismiss(this);
                } else {
                    if (Editor* owner = editor())
                        owner->toggleAnnotationViewExpanded(this);
                    // The view stays in place after collapsing, so the shift and the fading of the
                    // swipe have to be undone here.
                    setSwipeTranslation(0);
                    setAlphaValue(1.0);
                }
                m_swiping = false;
                event.accept();
                return;
            }
        } else if (m_deltaX >= -5) {
            if (phase != Qt::NoScrollPhase) {
                const double d = delta.x();
                // The view cannot be pulled left of its place or further than its width; the inner
                // max keeps the upper bound from falling below the lower, which std::clamp
                // requires. At width 200 a shift of 50 leaves an alpha of 0.75.
                m_deltaX = std::clamp(m_deltaX + d, 0.0, std::max(width, 0.0));
                m_deltaXIncreasing = d >= 0;
                setSwipeTranslation(m_deltaX);
                if (width != 0)
                    setAlphaValue(1 - m_deltaX / width);
            }
            event.accept();
            return;
        }
        // Snap back.
        if (m_deltaX != 0) {
            m_swiping = false;
            setSwipeTranslation(0);
            // A swipe let go too early brings the view back to its frame at full alpha.
            animateFrame(frame(), 1.0, false, std::nullopt);
        }
        event.accept();
        return;
    }
    if (phase == Qt::ScrollEnd) {
        event.accept();
        return;
    }
    forwardWheelToEditor(event);
}

} // namespace qv
