/*
 * Turns the general editor into a small field by adjusting it after the base constructor has run.
 * Fonts applied here pass through fieldFont, which replaces the size and keeps the rest, whether
 * they come from the preferences or from setFont.
 */
#include "editor/view/freestanding_editor.h"

#include <QPointer>

namespace qv {

namespace {

QFont fieldFont(QFont font)
{
    font.setPointSizeF(FreestandingEditor::FontSize);
    return font;
}

} // namespace

FreestandingEditor::FreestandingEditor(QRectF frame, QWidget* parent)
    : Editor(frame, parent)
{
    preferences()->setPreference(QStringLiteral("allowScrollPastEnd"), false, true);
    preferences()->setPreference(QStringLiteral("showPageGuide"), false, true);
    applyFont(fieldFont(preferences()->font()));
    installTeardownWatch();
}

// The "font" setting stays bound to the editor font of the user defaults, so its family follows the
// default; the field shows it at its own size.
void FreestandingEditor::preferenceChanged(const QString& name, const QVariant& value)
{
    if (name == QLatin1String("font")) {
        applyFont(fieldFont(value.value<QFont>()));
        updateNonContiguousEstimates();
        // The base class does not see a font change, so its value is never applied at the original
        // size.
        return;
    }
    Editor::preferenceChanged(name, value);
}

void FreestandingEditor::setFont(const QFont& font)
{
    applyFont(fieldFont(font));
}

void FreestandingEditor::installTeardownWatch()
{
    // Dropping the previous connection lets this run again after a move to another tree without
    // leaving two watches. The root is looked up once per call.
    QObject::disconnect(m_rootWatch);
    QWidget* root = parentWidget();
    if (!root)
        return;
    while (root->parentWidget())
        root = root->parentWidget();
    QPointer<FreestandingEditor> self(this);
    m_rootWatch = connect(root, &QObject::destroyed, this, [self] {
        if (self && !self->isVisible())
            self->prepareForDealloc();
    });
}

void FreestandingEditor::viewDidMoveToWindow()
{
    Editor::viewDidMoveToWindow();
    if (isVisible() && window()->isVisible())
        EditorLintController::shared().lintDocumentIfNeeded(this);
}

} // namespace qv
