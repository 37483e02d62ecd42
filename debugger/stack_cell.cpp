/*
 * Draws the rows of a stack list, where an entry is either a thread or a stack frame, and supplies
 * their size and tooltip. An entry travels as a variant map under the model's EntryRole and is
 * turned back into a JSON object on each request, so nothing is cached here. Painting, measuring
 * and the tooltip all take their text from rowRuns, which keeps the three in agreement.
 */
#include "debugger/stack_cell.h"

#include "controls/symbol_kind_image.h"
#include "debugger/theme_selection_outline_view.h"
#include "preferences/color_controller.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QHelpEvent>
#include <QJsonValue>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace qv {

namespace {

QString textOf(const QJsonValue& value)
{
    // Numbers go through an integer, so 12 reads "12"; a value with a fraction would give "0", the
    // default of toInteger.
    if (value.isDouble())
        return QString::number(value.toInteger());
    return value.toVariant().toString();
}

QJsonObject entryOf(const QModelIndex& index)
{
    return QJsonObject::fromVariantMap(index.data(StackCell::EntryRole).toMap());
}

} // namespace

QList<VariableRowText::Run> StackCell::rowRuns(const QJsonObject& entry)
{
    QList<VariableRowText::Run> runs;
    // The presence of this key alone makes the entry a thread; frame keys are then ignored.
    if (entry.contains(QStringLiteral("threadDisplayName"))) {
        runs.append({ entry.value(QStringLiteral("threadDisplayName")).toString(), true, false });
        if (entry.contains(QStringLiteral("threadDescription")))
            runs.append({ QLatin1Char(' ') + textOf(entry.value(QStringLiteral("threadDescription"))), false, true, true });
        return runs;
    }
    runs.append({ textOf(entry.value(QStringLiteral("frame_number"))) + QLatin1Char(' '), true, false });
    const QJsonValue name = entry.value(QStringLiteral("name"));
    if (name.isString())
        runs.append({ name.toString(), false, false });
    const QString file = entry.value(QStringLiteral("file")).toString();
    if (!file.isEmpty()) {
        QString place = QFileInfo(file).fileName();
        if (entry.contains(QStringLiteral("line")))
            place += QLatin1Char(':') + textOf(entry.value(QStringLiteral("line")));
        if (name.isString())
            place.prepend(QLatin1Char(' '));
        runs.append({ place, false, true, true });
    }
    return runs;
}

QString StackCell::rowText(const QJsonObject& entry)
{
    QString text;
    for (const VariableRowText::Run& run : rowRuns(entry))
        text += run.text;
    return text;
}

void StackCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QJsonObject entry = entryOf(index);
    const QRectF frame(option.rect);
    const double h = frame.height();
    const int pad = DebuggerRowMetrics::pad(h);
    const int side = DebuggerRowMetrics::iconSide(h);
    painter->save();
    // Rounding puts the icon's corner on whole coordinates, also when the row height leaves an odd
    // remainder.
    const QRectF icon(std::round(frame.left() + pad), std::round(frame.top() + (h - side) / 2), side, side);
    const QString kind = entry.contains(QStringLiteral("threadName")) ? QStringLiteral("thread") : QStringLiteral("block");
    if (const auto image = SymbolKindImage::imageForKind(kind))
        image->draw(*painter, icon, ColorController::shared().isDarkTheme());
    const double textStart = icon.right() + pad;
    DebuggerRowMetrics::drawRuns(*painter, QRectF(textStart, frame.top(), frame.right() - textStart, h), rowRuns(entry),
        ColorController::shared().currentForegroundColor());
    painter->restore();
}

QSize StackCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* view = qobject_cast<const ThemeSelectionOutlineView*>(option.widget);
    const int h = view ? view->rowHeight() : option.rect.height();
    // Must follow the layout in paint: one pad before the icon and one between icon and text, with
    // none after the text.
    const double width = 2 * DebuggerRowMetrics::pad(h) + DebuggerRowMetrics::iconSide(h)
        + DebuggerRowMetrics::runsWidth(rowRuns(entryOf(index)));
    return QSize(int(std::ceil(width)), h);
}

bool StackCell::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // Passing the row's rectangle makes Qt hide the tip once the cursor leaves the row.
    QToolTip::showText(event->globalPos(), rowText(entryOf(index)), view->viewport(), option.rect);
    return true;
}

} // namespace qv
