// Small services of the editor for the outside world: revealing and flashing a range, what assistive
// technologies are told, the value binding and printing.
#include "editor/support/editor_print_panel_view_controller.h"
#include "editor/view/editor.h"
#include "foundation/range_array.h"
#include "syntax/grammar/grammar.h"
#include "syntax/grammar/grammar_controller.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QVariantAnimation>

namespace qv {

namespace {

constexpr double DimmedCaretOpacity = 0.666;
constexpr int FlashHalfDurationMs = 100;

} // namespace

void Editor::highlightSelectedRange(Range range)
{
    if (!RangeArray(visibleRangesForDrawing(false).ranges()).containsRange(range, false))
        scrollRangeToVisible(range);
    if (range.length > 0) {
        showFindIndicatorForRange(range);
        return;
    }
    setFocus(Qt::OtherFocusReason);
    updateInsertionPointsAndResetVisibility(true);
    QList<InsertionPointLayer>& layers = m_insertionPoints->mutableLayers();
    qsizetype found = -1;
    for (qsizetype i = 0; i < layers.size(); ++i) {
        if (layers[i].range == Range(range.location, 0)) {
            found = i;
            break;
        }
    }
    if (found < 0)
        return;
    for (qsizetype i = 0; i < layers.size(); ++i) {
        if (i != found)
            layers[i].opacity = DimmedCaretOpacity;
    }
    // A bar caret grows three times as wide, a block one and a half; both one and a half as tall.
    const QSizeF target(layers[found].frame.width() == 1 ? 3 : 1.5, 1.5);
    const Range caret { range.location, 0 };
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(2 * FlashHalfDurationMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, caret, target](const QVariant& value) {
        // Up with ease-in over the first half, back with ease-out over the second.
        const double t = value.toDouble();
        const double f = t < 0.5 ? QEasingCurve(QEasingCurve::InQuad).valueForProgress(t * 2)
                                 : 1 - QEasingCurve(QEasingCurve::OutQuad).valueForProgress((t - 0.5) * 2);
        for (InsertionPointLayer& layer : m_insertionPoints->mutableLayers()) {
            if (layer.range == caret)
                layer.scale = QSizeF(1 + (target.width() - 1) * f, 1 + (target.height() - 1) * f);
        }
        update();
    });
    connect(animation, &QVariantAnimation::finished, this, [this, caret] {
        for (InsertionPointLayer& layer : m_insertionPoints->mutableLayers()) {
            if (layer.range == caret)
                layer.scale = QSizeF(1, 1);
        }
        update();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    update();
}

QString Editor::accessibilityLabel() const
{
    const QString scope = m_grammar.isEmpty() ? QStringLiteral("text.plain") : m_grammar;
    const GrammarPtr grammar = GrammarController::sharedInstance().grammarWithName(scope, false);
    const QString name = grammar ? grammar->name() : QString();
    return name.isEmpty() ? tr("Editor") : tr("Editor for %1").arg(name);
}

void Editor::updateAccessibleName()
{
    setAccessibleName(accessibilityLabel());
}

void Editor::setBindingString(const std::optional<QString>& string)
{
    // An equal value changes nothing: no undo reset, the caret stays.
    if (string == m_bindingString)
        return;
    m_bindingString = string;
    const QString text = string.value_or(QString());
    setString(text, true);
    setSelectedRange({ text.size(), 0 });
}

void Editor::setStringWithoutNotifyingBoundObject(const QString& string)
{
    const bool wasBound = m_bindingString.has_value();
    m_bindingString.reset();
    setString(string, true);
    if (wasBound)
        m_bindingString = text();
}

Editor::PrintPanelRunner& printPanelRunner()
{
    static Editor::PrintPanelRunner runner;
    return runner;
}

void Editor::setPrintPanelRunner(PrintPanelRunner runner)
{
    printPanelRunner() = std::move(runner);
}

namespace {

// The print dialog of the desktop with the editor's options as its own tab: the form beside a preview
// that follows it. Answers whether the user chose to print.
bool runPrintDialog(QPrinter& printer, EditorPrintPanelViewController& options, QWidget* parent)
{
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QObject::tr("Print"));
    auto* tab = new QWidget;
    tab->setWindowTitle(QObject::tr("Text"));
    auto* row = new QHBoxLayout(tab);
    row->addWidget(&options);
    // The preview draws on a printer of its own, set up as the dialog's.
    auto* preview = new QPrintPreviewWidget(&printer, tab);
    preview->setMinimumSize(260, 330);
    QObject::connect(preview, &QPrintPreviewWidget::paintRequested, &options,
        [&options](QPrinter* target) { options.printDocument(target); });
    QObject::connect(
        &options, &EditorPrintPanelViewController::optionsChanged, preview, &QPrintPreviewWidget::updatePreview);
    row->addWidget(preview, 1);
    dialog.setOptionTabs({ tab });
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The options belong to the caller, not to the dialog's tab.
    options.setParent(nullptr);
    return accepted;
}

} // namespace

void Editor::print(QObject*)
{
    QPrinter printer(QPrinter::HighResolution);
    const QString title = window() ? window()->windowTitle().remove(QStringLiteral("[*]")).trimmed() : QString();
    printer.setDocName(title.isEmpty() ? tr("Untitled") : title);
    EditorPrintPanelViewController options(this, &printer);
    options.updateConfiguration();
    const PrintPanelRunner& runner = printPanelRunner();
    const bool accepted = runner ? runner(printer, options) : runPrintDialog(printer, options, window());
    if (accepted)
        options.printDocument(&printer);
}

} // namespace qv
