// The annotation view's state: its list, its flags and the choices that follow from them (priority,
// expandability, colours).
#include "editor/annotations/editor_annotation_view.h"

#include "controls/symbol_kind_image.h"
#include "editor/annotations/editor_annotation_view_cells_p.h"
#include "editor/view/editor.h"
#include "foundation/color_extensions.h"
#include "platform/appearance.h"
#include "platform/notification_center.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_attachment.h"
#include "platform/text/text_container.h"
#include "platform/text/text_storage.h"
#include "preferences/color_controller.h"
#include "preferences/editor_preferences.h"

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qv {

namespace {

// One factory for the whole process, made on first use. It stays empty until setFactory() fills
// it, and make() then builds a plain view.
EditorAnnotationView::Factory& factory()
{
    static EditorAnnotationView::Factory made;
    return made;
}

} // namespace

EditorAnnotationView::EditorAnnotationView(QWidget* parent)
    : TextView(QRectF(0, 0, 10, 10), nullptr, parent)
{
    setEditable(false);
    setFocusPolicy(Qt::NoFocus);
    setDrawsBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setTextContainerInset({ 0, 0 });
    setVerticallyResizable(false);
    setHorizontallyResizable(false);
    setMouseTracking(true);
    // The container follows neither dimension of the view and is made very large, so the view's
    // own size does not wrap or cut the text.
    if (TextContainer* container = textContainer()) {
        container->setWidthTracksTextView(false);
        container->setHeightTracksTextView(false);
        container->setSize({ TextContainer::LargeDimension, TextContainer::LargeDimension });
    }
    if (LayoutManager* lm = layoutManager()) {
        lm->setUsesFontLeading(false);
        // The layout manager now refers to this view; the destructor takes that back.
        lm->setDelegate(this);
    }
    m_opacityEffect = new QGraphicsOpacityEffect(this);
    m_opacityEffect->setOpacity(1.0);
    // The effect is installed once but stays disabled while the view is opaque, so that painting
    // does not go through it.
    m_opacityEffect->setEnabled(false);
    setGraphicsEffect(m_opacityEffect);
    // The callback captures `this`, so the observer must not outlive the view.
    m_colorsObserver = NotificationCenter::defaultCenter().addObserver(
        ColorController::ColorsChangedNotification, nullptr, [this](const Notification&) { updateString(); });
}

EditorAnnotationView::~EditorAnnotationView()
{
    // The observer goes first, so that no colour change can call updateString() on a view being
    // torn down.
    m_colorsObserver.reset();
    if (LayoutManager* lm = layoutManager(); lm && lm->delegate() == this)
        lm->setDelegate(nullptr);
    // An annotation may have been handed to another view since it was listed here; its back
    // pointer is cleared only while it still names this view.
    for (const EditorAnnotationPtr& annotation : std::as_const(m_annotations)) {
        if (annotation->view() == this)
            annotation->setView(nullptr);
    }
}

// Can be null, as the constructor sets no editor; lineHighlightColor() checks for that.
Editor* EditorAnnotationView::editor() const
{
    return m_editor.data();
}

void EditorAnnotationView::setEditor(Editor* editor)
{
    m_editor = editor;
}

// ---- the list ----

void EditorAnnotationView::insertAnnotation(const EditorAnnotationPtr& annotation, qsizetype index)
{
    if (!annotation)
        return;
    // `index` counts in the list as it is before the call. Moving a from 0 to 2 in [a, b, c] first
    // removes it, so the index drops to 1 and the result is [b, a, c].
    const qsizetype old = m_annotations.indexOf(annotation);
    if (old >= 0 && old == index)
        return;
    if (old >= 0) {
        m_annotations.removeAt(old);
        if (old < index)
            --index;
    }
    // An index out of range is clamped, so a negative one inserts at the front and a large one
    // appends.
    m_annotations.insert(std::clamp<qsizetype>(index, 0, m_annotations.size()), annotation);
    annotation->setView(this);
    // The text is not rebuilt here, only marked stale; a redraw is requested along with it.
    m_stringNeedsUpdate = true;
    setNeedsDisplay();
}

void EditorAnnotationView::removeAnnotation(const EditorAnnotationPtr& given)
{
    const EditorAnnotationPtr annotation = given; // `given` may live in the list
    if (!m_annotations.removeOne(annotation))
        return;
    if (annotation->view() == this)
        annotation->setView(nullptr);
    m_stringNeedsUpdate = true;
    setNeedsDisplay();
}

void EditorAnnotationView::replaceAnnotationWithFunctionallyEqualAnnotation(
    const EditorAnnotationPtr& given, const EditorAnnotationPtr& replacement)
{
    const EditorAnnotationPtr annotation = given; // `given` may live in the list
    const qsizetype index = m_annotations.indexOf(annotation);
    if (index < 0 || !replacement)
        return;
    // The replacement takes the same place, and m_stringNeedsUpdate is left alone: the existing
    // text is kept and its references are patched below.
    m_annotations[index] = replacement;
    replacement->setView(this);
    if (annotation->view() == this)
        annotation->setView(nullptr);
    TextStorage* storage = textStorage();
    if (!storage || storage->length() == 0)
        return;
    // The text stays; only what refers to the old annotation changes, and nothing is drawn again for it
    // (a redraw already pending stays pending).
    QList<Range> runs;
    // The runs are collected first and rewritten afterwards, so that the storage is not changed
    // while it is being enumerated.
    storage->enumerateAttribute(AnnotationAttributeName, { 0, storage->length() }, AttributeEnumerationOption::None,
        [&](const QVariant& value, Range range, bool*) {
            if (value.value<EditorAnnotationPtr>() == annotation)
                runs.append(range);
        });
    // Icon cells hold an annotation of their own, apart from the text attribute, and are switched
    // over in place.
    storage->enumerateAttribute(AttachmentAttributeName, { 0, storage->length() }, AttributeEnumerationOption::None,
        [&](const QVariant& value, Range, bool*) {
            const auto attachment = value.value<TextAttachmentPointer>();
            if (auto* icon = attachment ? dynamic_cast<AnnotationIconCell*>(attachment->attachmentCell()) : nullptr;
                icon && icon->annotation() == annotation)
                icon->setAnnotation(replacement);
        });
    // Ending the edit can ask for a redraw, which setNeedsDisplayInRect() drops while this flag is
    // set. The former value is put back rather than false, so an enclosing suppression stays in
    // force.
    const bool suppressing = std::exchange(m_suppressDisplay, true);
    storage->beginEditing();
    for (const Range range : std::as_const(runs))
        storage->addAttribute(AnnotationAttributeName, QVariant::fromValue(replacement), range);
    storage->endEditing();
    m_suppressDisplay = suppressing;
}

// Requests made while m_suppressDisplay is set are dropped, not queued; one that was passed on
// earlier is unaffected.
void EditorAnnotationView::setNeedsDisplayInRect(QRectF rect, bool avoidAdditionalLayout)
{
    if (!m_suppressDisplay)
        TextView::setNeedsDisplayInRect(rect, avoidAdditionalLayout);
}

bool EditorAnnotationView::hasExclusiveAnnotation() const
{
    return std::any_of(m_annotations.begin(), m_annotations.end(),
        [](const EditorAnnotationPtr& annotation) { return annotation->isExclusive(); });
}

// A lower type number means a higher priority. The comparison is strict, so on equal types the
// first in the list wins: types 3, 1, 1 give the second annotation. Once one annotation is
// exclusive, the others are not considered. Null when the list is empty.
EditorAnnotationPtr EditorAnnotationView::highestPriorityAnnotation() const
{
    const bool exclusive = hasExclusiveAnnotation();
    EditorAnnotationPtr best;
    for (const EditorAnnotationPtr& annotation : m_annotations) {
        if (exclusive && !annotation->isExclusive())
            continue;
        if (!best || int(annotation->type()) < int(best->type()))
            best = annotation;
    }
    return best;
}

QList<EditorAnnotationPtr> EditorAnnotationView::shownAnnotations() const
{
    if (!hasExclusiveAnnotation())
        return m_annotations;
    // An exclusive annotation exists here, so the result is not null. Several exclusive ones still
    // show as one.
    return { highestPriorityAnnotation() };
}

bool EditorAnnotationView::canExpand() const
{
    // With an exclusive annotation there is nothing to expand, even if its text was truncated.
    if (m_expanded || hasExclusiveAnnotation())
        return false;
    if (m_truncated)
        return true;
    // Otherwise some action must have more to show. Visibility 1 counts with either an informative
    // string or a title; visibility 0 needs the informative string, a title alone is not enough.
    for (const EditorAnnotationPtr& annotation : m_annotations) {
        for (const EditorAnnotationActionPtr& action : annotation->actions()) {
            const bool explained = !action->plainInformativeString().isEmpty();
            if (action->visibility == 1 && (explained || action->title))
                return true;
            if (action->visibility == 0 && explained)
                return true;
        }
    }
    return false;
}

void EditorAnnotationView::setFontSize(double size)
{
    // The same size again costs nothing; a new one makes the text stale, since the padding and the
    // string depend on it.
    if (size == m_fontSize)
        return;
    m_fontSize = size;
    if (TextContainer* container = textContainer())
        container->setLineFragmentPadding(std::round(size * 0.2));
    m_stringNeedsUpdate = true;
    setNeedsDisplay();
}

double EditorAnnotationView::rightPadding() const
{
    return m_expanded ? std::round(m_fontSize * 0.5) : 0;
}

void EditorAnnotationView::setExpanded(bool expanded)
{
    // There is no check for an unchanged value: each call clears the stored maximum size and marks
    // the string stale. Expanding also stops a running animation.
    m_expanded = expanded;
    m_currentStringMaxSize = QSizeF(0, 0);
    m_stringNeedsUpdate = true;
    if (expanded)
        abortAnimation();
}

bool EditorAnnotationView::isDark() const
{
    return Appearance::darkMode(this);
}

QColor EditorAnnotationView::backgroundColorForAnnotation(const EditorAnnotationPtr& annotation) const
{
    if (!annotation)
        return {};
    // Warnings get a lighter base in light mode; all other cases use 0.55.
    const double L = !isDark() && annotation->type() == EditorAnnotationType::Warning ? 0.65 : 0.55;
    const QColor base = ColorExtensions::colorWithLuminance(annotation->baseColor(), L).toRgb();
    QColor background = ColorController::shared().currentBackgroundColor();
    if (!background.isValid())
        background = palette().color(QPalette::Base);
    // Both colours are brought to RGB before their channels are mixed.
    background = background.toRgb();
    // The share of the annotation's colour, alpha included: a channel of 1.0 in the background and
    // 0.5 in the base gives 0.85.
    constexpr double f = 0.3;
    return QColor::fromRgbF(float(background.redF() * (1 - f) + base.redF() * f),
        float(background.greenF() * (1 - f) + base.greenF() * f),
        float(background.blueF() * (1 - f) + base.blueF() * f),
        float(background.alphaF() * (1 - f) + base.alphaF() * f));
}

QColor EditorAnnotationView::lineHighlightColor() const
{
    const Editor* owner = editor();
    const EditorPreferences* preferences = owner ? owner->preferences() : nullptr;
    const EditorAnnotationPtr annotation = highestPriorityAnnotation();
    // An invalid colour means no highlight: no editor or preferences, the preference switched off,
    // or no annotation in the view.
    if (!preferences || !preferences->diagnosticsHighlightLine() || !annotation)
        return {};
    QColor background = ColorController::shared().currentBackgroundColor();
    if (!background.isValid())
        background = palette().color(QPalette::Base);
    return ColorExtensions::luminanceAdjustedColorForBackgroundColor(annotation->baseColor(), background, 1.06, 0.07);
}

QString EditorAnnotationView::description() const
{
    QStringList annotations;
    for (const EditorAnnotationPtr& annotation : m_annotations)
        annotations.append(annotation->description());
    return QStringLiteral("EditorAnnotationView %1 Annotations: (%2)")
        .arg(objectName(), annotations.join(QStringLiteral(", ")));
}

// Replaces the factory for views made from now on; an empty one brings back the plain view.
void EditorAnnotationView::setFactory(Factory made)
{
    factory() = std::move(made);
}

EditorAnnotationView* EditorAnnotationView::make(Editor& editor)
{
    // The plain view is a child of the editor, which deletes it with its other children. A factory
    // may return null, which is passed on to the caller.
    EditorAnnotationView* view = factory() ? factory()(editor) : new EditorAnnotationView(&editor);
    if (view)
        view->hide();
    return view;
}

} // namespace qv
