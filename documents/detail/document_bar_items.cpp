/*
 * Sets up the items that a document puts in its editor bar: small-font labels, the run status with
 * its badge, and the button that shows the console.
 */
#include "documents/detail/document_bar_items.h"

#include "controls/borderless_button.h"
#include "controls/drawn_image.h"
#include "controls/symbol_kind_image.h"
#include "platform/appearance.h"

namespace qv::detail {

DocumentBarLabelItem::DocumentBarLabelItem(QWidget* parent)
    : LabelEditorBarItem(parent)
{
    setAttributes(EditorBarTextAttributes::smallSystemFont());
}

DocumentBarStatusItem::DocumentBarStatusItem(QWidget* parent)
    : StatusIconEditorBarItem(parent)
{
    setAttributes(EditorBarTextAttributes::smallSystemFont());
}

QImage DocumentBarStatusItem::image() const
{
    // An empty kind means that the status has no badge. The image is made for this widget's pixel
    // ratio and dark mode, so it has to be asked for again when either changes.
    const QString kind = imageKindForStatus(status());
    if (kind.isEmpty())
        return {};
    const auto badge = SymbolKindImage::imageForKind(kind);
    return badge ? badge->image(devicePixelRatioF(), Appearance::darkMode(this)) : QImage();
}

DocumentBarViewItem::DocumentBarViewItem(QWidget* view, QWidget* parent)
    : ViewEditorBarItem(parent)
{
    // The button is two points less tall than the bar: one point above it centres it.
    setViewOrigin(QPointF(0, 1));
    setView(view);
}

QAbstractButton* makeShowConsoleButton(int barHeight)
{
    // Made without a parent, so the caller has to give it an owner.
    auto* button = new BorderlessButton();
    button->setImage(imageNamed(QStringLiteral("UpwardFacingTriangleTemplate")));
    button->setToolTip(QObject::tr("Show the Console"));
    // A bar 24 tall gives a button of 22; a bar of 2 or less still gives 1.
    button->setFixedSize(32, std::max(1, barHeight - 2));
    return button;
}

} // namespace qv::detail
