/*
 * Shows the print options as a small form and turns the editor's text into a QTextDocument laid
 * out for a printer. The stored option values are read and the form is built on the first
 * updateConfiguration, through loadView. From then on a control calls its setter, and change()
 * stores the value in the field, rebuilds margins and document, saves the user default and emits
 * optionsChanged. makeDocument does the layout from the fields and its arguments; printDocument
 * switches to the given printer, rebuilds and prints. The editor and printer are plain pointers
 * that must stay alive while these methods use them.
 */
#include "editor/support/editor_print_panel_view_controller.h"

#include "editor/view/editor.h"
#include "foundation/color_extensions.h"
#include "foundation/x_advancement.h"
#include "platform/text/attributed_string.h"
#include "platform/text/text_attributes.h"
#include "platform/text/text_string.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"
#include "syntax/scoped_text_storage.h"

#include <QAbstractTextDocumentLayout>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QLocale>
#include <QPrinter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <cmath>

namespace qv {

namespace {

const QString WithColorsKey = QStringLiteral("PrintWithColors");
const QString WithLineNumbersKey = QStringLiteral("PrintWithLineNumbers");
const QString FontSizeKey = QStringLiteral("PrintFontSize");
const QString LineHeightKey = QStringLiteral("PrintLineHeight");
const QString TopMarginKey = QStringLiteral("PrintTopMargin");
const QString BottomMarginKey = QStringLiteral("PrintBottomMargin");
const QString LeftMarginKey = QStringLiteral("PrintLeftMargin");
const QString RightMarginKey = QStringLiteral("PrintRightMargin");

void registerPrintDefaults()
{
    static const bool registered = [] {
        UserDefaults::standard().registerDefaults(
            { { WithColorsKey, true }, { WithLineNumbersKey, false }, { FontSizeKey, 10.0 }, { LineHeightKey, 1.0 },
                { TopMarginKey, 36.0 }, { BottomMarginKey, 36.0 }, { LeftMarginKey, 36.0 }, { RightMarginKey, 36.0 } });
        return true;
    }();
    Q_UNUSED(registered);
}

QString formatted(double value)
{
    QLocale locale;
    QString text = locale.toString(value, 'f', 2);
    // Decimal style with at most two fraction digits.
    if (text.contains(locale.decimalPoint())) {
        // Two digits were asked for, so 10 arrives as 10.00 and ends as 10, and 1.5 arrives as
        // 1.50 and ends as 1.5. The test for a decimal point keeps the zeros of a whole number
        // from being chopped.
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(locale.decimalPoint()))
            text.chop(1);
    }
    return text;
}

// Light text becomes dark on paper and a dark background light.
QColor forPaper(const QColor& color)
{
    // Luminance 1 becomes 0.1, 0.5 becomes 0.55 and 0 becomes 1, so the order of light and dark is
    // reversed and the lightest text does not end fully black.
    return ColorExtensions::colorWithLuminance(color, 1 - 0.9 * ColorExtensions::luminance(color));
}

} // namespace

EditorPrintPanelViewController::EditorPrintPanelViewController(Editor* editor, QPrinter* printer, QWidget* parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_printer(printer)
{
    registerPrintDefaults();
    m_darkTheme = ColorController::shared().isDarkTheme();
}

// Defined here, where QTextDocument is a complete type, because the header just declares it and
// unique_ptr needs the full type to delete it.
EditorPrintPanelViewController::~EditorPrintPanelViewController() = default;

QStringList EditorPrintPanelViewController::keyPathsForValuesAffectingPreview()
{
    return { QStringLiteral("syntaxHighlighting"), QStringLiteral("lineNumbers"), QStringLiteral("fontSize"),
        QStringLiteral("lineHeight"), QStringLiteral("topMargin"), QStringLiteral("bottomMargin"),
        QStringLiteral("leftMargin"), QStringLiteral("rightMargin") };
}

QList<QPair<QString, QString>> EditorPrintPanelViewController::localizedSummaryItems() const
{
    const auto onOff = [](bool on) { return on ? tr("Enabled") : tr("Disabled"); };
    return { { tr("Syntax Highlighting"), onOff(m_syntaxHighlighting) }, { tr("Line Numbers"), onOff(m_lineNumbers) },
        { tr("Font Size"), formatted(m_fontSize) }, { tr("Line Spacing"), formatted(m_lineHeight) },
        { tr("Top Margin"), formatted(m_topMargin) }, { tr("Bottom Margin"), formatted(m_bottomMargin) },
        { tr("Left Margin"), formatted(m_leftMargin) }, { tr("Right Margin"), formatted(m_rightMargin) } };
}

void EditorPrintPanelViewController::loadView()
{
    // updateConfiguration calls this each time, so the guard keeps a second form from being built
    // and the stored values from being read back over the fields.
    if (m_viewLoaded)
        return;
    m_viewLoaded = true;
    const UserDefaults& defaults = UserDefaults::standard();
    m_syntaxHighlighting = defaults.boolForKey(WithColorsKey);
    m_lineNumbers = defaults.boolForKey(WithLineNumbersKey);
    m_fontSize = defaults.doubleForKey(FontSizeKey);
    m_lineHeight = defaults.doubleForKey(LineHeightKey);
    m_topMargin = defaults.doubleForKey(TopMarginKey);
    m_bottomMargin = defaults.doubleForKey(BottomMarginKey);
    m_leftMargin = defaults.doubleForKey(LeftMarginKey);
    m_rightMargin = defaults.doubleForKey(RightMarginKey);

    auto* form = new QFormLayout(this);
    const auto addSwitch = [&](const QString& title, bool value, void (EditorPrintPanelViewController::*set)(bool)) {
        auto* box = new QCheckBox(this);
        box->setChecked(value);
        connect(box, &QCheckBox::toggled, this, [this, set](bool on) { (this->*set)(on); });
        form->addRow(title, box);
    };
    const auto addNumber = [&](const QString& title, double value, double minimum, double step,
                               void (EditorPrintPanelViewController::*set)(double)) {
        auto* box = new QDoubleSpinBox(this);
        // Range and decimals come before setValue, which clamps and rounds to them; QDoubleSpinBox
        // starts with a maximum of 99.99. The signal is connected after it, so filling the form
        // triggers no rebuild.
        box->setRange(minimum, 10000);
        box->setSingleStep(step);
        box->setDecimals(2);
        box->setValue(value);
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, set](double v) { (this->*set)(v); });
        form->addRow(title, box);
    };
    addSwitch(tr("Syntax Coloring"), m_syntaxHighlighting, &EditorPrintPanelViewController::setSyntaxHighlighting);
    addSwitch(tr("Line Numbers"), m_lineNumbers, &EditorPrintPanelViewController::setLineNumbers);
    addNumber(tr("Font Size"), m_fontSize, 0.01, 1, &EditorPrintPanelViewController::setFontSize);
    addNumber(tr("Line Spacing"), m_lineHeight, 0.01, 0.05, &EditorPrintPanelViewController::setLineHeight);
    addNumber(tr("Top Margin"), m_topMargin, 1, 5, &EditorPrintPanelViewController::setTopMargin);
    addNumber(tr("Bottom Margin"), m_bottomMargin, 1, 5, &EditorPrintPanelViewController::setBottomMargin);
    addNumber(tr("Left Margin"), m_leftMargin, 1, 5, &EditorPrintPanelViewController::setLeftMargin);
    addNumber(tr("Right Margin"), m_rightMargin, 1, 5, &EditorPrintPanelViewController::setRightMargin);
    setFixedSize(310, 330);
}

// Rebuilds before emitting, so a listener to optionsChanged finds the new document through
// document(). The template can be defined in this file because its callers are the setters below.
template <typename T> void EditorPrintPanelViewController::change(T& field, T value, const QString& key)
{
    field = value;
    updateConfiguration();
    UserDefaults::standard().setObject(value, key);
    Q_EMIT optionsChanged();
}

void EditorPrintPanelViewController::setSyntaxHighlighting(bool on)
{
    change(m_syntaxHighlighting, on, WithColorsKey);
}
void EditorPrintPanelViewController::setLineNumbers(bool on)
{
    change(m_lineNumbers, on, WithLineNumbersKey);
}
void EditorPrintPanelViewController::setFontSize(double size)
{
    change(m_fontSize, size, FontSizeKey);
}
void EditorPrintPanelViewController::setLineHeight(double value)
{
    change(m_lineHeight, value, LineHeightKey);
}
void EditorPrintPanelViewController::setTopMargin(double points)
{
    change(m_topMargin, points, TopMarginKey);
}
void EditorPrintPanelViewController::setBottomMargin(double points)
{
    change(m_bottomMargin, points, BottomMarginKey);
}
void EditorPrintPanelViewController::setLeftMargin(double points)
{
    change(m_leftMargin, points, LeftMarginKey);
}
void EditorPrintPanelViewController::setRightMargin(double points)
{
    change(m_rightMargin, points, RightMarginKey);
}

void EditorPrintPanelViewController::updateConfiguration()
{
    loadView();
    if (m_printer) {
        // Each margin on its own edge.
        m_printer->setPageMargins(
            QMarginsF(m_leftMargin, m_topMargin, m_rightMargin, m_bottomMargin), QPageLayout::Point);
    }
    // Without an editor or storage the margins are still applied, and m_document keeps what an
    // earlier call built.
    if (!m_editor || !m_editor->scopedTextStorage())
        return;
    ScopedTextStorage* storage = m_editor->scopedTextStorage();
    const AttributedStringValue text = storage->attributedSubstringFromRange({ 0, storage->length() }, true);
    const QFont font = m_editor->preferences() ? m_editor->preferences()->font() : m_editor->font();
    m_document = makeDocument(text, font, int(m_editor->tabMode().width), m_lineHeight);
}

std::unique_ptr<QTextDocument> EditorPrintPanelViewController::makeDocument(
    const AttributedString& text, const QFont& editorFont, int tabWidth, double lineHeightValue) const
{
    auto document = std::make_unique<QTextDocument>();
    // The layout gets the printer first, so that fonts and page size share its resolution. The
    // page is the area inside the printer's margins, which updateConfiguration sets beforehand;
    // that is why the document's own margin is 0.
    if (m_printer) {
        document->documentLayout()->setPaintDevice(m_printer);
        document->setPageSize(m_printer->pageLayout().paintRectPixels(m_printer->resolution()).size());
    }
    document->setDocumentMargin(0);
    // pointSizeF is -1 for a font sized in pixels, hence the fallback to 12. Runs are later
    // multiplied by scale: with an editor size of 12 and a print size of 10, an 18 point run
    // prints at 15.
    const double editorSize = editorFont.pointSizeF() > 0 ? editorFont.pointSizeF() : 12;
    const double printSize = m_fontSize > 0 ? m_fontSize : editorSize;
    QFont printFont = editorFont;
    printFont.setPointSizeF(printSize);
    const double scale = printSize / editorSize;
    document->setDefaultFont(printFont);

    // Line-number prefixes: right-aligned numbers, each prefix d + 2 characters wide.
    const QString string = text.string().substringWithRange({ 0, text.length() });
    const QStringList lines = string.split(u'\n');
    const qsizetype lineCount = std::max<qsizetype>(lines.size(), 1);
    // The largest line number sets the gutter: 120 lines give floor(2.08) + 1 = 3 digits and a
    // gutter of 5 x-widths, rounded up. log10 needs at least 1 here, which lineCount guarantees.
    const int digits = m_lineNumbers ? int(std::floor(std::log10(double(lineCount)))) + 1 : 0;
    const QFontMetricsF metrics(printFont, m_printer);
    const double x = metrics.horizontalAdvance(u'x');
    const double gutter = std::ceil(x * (digits + 2));
    const double h = Editor::effectiveLineHeightWithFont(printFont, lineHeightValue > 0 ? lineHeightValue : 1, nullptr);
    // h is used as a multiple of the line spacing, and LineDistanceHeight adds a distance to lines
    // rather than setting their height, so just the part above 1 is passed on: 1.2 at a spacing of
    // 20 adds 4. A result below 0 is cut to 0 in the block format.
    const double spacing = (h - 1) * metrics.lineSpacing();

    // Wrapped lines start at the left edge: the text layout leaves negative first-line indents out, so the
    // gutter cannot hang.
    QTextBlockFormat block;
    block.setLineHeight(std::max(spacing, 0.0), QTextBlockFormat::LineDistanceHeight);
    block.setTopMargin(0);
    block.setBottomMargin(0);
    QList<QTextOption::Tab> tabs;
    const double tabInterval = std::max(tabWidth, 1) * x;
    if (m_lineNumbers) {
        // The number prefix is part of the line's text, so the stops are moved right by the
        // gutter. With a tab width of 4, an x-width of 6 and a gutter of 30 they lie at 54, 78 and
        // so on; a width below 1 counts as 1, which keeps the stops apart.
        for (int k = 1; k <= 30; ++k)
            tabs.append(QTextOption::Tab(k * tabInterval + gutter, QTextOption::LeftTab));
    }
    block.setTabPositions(tabs);

    QTextCursor cursor(document.get());
    cursor.setBlockFormat(block);
    QTextCharFormat prefixFormat;
    prefixFormat.setFont(printFont);
    prefixFormat.setForeground(QColor::fromRgbF(0, 0, 0, 0.2));
    Index offset = 0;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        if (n > 0)
            cursor.insertBlock(block);
        if (m_lineNumbers) {
            const QString number = QString::number(n + 1);
            cursor.insertText(QString(digits - number.size() + 1, u' ') + number + u' ', prefixFormat);
        }
        const Range line { offset, lines[n].size() };
        if (line.length > 0) {
            // Runs are limited to this line, so no inserted text contains the line feed that
            // split() removed. Empty lines are passed over and keep just their block and prefix.
            text.enumerateAttributes(
                line, AttributeEnumerationOption::None, [&](const Attributes& attributes, Range run, bool*) {
                    QTextCharFormat format;
                    if (m_syntaxHighlighting) {
                        QFont runFont = attributes.value(FontAttributeName).value<QFont>();
                        if (runFont.family().isEmpty())
                            runFont = editorFont;
                        runFont.setPointSizeF((runFont.pointSizeF() > 0 ? runFont.pointSizeF() : editorSize) * scale);
                        format.setFont(runFont);
                        QColor foreground = attributes.value(ForegroundColorAttributeName).value<QColor>();
                        QColor background = attributes.value(BackgroundColorAttributeName).value<QColor>();
                        if (m_darkTheme) {
                            foreground = foreground.isValid() ? forPaper(foreground) : foreground;
                            background = background.isValid() ? forPaper(background) : background;
                        }
                        format.setForeground(foreground.isValid() ? foreground : QColor(Qt::black));
                        if (background.isValid())
                            format.setBackground(background);
                    } else {
                        format.setFont(printFont);
                        format.setForeground(QColor(Qt::black));
                    }
                    cursor.insertText(text.string().substringWithRange(run), format);
                });
        }
        // One more than the line's length, for the line feed that split() took out; offset must
        // stay an index into the attributed text for the runs to match.
        offset += lines[n].size() + 1;
    }
    return document;
}

void EditorPrintPanelViewController::printDocument(QPrinter* printer)
{
    // Laid out for this printer from the text as it is now.
    m_printer = printer;
    // The printer stays set afterwards, so later rebuilds are laid out for it as well. If there is
    // still no document after this call, nothing is printed.
    updateConfiguration();
    if (m_document)
        m_document->print(printer);
}

} // namespace qv
