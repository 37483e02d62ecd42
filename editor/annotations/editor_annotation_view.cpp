#include "editor/annotations/editor_annotation_view.h"

#include "editor/view/editor.h"
#include "foundation/string_lines.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <cmath>

namespace qv {

namespace {

EditorAnnotationView::Factory& factory()
{
    static EditorAnnotationView::Factory made;
    return made;
}

// The view every editor has until a richer one is installed: a rounded badge with the first line of
// the first annotation's message in the annotation's colour.
class PlainEditorAnnotationView : public QWidget, public EditorAnnotationView {
public:
    explicit PlainEditorAnnotationView(Editor& editor)
        : QWidget(&editor)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

    QWidget* widget() override { return this; }

    QSizeF sizeWithMaxWidth(double maxWidth, bool) override
    {
        const QFontMetricsF metrics(labelFont());
        const double width = std::ceil(metrics.horizontalAdvance(label()) + 2 * Padding);
        return { std::max(0.0, std::min(maxWidth, width)), lineHeight() > 0 ? lineHeight() : metrics.height() };
    }

    bool isTruncated() const override
    {
        return QFontMetricsF(labelFont()).horizontalAdvance(label()) + 2 * Padding > frame().width() + 0.5;
    }

    void setFrame(QRectF frame) override
    {
        EditorAnnotationView::setFrame(frame);
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (annotations().isEmpty())
            return;
        const EditorAnnotationPtr& first = annotations().first();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = first->baseColor();
        fill.setAlphaF(0.2f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter.fillPath(path, fill);
        painter.setFont(labelFont());
        painter.setPen(palette().color(QPalette::Text));
        const QRectF text = QRectF(rect()).adjusted(Padding, 0, -Padding, 0);
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
            QFontMetricsF(labelFont()).elidedText(label(), Qt::ElideRight, text.width()));
    }

private:
    static constexpr double Padding = 4;

    QFont labelFont() const
    {
        QFont font = editor() ? editor()->font() : QWidget::font();
        if (fontSize() > 0)
            font.setPointSizeF(fontSize());
        return font;
    }

    QString label() const
    {
        if (annotations().isEmpty())
            return {};
        QString text = singleLineString(annotations().first()->plainString());
        if (annotations().size() > 1)
            text += QStringLiteral(" (+%1)").arg(annotations().size() - 1);
        return text;
    }
};

} // namespace

EditorAnnotationView::~EditorAnnotationView()
{
    for (const EditorAnnotationPtr& annotation : std::as_const(m_annotations)) {
        if (annotation->view() == this)
            annotation->setView(nullptr);
    }
}

void EditorAnnotationView::insertAnnotation(const EditorAnnotationPtr& annotation, qsizetype index)
{
    if (!annotation)
        return;
    m_annotations.insert(std::clamp<qsizetype>(index, 0, m_annotations.size()), annotation);
    annotation->setView(this);
    if (QWidget* w = widget())
        w->update();
}

void EditorAnnotationView::removeAnnotation(const EditorAnnotationPtr& given)
{
    const EditorAnnotationPtr annotation = given; // `given` may live in the list
    if (!m_annotations.removeOne(annotation))
        return;
    if (annotation->view() == this)
        annotation->setView(nullptr);
    if (QWidget* w = widget())
        w->update();
}

void EditorAnnotationView::replaceAnnotationWithFunctionallyEqualAnnotation(
    const EditorAnnotationPtr& given, const EditorAnnotationPtr& replacement)
{
    const EditorAnnotationPtr annotation = given; // `given` may live in the list
    const qsizetype index = m_annotations.indexOf(annotation);
    if (index < 0 || !replacement)
        return;
    m_annotations[index] = replacement;
    if (annotation->view() == this)
        annotation->setView(nullptr);
    replacement->setView(this);
}

void EditorAnnotationView::setFrame(QRectF frame)
{
    m_frame = frame;
    QWidget* w = widget();
    if (!w)
        return;
    // Widgets of an editor sit in the coordinates of its visible band.
    QPointF origin;
    if (auto* view = qobject_cast<TextView*>(w->parentWidget()))
        origin = view->bandOrigin();
    w->setGeometry(frame.translated(-origin).toAlignedRect());
}

void EditorAnnotationView::animateFrame(QRectF frame, double opacity, bool, std::optional<QDateTime>)
{
    setFrame(frame);
    if (opacity > 0)
        return;
    // A view without animation has faded out at once; the editor removes it after the current layout.
    QPointer<QWidget> guard = widget();
    Editor* editor = m_editor;
    QMetaObject::invokeMethod(
        editor,
        [guard, this, editor] {
            if (guard)
                editor->removeAnnotationView(this);
        },
        Qt::QueuedConnection);
}

double EditorAnnotationView::minimumWidthForEditor(const Editor& editor)
{
    const double pt = editor.font().pointSizeF();
    const EditorPreferences* preferences = editor.preferences();
    if (!preferences || !preferences->wrapLinesEnabled())
        return std::round(pt * 15);
    if (editor.frame().width() > 400)
        return std::min(std::round(editor.frame().width() * 0.5), std::round(pt * 10));
    return std::round(pt * 3);
}

double EditorAnnotationView::animationDurationForEditor(const Editor& editor)
{
    const EditorPreferences* preferences = editor.preferences();
    return preferences && preferences->diagnosticsIconOnly() ? 0.5 : 0.75;
}

void EditorAnnotationView::setFactory(Factory made)
{
    factory() = std::move(made);
}

EditorAnnotationView* EditorAnnotationView::make(Editor& editor)
{
    if (factory())
        return factory()(editor);
    return new PlainEditorAnnotationView(editor);
}

} // namespace qv
