/*
 * Builds a form of controls from SettingsItems and keeps it working while the user edits.
 * makeViews discards the old form, filters the items, decides on category tabs, lets processItem
 * turn items into rows, then lays the rows out, sets fonts and enables dependent controls; new
 * items or another category run it again from the start. Value controls are bound to their items,
 * and user edits also go through settingsAction, which performs the item's action, tells the
 * delegate and refreshes dependent controls. The rows and the maps between controls and items last
 * only until the next rebuild.
 */
#include "preferences/settings_view.h"

#include "controls/text_fields.h"
#include "foundation/string_transforms.h"
#include "platform/binding.h"
#include "platform/responder.h"
#include "preferences/logical_expression_value_transformer.h"
#include "preferences/settings_item.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTabBar>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <map>
#include <stdexcept>

namespace qv {

namespace {

// The same text that SettingsItem::bindValue stores as the action of a bound item.
const QString SelfAction = QStringLiteral("_settingsItemSelfAction:");

std::map<QString, SettingsView::AvailabilityTest>& availabilityTests()
{
    // A function-local static exists from the first call on, so tests can be registered during
    // static initialisation too.
    static std::map<QString, SettingsView::AvailabilityTest> tests;
    return tests;
}

QFont smallFont()
{
    QFont font = QApplication::font();
    // Two points below the application's font but never under 6: 13 gives 11, and 7 gives 6.
    font.setPointSizeF(std::max(6.0, font.pointSizeF() - 2));
    return font;
}

std::shared_ptr<const ValueTransformer> transformerNamed(const QString& name)
{
    if (name.isEmpty())
        return {};
    // The same lookup as SettingsItem::transformedValue: a registered transformer first, else the
    // name read as an expression. Keep the two alike, so that a control and its enabled state work
    // from the same transformer.
    if (auto transformer = ValueTransformer::valueTransformerForName(name))
        return transformer;
    return std::make_shared<LogicalExpressionValueTransformer>(name);
}

QString beforePlaceholder(const QString& text)
{
    // "Wrap at %@ columns" gives "Wrap at "; processItem puts "columns" after the controls. Text
    // without a placeholder is returned whole.
    const qsizetype at = text.indexOf(QLatin1String("%@"));
    return at < 0 ? text : text.left(at);
}

QStringList pathComponents(const QString& identifier)
{
    // Empty parts are skipped, so "/Editor//Guides" has the same two components as "Editor/Guides"
    // and component indices stay comparable.
    return identifier.split(u'/', Qt::SkipEmptyParts);
}

// The leading components both paths share.
QStringList commonPath(const QStringList& a, const QStringList& b)
{
    QStringList common;
    for (qsizetype i = 0; i < std::min(a.size(), b.size()) && a[i] == b[i]; ++i)
        common.append(a[i]);
    return common;
}

bool liesUnder(const QStringList& path, const QStringList& prefix)
{
    // Compares whole components: "Editor/Guidelines" does not lie under "Editor/Guide", as a plain
    // text prefix would suggest. An empty prefix holds every path.
    return path.size() >= prefix.size() && path.mid(0, prefix.size()) == prefix;
}

// Explanatory text in a secondary colour: the palette's text colour at reduced strength, so that it
// follows the palette the form is shown in.
class InformativeLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void changeEvent(QEvent* event) override
    {
        // setPalette in adjustColor sends a PaletteChange itself; the flag keeps that from calling
        // adjustColor again without end.
        if (event->type() == QEvent::PaletteChange && !m_adjusting)
            adjustColor();
        QLabel::changeEvent(event);
    }
    void showEvent(QShowEvent* event) override
    {
        // The label is made without a parent and gets one later in processItem, so the parent's
        // palette is read when the label is shown.
        adjustColor();
        QLabel::showEvent(event);
    }

private:
    void adjustColor()
    {
        m_adjusting = true;
        QPalette own = palette();
        // The parent's colour is the starting point because this label's own palette already holds
        // the faded one after the first call.
        QColor text
            = parentWidget() ? parentWidget()->palette().color(QPalette::WindowText) : own.color(QPalette::WindowText);
        text.setAlphaF(0.55);
        own.setColor(QPalette::WindowText, text);
        setPalette(own);
        m_adjusting = false;
    }
    bool m_adjusting = false;
};

int intrinsicWidth(QWidget* control)
{
    return control->sizeHint().width();
}

// Titles and pop-ups narrower than this do not shrink further: a word or two per line still reads.
constexpr int NarrowestTextWidth = 160;

// A check box whose title wraps to the width the form gives it: its preferred size is one line, and in a
// narrow form it grows in height instead of pushing the form wider than its window.
class WrappingCheckBox : public QCheckBox {
public:
    explicit WrappingCheckBox(const QString& text)
        : QCheckBox(text)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Without this flag layouts would not ask heightForWidth, and a wrapped title would be cut
        // to one line.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The largest widget size as text width means no wrapping, so the preferred size is one line.
    QSize sizeHint() const override { return sizeForTextWidth(QWIDGETSIZE_MAX); }
    // Narrow, and one line high as a label's is: the height for a width comes from heightForWidth.
    QSize minimumSizeHint() const override
    {
        return { sizeForTextWidth(NarrowestTextWidth).width(), sizeHint().height() };
    }
    bool hasHeightForWidth() const override { return true; }
    // With 22 pixels of indicator and gap, a width of 200 wraps the title at 178. paintEvent wraps
    // at the same width, so the lines drawn match the height reserved.
    int heightForWidth(int width) const override { return sizeForTextWidth(width - chromeWidth()).height(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // The style draws the text in the option, so the wrapped title replaces the plain one for
        // this painting only; text() stays unwrapped.
        option.text = wrapped(width() - chromeWidth());
        painter.drawControl(QStyle::CE_CheckBox, option);
    }
    // The whole box, every line of the title included, toggles it.
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }

private:
    // The indicator and the space before the title.
    int chromeWidth() const
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        // Asking the style for the size around empty contents gives the indicator and gap in
        // whatever style is in use.
        return style()->sizeFromContents(QStyle::CT_CheckBox, &option, QSize(0, 0), this).width();
    }
    QString wrapped(int textWidth) const
    {
        const QString title = text();
        if (textWidth >= QWIDGETSIZE_MAX || fontMetrics().horizontalAdvance(title) <= textWidth)
            return title;
        QTextLayout layout(title, font());
        QTextOption wrapping;
        wrapping.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(wrapping);
        QStringList lines;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A box narrower than its indicator gives a negative text width; the line width is
            // kept at 1 or more. Lines break only between words, so a single long word stays whole
            // and runs past the width.
            line.setLineWidth(std::max(1, textWidth));
            lines.append(title.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        return lines.join(u'\n');
    }
    QSize sizeForTextWidth(int textWidth) const
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text = wrapped(textWidth);
        // The size counts every line of the wrapped text, and TextShowMnemonic leaves the width of
        // a mnemonic's ampersand out.
        const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, option.text);
        return style()->sizeFromContents(QStyle::CT_CheckBox, &option, textSize, this);
    }
};

// The form's scroll view. Qt keeps a vertical scroller once shown when the form, narrowed by it, wraps
// taller than the view: the scroller is left out whenever the form fits the view without it.
class FormScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    bool event(QEvent* event) override
    {
        // The policy is settled before the base class handles the event, so that its layout
        // already works with the right one. resizeEvent keeps the same order.
        if (event->type() == QEvent::LayoutRequest)
            fitVertically();
        return QScrollArea::event(event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        fitVertically();
        QScrollArea::resizeEvent(event);
    }

private:
    void fitVertically()
    {
        QWidget* form = widget();
        if (!form)
            return;
        // This is the viewport's size as if no scroller were shown. Measuring the current viewport
        // instead would let a visible scroller narrow the form, make it wrap taller and so justify
        // itself.
        const QSize room = maximumViewportSize();
        const int height = form->hasHeightForWidth() ? form->heightForWidth(room.width()) : form->sizeHint().height();
        const Qt::ScrollBarPolicy policy
            = std::max(height, form->minimumSizeHint().height()) <= room.height() ? Qt::ScrollBarAlwaysOff
                                                                                 : Qt::ScrollBarAsNeeded;
        // Setting a policy lays the area out again, so it is set only when it changes.
        if (verticalScrollBarPolicy() != policy)
            setVerticalScrollBarPolicy(policy);
    }
};

// A label of one line up to a width of its own, wrapped at that width beyond it, so that a long group
// label takes two lines rather than the controls' room.
class FormLabel : public QLabel {
public:
    explicit FormLabel(const QString& text)
        : QLabel(text)
    {
        setWordWrap(true);
    }
    QSize sizeHint() const override { return sizeForTextWidth(WidestLine); }
    QSize minimumSizeHint() const override
    {
        // The width allows wrapping at 160, yet the height is that of one line; the extra lines of
        // a narrow label come from its height for width.
        return { sizeForTextWidth(NarrowestTextWidth).width(), sizeForTextWidth(QWIDGETSIZE_MAX).height() };
    }

private:
    static constexpr int WidestLine = 200;
    QSize sizeForTextWidth(int textWidth) const
    {
        const QMargins margins = contentsMargins();
        const int chrome = margins.left() + margins.right() + 2 * margin();
        // Measures the text wrapped at textWidth and takes the width it really uses: a 90 pixel
        // text stays 90 wide with a limit of 200, while a 320 pixel one wraps within 200.
        const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, textWidth, QWIDGETSIZE_MAX),
            int(alignment()) | Qt::TextWordWrap, text());
        return { bounds.width() + chrome, heightForWidth(bounds.width() + chrome) };
    }
};

// A pop-up as wide as its longest option where there is room, narrower where there is not.
class ShrinkingComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    QSize minimumSizeHint() const override
    {
        QSize size = QComboBox::minimumSizeHint();
        size.setWidth(std::min(size.width(), NarrowestTextWidth));
        return size;
    }
};

} // namespace

// --- SettingsStepper

SettingsStepper::SettingsStepper(QWidget* parent)
    : QWidget(parent)
{
    // Taking no focus lets a click on the arrows leave the text field beside it focused.
    setFocusPolicy(Qt::NoFocus);
}

void SettingsStepper::setValue(double value)
{
    // std::clamp needs an upper bound not below the lower one, so a maximum under the minimum
    // counts as the minimum.
    value = std::clamp(value, m_minimum, std::max(m_minimum, m_maximum));
    if (value == m_value)
        return;
    m_value = value;
    update();
    Q_EMIT valueChanged();
}

void SettingsStepper::setRange(double minimum, double maximum)
{
    // The current value is not clamped until the next setValue, so set the range first and the
    // value after it.
    m_minimum = minimum;
    m_maximum = maximum;
}

void SettingsStepper::stepBy(int direction)
{
    const double before = m_value;
    const double step = m_step == 0 ? 1 : m_step;
    // Sums of a fractional step drift (1.6000000000000005); the value keeps the step's decimals.
    const QString written = QString::number(step);
    // The decimals written in the step set the rounding: 0.25 has two, so the scale is 100 and 1.1
    // plus 0.25 is rounded to 1.35. At most six decimals are kept.
    const qsizetype point = written.indexOf(u'.');
    const double scale = std::pow(10.0, point < 0 ? 0 : std::min<qsizetype>(6, written.size() - point - 1));
    setValue(std::round((m_value + direction * step) * scale) / scale);
    // setValue has already sent valueChanged, so whoever handles stepped finds the new value
    // announced. At a bound the value does not move and nothing is sent.
    if (m_value != before)
        Q_EMIT stepped();
}

QSize SettingsStepper::sizeHint() const
{
    return { 13, 22 };
}

void SettingsStepper::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset puts the one pixel outline on pixel centres, where it draws sharp.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(palette().color(QPalette::Button));
    painter.drawRoundedRect(frame, 3, 3);
    painter.drawLine(QPointF(frame.left(), frame.center().y()), QPointF(frame.right(), frame.center().y()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    const double cx = frame.center().x();
    const double quarter = frame.height() / 4;
    // Direction -1 draws the upper arrow, 1 the lower. At 22 pixels high the centre is 11 and a
    // quarter 5.25, so the upper arrow is centred at 5.75 with its tip at 3.75 and its base at
    // 7.25.
    for (int direction : { -1, 1 }) {
        const double cy = frame.center().y() + direction * quarter;
        const QPointF tip(cx, cy + direction * 2);
        painter.drawPolygon(
            QPolygonF({ tip, QPointF(cx - 3, cy - direction * 1.5), QPointF(cx + 3, cy - direction * 1.5) }));
    }
}

void SettingsStepper::mousePressEvent(QMouseEvent* event)
{
    // The upper half steps up and the lower half down, one step for each press.
    if (isEnabled())
        stepBy(event->position().y() < height() / 2.0 ? 1 : -1);
}

// --- SettingsPopUpButton

SettingsPopUpButton::SettingsPopUpButton(QWidget* parent)
    : QWidget(parent)
    , m_combo(new ShrinkingComboBox(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_combo);
    // currentIndexChanged fires for any change, activated only for a choice by the user. Keeping
    // them apart lets values set from code reach the control without being reported as edits.
    connect(m_combo, &QComboBox::currentIndexChanged, this, &SettingsPopUpButton::selectedObjectChanged);
    connect(m_combo, &QComboBox::activated, this, &SettingsPopUpButton::activated);
}

QVariant SettingsPopUpButton::selectedObject() const
{
    // Invalid when nothing is selected.
    return m_combo->currentData();
}

void SettingsPopUpButton::setSelectedObject(const QVariant& value)
{
    // Separators carry no data and are passed over, so an invalid value clears the selection
    // instead of landing on a separator. When two options hold equal values the first is chosen.
    for (int i = 0; i < m_combo->count(); ++i)
        if (m_combo->itemData(i).isValid() && m_combo->itemData(i) == value) {
            m_combo->setCurrentIndex(i);
            return;
        }
    m_combo->setCurrentIndex(-1);
}

QSize SettingsPopUpButton::sizeHint() const
{
    return m_combo->sizeHint();
}

// --- SettingsView

struct SettingsView::BuildState {
    // The items whose children are being processed, outermost first; the count is the depth of a
    // new row.
    QList<SettingsItem*> ancestors;
    // Labels already shown as a header, as they were before title casing, so that a run of
    // settings in one group shows its header once.
    QSet<QString> usedHeaders;
    // A stack of texts that follow a "%@" in a title, innermost last, each waiting for a childless
    // item to end its row with it.
    QList<QStringList> pending;
    // The widest row made by packing so far, in the whole form; later rows are held near it.
    int widestJoined = 0;
    int current = -1; // the row the last item ended in
};

SettingsView::SettingsView(QWidget* parent)
    : QWidget(parent)
    , m_scrollArea(new FormScrollArea(this))
{
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setBackgroundRole(QPalette::Window);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // sizeHint and minimumSizeHint add this same 10 for the gap below the category tabs.
    layout->setSpacing(10);
    layout->addWidget(m_scrollArea);
    setCanResizeWindow(true);
}

SettingsView::~SettingsView()
{
    tearDown();
}

void SettingsView::setItems(const QList<SettingsItem*>& items)
{
    m_items = items;
    // An invalid size makes the next makeViews measure the form with all categories again.
    m_measuredSize = {};
    makeViews();
}

void SettingsView::setShowsCategories(bool shows)
{
    m_showsCategories = shows;
    makeViews();
}

void SettingsView::setCanResizeWindow(bool can)
{
    m_canResizeWindow = can;
    // With an ignored horizontal policy the window's layout does not follow the width the form
    // would like.
    setSizePolicy(QSizePolicy(can ? QSizePolicy::Preferred : QSizePolicy::Ignored, QSizePolicy::Preferred));
}

QWidget* SettingsView::viewForItem(SettingsItem* item) const
{
    // For a "number" item this is the stepper, not its text field; null for an item without a
    // control.
    return m_controlOfItem.value(item).data();
}

QString SettingsView::labelForItem(const SettingsItem* constItem) const
{
    // title() stores the title it makes for an item without one, hence the cast.
    auto* item = const_cast<SettingsItem*>(constItem);
    const QString type = item->type();
    if (type == QLatin1String("label") || type == QLatin1String("header"))
        return {};
    if (type == QLatin1String("button") || (type == QLatin1String("boolean") && item->options().isEmpty())) {
        if (item->parentItem())
            return {};
        // A check box or button already shows its title, so its label is the group it belongs to.
        // "Editor/Guides/Page" without categories gives i = 1 and, as 3 - 2 >= 1, the label
        // "Guides"; "Editor/Page" gives none. For a button the count is one higher, so its own
        // last component may serve as the label.
        const QStringList components = pathComponents(item->identifier());
        const int i = m_categoryIndex == 0 ? 1 : m_categoryIndex;
        const int count = int(components.size()) + (type == QLatin1String("button") ? 1 : 0);
        return count - 2 >= i ? components[i] : QString();
    }
    QString title = item->title().trimmed();
    // makeViews adds a colon to every header, so one in the title is dropped first.
    if (title.endsWith(u':'))
        title.chop(1);
    return title;
}

void SettingsView::registerAvailabilityTest(const QString& selector, AvailabilityTest test)
{
    // A later test for the same selector replaces the earlier one; forms already built notice at
    // their next rebuild.
    availabilityTests()[selector] = std::move(test);
}

QList<SettingsItem*> SettingsView::visibleItems() const
{
    QList<SettingsItem*> visible;
    for (SettingsItem* item : m_items) {
        if (!item->availability().isEmpty()) {
            const auto found = availabilityTests().find(item->availability());
            // An item naming a test that is not registered, or an empty one, is left out just like
            // one whose test fails.
            if (found == availabilityTests().end() || !found->second || !found->second(*item))
                continue;
        }
        visible.append(item);
    }
    return visible;
}

void SettingsView::tearDown()
{
    if (!m_document)
        return;
    // The controls are only deleted later, so their bindings are cut now, or changes to the items
    // would still reach the old form. The list must name every property that bindControl is called
    // with; an unbound name in it costs nothing but the call.
    for (QObject* child : m_document->children())
        if (auto* widget = qobject_cast<QWidget*>(child))
            for (const char* binding : { "checked", "text", "value", "selectedObject" })
                Bindings::unbind(widget, QString::fromLatin1(binding));
    // Taking the widget out keeps the scroll area from deleting it at once. A rebuild can start
    // inside a signal of one of these controls, which must stay alive until that signal has
    // returned.
    m_scrollArea->takeWidget();
    m_document->deleteLater();
    m_document->hide();
    m_document = nullptr;
    m_grid = nullptr;
    m_rows.clear();
    m_itemOfControl.clear();
    m_controlOfItem.clear();
    m_dependentItems.clear();
    m_informative.clear();
}

void SettingsView::computeCategories(QList<SettingsItem*>& visible, const QString& remembered)
{
    m_categories.clear();
    // Categories need every visible item to have three components or more: the shared path, the
    // category and the key.
    bool allDeep = m_showsCategories;
    for (SettingsItem* item : visible)
        if (pathComponents(item->identifier()).size() < 3)
            allDeep = false;
    if (!allDeep) {
        m_categoryIndex = 0;
        return;
    }
    // Starts with the whole path of the first item and shortens it for each item that lies
    // outside. "App/Editor/Text/Wrap" and "App/Editor/Guides/Page" leave "App/Editor", so n is 2.
    QStringList common = pathComponents(visible.first()->identifier());
    for (SettingsItem* item : visible) {
        const QStringList path = pathComponents(item->identifier());
        if (!liesUnder(path, common))
            common = commonPath(common, path);
    }
    const int n = int(common.size());
    QStringList categories;
    for (SettingsItem* item : visible) {
        const QStringList path = pathComponents(item->identifier());
        // Only a path with something below the category names one. In the example the categories
        // are "App/Editor/Text" and "App/Editor/Guides", in the order their items come.
        if (path.size() > n + 1) {
            const QString category = path.mid(0, n + 1).join(u'/');
            if (!categories.contains(category))
                categories.append(category);
        }
    }
    m_categoryIndex = n;
    // Tabs appear for two to six categories; otherwise all items share one form, and labels are
    // taken from the component after the common path.
    if (categories.size() < 2 || categories.size() > 6)
        return;
    // Below a category the labels come from the component after it, as the tab already shows the
    // category itself.
    m_categoryIndex = n + 1;
    m_categories = categories;
    m_segmented = new QTabBar(this);
    m_segmented->setDrawBase(false);
    m_segmented->setExpanding(false);
    for (const QString& category : categories)
        m_segmented->addTab(titlecaseString(category.section(u'/', -1)));
    // The selection is carried over by path, not by index, so it survives a changed set of
    // categories; a path that is gone selects the first tab.
    const int rememberedIndex = int(categories.indexOf(remembered));
    m_selectedCategory = rememberedIndex < 0 ? 0 : rememberedIndex;
    m_segmented->setCurrentIndex(m_selectedCategory);
    connect(m_segmented, &QTabBar::tabBarClicked, this, [this](int index) {
        // A click beside the tabs reports -1.
        if (index < 0 || m_building)
            return;
        if (m_delegate)
            m_delegate->settingsViewWillChangeCategory(this);
        m_selectedCategory = index;
        // The tab bar is still handling the click, and makeViews replaces the bar, so the rebuild
        // waits for the event loop.
        QTimer::singleShot(0, this, [this] { makeViews(); });
    });
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, m_segmented, 0, Qt::AlignHCenter);
    m_scrollArea->setFrameShape(QFrame::StyledPanel);
    m_scrollArea->setBackgroundRole(QPalette::Base);
    // During the first build no size is known and all items stay in, so that the whole form is
    // measured; the build right after it keeps only the selected category.
    if (m_measuredSize.isValid()) {
        const QStringList selected = pathComponents(categories[m_selectedCategory]);
        visible.removeIf([&](SettingsItem* item) { return !liesUnder(pathComponents(item->identifier()), selected); });
    }
}

void SettingsView::selectCategory(int index)
{
    if (!m_segmented || index < 0 || index >= m_categories.size())
        return;
    // The delegate hears of the change while the old category's controls still exist.
    if (m_delegate)
        m_delegate->settingsViewWillChangeCategory(this);
    m_selectedCategory = index;
    makeViews();
}

void SettingsView::makeViews()
{
    m_building = true;
    tearDown();
    QString remembered;
    if (m_segmented) {
        // Read before the list of categories is cleared; computeCategories uses it to find the
        // same category again.
        remembered = m_categories.value(m_selectedCategory);
        m_segmented->hide();
        m_segmented->deleteLater();
        m_segmented = nullptr;
    }
    m_categories.clear();

    m_document = new QWidget;
    m_document->setObjectName(QStringLiteral("SettingsDocumentView"));
    // A form narrower than the view is centred in it: the stretches on both sides take what the form
    // does not need.
    auto* centring = new QHBoxLayout(m_document);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->setSpacing(0);
    m_grid = new QGridLayout;
    centring->addStretch(1);
    centring->addLayout(m_grid);
    centring->addStretch(1);
    const int margin = m_singleRow ? 20 : 40;
    m_grid->setContentsMargins(margin, margin, margin, margin);
    m_grid->setHorizontalSpacing(0);
    m_grid->setVerticalSpacing(0);
    // The document has its layout by now, which QScrollArea wants before a widget is set. The
    // scroll area owns the document from here on.
    m_scrollArea->setWidget(m_document);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setBackgroundRole(QPalette::Window);

    QList<SettingsItem*> visible = visibleItems();
    if (visible.isEmpty()) {
        m_building = false;
        updateGeometry();
        return;
    }
    // This comes before processItem, which reads m_categoryIndex through labelForItem, and it may
    // take items out of the list.
    computeCategories(visible, remembered);

    BuildState state;
    // A single row is built as an imaginary container without an item: its children join its empty
    // row as far as the packing rules allow.
    if (m_singleRow)
        processItem(state, nullptr, visible, QStringLiteral("singleRowContainer"));
    else
        for (SettingsItem* item : visible)
            processItem(state, item, item->children(), item->type());

    // Added only now because processItem compares labels without their colon.
    for (Row& row : m_rows)
        if (row.header)
            row.header->setText(row.header->text() + u':');
    // The order holds: layOutRows needs the packed rows, and the fonts and enabled states belong
    // to the controls that are left in them.
    layOutRows();
    applyFonts();
    updateDisabledStates();
    m_building = false;

    // The first build measures every category, so that the width does not jump between them.
    if (m_segmented && !m_measuredSize.isValid()) {
        // The size becomes valid here, so the second run neither measures again nor calls itself
        // once more.
        m_measuredSize = m_document->sizeHint();
        makeViews();
        return;
    }
    updateGeometry();
}

void SettingsView::processItem(
    BuildState& state, SettingsItem* item, const QList<SettingsItem*>& itemChildren, const QString& type)
{
    // A container has no control and is not counted as an ancestor, and its item may be null; the
    // code below tests for that before it uses the item.
    const bool container = type == QLatin1String("singleRowContainer");
    const bool hasAncestor = !state.ancestors.isEmpty();
    // 1. Controls by type.
    QList<QWidget*> controls;
    if (type == QLatin1String("boolean")) {
        controls.append(makeCheckButtonForItem(item));
    } else if (type == QLatin1String("string")) {
        controls.append(makeTextFieldForItem(item));
    } else if (type == QLatin1String("number")) {
        // Field and stepper are two controls of one item, so they count as the same type when rows
        // are packed.
        QWidget* stepper = nullptr;
        controls.append(makeNumberTextFieldForItem(item, &stepper));
        controls.append(stepper);
    } else if (type == QLatin1String("label")) {
        // Below another item a label is explanatory text, small and faded; at the top level it is
        // an ordinary label.
        QLabel* label
            = hasAncestor ? makeInformativeLabelWithString(item->title()) : makeLabelWithString(item->title());
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        controls.append(label);
    } else if (type == QLatin1String("options")) {
        controls.append(makePopUpButtonForItem(item));
    } else if (type == QLatin1String("button")) {
        controls.append(makePushButtonForItem(item));
    } else if (type != QLatin1String("header") && !container) {
        // An empty type ends here too, so a type must be given or inferred before an item reaches
        // the form.
        throw std::logic_error(QStringLiteral("Error: no type for SettingsViewItem %1")
                                   .arg(item ? item->identifier() : QString())
                                   .toStdString());
    }

    // 2. Label.
    QLabel* header = nullptr;
    const QString title = item ? item->title() : QString();
    const QString label = item ? beforePlaceholder(labelForItem(item)) : QString();
    if (!label.isEmpty()) {
        // A repeated label is dropped at the top level or right below an item with the same label.
        // Otherwise a nested item gets it inline before its control, and a top-level one as a
        // header in the left column. Three check boxes of the group "Guides" thus show one header.
        const QString innermost = hasAncestor ? labelForItem(state.ancestors.last()) : QString();
        if (state.usedHeaders.contains(label) && (!hasAncestor || label == innermost)) {
            // neither a header nor an inline label
        } else if (hasAncestor) {
            controls.prepend(makeLabelWithString(label));
        } else {
            state.usedHeaders.insert(label);
            header = makeLabelWithString(titlecaseString(label));
            header->setParent(m_document);
        }
    }

    // 3. The row.
    for (QWidget* control : controls)
        control->setParent(m_document);
    // A row is added even for a header or container without controls: children can join it, and
    // layOutRows passes over it when it stays empty.
    m_rows.append(Row { controls, header, int(state.ancestors.size()) });
    int current = int(m_rows.size()) - 1;

    // 4. Trailing text.
    QStringList pieces;
    // "Wrap at %@ columns" splits into "Wrap at" and "columns"; the first piece is the label or
    // control title, and the rest waits in pending.
    for (const QString& piece : title.split(QLatin1String("%@")))
        if (!piece.trimmed().isEmpty())
            pieces.append(piece.trimmed());
    const bool pushedTrailing = pieces.size() > 1;
    if (pushedTrailing)
        state.pending.append(pieces.mid(1));

    // 5. Children.
    QList<SettingsItem*> children = itemChildren;
    // Informative text is treated as a last child of type "label". The item dies when this call
    // returns; that is sound because labels are not recorded in the item maps and a childless item
    // never becomes an ancestor.
    std::unique_ptr<SettingsItem> informative;
    if (item && !item->informativeText().isEmpty()) {
        informative = std::make_unique<SettingsItem>();
        informative->setType(QStringLiteral("label"));
        informative->setTitle(item->informativeText());
        children.append(informative.get());
    }

    if (children.isEmpty()) {
        // 6. The pending trailing text ends the row.
        if (!state.pending.isEmpty() && !state.pending.last().isEmpty()) {
            // No row was added since this item's own, so the last row is its row. The text may
            // come from an ancestor, whose sentence then ends after this item's controls.
            QLabel* trailing = makeLabelWithString(state.pending.last().join(u' '));
            trailing->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            trailing->setParent(m_document);
            m_rows.last().controls.append(trailing);
            state.pending.removeLast();
        }
    } else {
        // 7. The children's rows.
        const int r0 = int(m_rows.size());
        if (!container)
            state.ancestors.append(item);
        for (SettingsItem* child : children)
            processItem(state, child, child->children(), child->type());
        if (!container)
            state.ancestors.removeLast();

        // 8. Packing the children's rows into fewer rows.
        SettingsItem* first = children.first();
        const QString firstType = first->type();
        bool mayJoin = !state.pending.isEmpty() && !state.pending.last().isEmpty();
        // Decides whether the first child may share its parent's row: an untitled control other
        // than a check box, a button, or a check box, except one directly below a top-level check
        // box, which starts a row of its own.
        if (!mayJoin)
            mayJoin = (first->title().isEmpty() && firstType != QLatin1String("boolean"))
                || firstType == QLatin1String("button")
                || (firstType == QLatin1String("boolean") && type != QLatin1String("boolean"))
                || (firstType == QLatin1String("boolean") && type == QLatin1String("boolean") && hasAncestor);
        // The sum of the preferred widths, without the spacing between the controls.
        int width = 0;
        for (QWidget* control : m_rows[current].controls)
            width += intrinsicWidth(control);
        // Types are compared from the first child control on, across rows.
        QString previousType;
        bool firstControl = true;
        for (int r = r0; r < m_rows.size();) {
            const Row& row = m_rows[r];
            int joined = width;
            bool sameTypes = true;
            bool hasInformative = false;
            QString lastType = previousType;
            bool lastFirst = firstControl;
            for (QWidget* control : row.controls) {
                joined += intrinsicWidth(control);
                if (m_informative.contains(control))
                    hasInformative = true;
                // Labels have no item and do not count in the comparison of types.
                SettingsItem* owner = m_itemOfControl.value(control);
                if (!owner)
                    continue;
                if (!lastFirst && !lastType.isEmpty() && owner->type() != lastType)
                    sameTypes = false;
                lastType = owner->type();
                lastFirst = false;
            }
            // Beyond the fixed maximum, a row may not outgrow the widest packed one by more than a
            // quarter once that is over 250: with 300 the limit is 375, so a row of 380 stays
            // apart.
            const bool tooWide
                = joined > MaximumPackedRowWidth || (state.widestJoined > 250 && joined > 1.25 * state.widestJoined);
            if (mayJoin && sameTypes && !hasInformative && !tooWide) {
                state.widestJoined = std::max(state.widestJoined, joined);
                // The row is a reference into m_rows, so its controls and header are dealt with
                // before removeAt makes it invalid. The next row then moves to index r, which is
                // why r is not advanced.
                m_rows[current].controls.append(row.controls);
                if (row.header)
                    row.header->deleteLater();
                m_rows.removeAt(r);
                width = joined;
                previousType = lastType;
                firstControl = lastFirst;
            } else {
                // The row stays and becomes the one that later rows may join; joined - width is
                // its own width. Joining is now allowed even if the first child could not join the
                // parent.
                current = r;
                width = joined - width;
                previousType = lastType;
                firstControl = lastFirst;
                mayJoin = true;
                ++r;
            }
        }
        if (pushedTrailing && !state.pending.isEmpty())
            state.pending.removeLast();
    }

    // 9. Dependent controls record their ancestors.
    if (hasAncestor && current < m_rows.size())
        for (QWidget* control : m_rows[current].controls)
            if (!m_dependentItems.contains(control))
                m_dependentItems.insert(control, state.ancestors);
    // Packing may have moved `current` on to a later row, so the item's own controls are recorded
    // separately. Descendants ran first and keep their longer lists, as an entry is never
    // replaced.
    if (hasAncestor)
        for (QWidget* control : controls)
            if (!m_dependentItems.contains(control))
                m_dependentItems.insert(control, state.ancestors);
}

void SettingsView::layOutRows()
{
    bool anyHeader = false;
    for (const Row& row : m_rows)
        anyHeader = anyHeader || row.header;
    const int margin = m_singleRow ? 20 : 40;
    for (int r = 0; r < m_rows.size(); ++r) {
        const Row& row = m_rows[r];
        if (row.controls.isEmpty() && !row.header)
            continue;
        // Each level indents by 20. With headers, 10 separates the columns; without them the sum
        // becomes margin + 20 * depth, and the margin is taken off again below, which leaves 0 for
        // the top level and 20 for the next.
        int leading = 10 + 20 * row.depth;
        if (!anyHeader)
            leading += margin - 10;
        // Explanatory text lines up with the control it explains, one level further out.
        if (row.depth > 0 && !row.controls.isEmpty() && m_informative.contains(row.controls.first()))
            leading -= 20;
        // A new group gets the widest gap and nested rows the narrowest. The header's box uses the
        // same value, so header and controls stay level.
        const int top = r == 0 ? 0 : (row.header ? 14 : (row.depth == 0 ? 10 : 8));
        auto* box = new QHBoxLayout;
        box->setSpacing(6);
        box->setContentsMargins(anyHeader ? leading : std::max(0, leading - margin), top, 0, 0);
        for (int i = 0; i < row.controls.size(); ++i) {
            QWidget* control = row.controls[i];
            if (i > 0 && qobject_cast<SettingsStepper*>(control))
                box->addSpacing(-4); // the stepper sits 2 points from its field
            box->addWidget(control, 0, Qt::AlignVCenter);
        }
        box->addStretch(1);
        m_grid->addLayout(box, r, 1);
        if (row.header) {
            row.header->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            auto* headerBox = new QVBoxLayout;
            headerBox->setContentsMargins(0, top, 0, 0);
            headerBox->addWidget(row.header, 0, Qt::AlignRight | Qt::AlignVCenter);
            m_grid->addLayout(headerBox, r, 0);
        }
    }
    // Spare width goes to the controls' column and spare height to an empty row after the last,
    // which keeps the form at the top.
    m_grid->setColumnStretch(1, 1);
    m_grid->setRowStretch(int(m_rows.size()), 1);
}

void SettingsView::applyFonts()
{
    const QFont small = smallFont();
    for (const Row& row : m_rows) {
        if (row.depth > 0) {
            for (QWidget* control : row.controls)
                control->setFont(small);
            continue;
        }
        if (row.controls.isEmpty())
            continue;
        // Controls packed into a top-level row follow the first control's font, up to the first
        // check box; it and those after it are small, as they would be in a nested row.
        // Explanatory labels keep the font they were made with.
        QFont lent = row.controls.first()->font();
        for (int i = 1; i < row.controls.size(); ++i) {
            QWidget* control = row.controls[i];
            if (qobject_cast<QCheckBox*>(control))
                lent = small;
            if (!m_informative.contains(control))
                control->setFont(lent);
        }
    }
}

void SettingsView::updateDisabledStates()
{
    for (auto it = m_dependentItems.cbegin(); it != m_dependentItems.cend(); ++it) {
        QWidget* control = it.key();
        bool enabled = true;
        // One switched-off check box anywhere up the chain is enough to disable the control;
        // ancestors of other types have no say.
        for (SettingsItem* ancestor : it.value())
            if (ancestor->type() == QLatin1String("boolean") && !ancestor->transformedValue().toBool())
                enabled = false;
        control->setEnabled(enabled);
        if (auto* box = qobject_cast<QCheckBox*>(control)) {
            SettingsItem* item = m_itemOfControl.value(control);
            if (item && item->type() == QLatin1String("boolean")) {
                // Shown off while disabled, without touching the item's own value.
                const QSignalBlocker blocker(box);
                box->setChecked(enabled && item->transformedValue().toBool());
            }
        } else if (auto* label = qobject_cast<QLabel*>(control); label && !m_informative.contains(control)) {
            QPalette palette = label->palette();
            // The role is set for all colour groups at once, so the label shows the chosen
            // strength whatever its own state.
            palette.setColor(QPalette::WindowText,
                QApplication::palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
            label->setPalette(palette);
        }
    }
}

void SettingsView::settingsAction(QWidget* control)
{
    SettingsItem* item = m_itemOfControl.value(control);
    if (!item)
        return;
    // The action comes first, so a bound item has written its value to the source before the
    // delegate hears of it. Dependent controls are refreshed last, after anything the action
    // changed.
    if (!item->action().isEmpty()) {
        if (item->action() == SelfAction)
            item->settingsItemSelfAction();
        else
            Responder::tryToPerform(Responder::firstResponder(), item->action(), control);
    }
    // A push button changes no value, so the delegate is not told of it.
    if (item->type() != QLatin1String("button") && m_delegate)
        m_delegate->settingsViewDidChangeItem(this, item);
    updateDisabledStates();
}

void SettingsView::navigateToIdentifierPrefix(const QString& prefix)
{
    if (!m_segmented)
        return;
    const QStringList wanted = pathComponents(prefix);
    // The current category is the starting point and only a strictly longer match replaces it, so
    // a prefix that fits several equally well does not switch. "App/Editor/Guides/Page" shares two
    // components with "App/Editor/Text" and three with "App/Editor/Guides", which wins.
    int best = m_selectedCategory;
    qsizetype bestLength = commonPath(wanted, pathComponents(m_categories.value(best))).size();
    for (int i = 0; i < m_categories.size(); ++i) {
        const qsizetype length = commonPath(wanted, pathComponents(m_categories[i])).size();
        if (length > bestLength) {
            best = i;
            bestLength = length;
        }
    }
    // Setting the index does not send tabBarClicked, so the form is rebuilt once, by
    // selectCategory.
    m_segmented->setCurrentIndex(best);
    selectCategory(best);
}

QList<QList<QWidget*>> SettingsView::rows() const
{
    // The rows as packed, including the empty ones of headers and containers.
    QList<QList<QWidget*>> rows;
    for (const Row& row : m_rows)
        rows.append(row.controls);
    return rows;
}

QList<QLabel*> SettingsView::headerLabels() const
{
    QList<QLabel*> labels;
    for (const Row& row : m_rows)
        if (row.header)
            labels.append(row.header);
    return labels;
}

QSize SettingsView::sizeHint() const
{
    if (!m_document)
        return { 0, 0 };
    // A form of 420 by 300 with a measured width of 500 and tabs 24 high gives 504 by 338: the
    // wider width, the tabs and their gap of 10, and 4 for the frame.
    QSize size = m_document->sizeHint();
    if (m_measuredSize.isValid())
        size.setWidth(std::max(size.width(), m_measuredSize.width()));
    // Wrapped texts lay out taller than their hints say.
    if (m_document->hasHeightForWidth())
        size.setHeight(std::max(size.height(), m_document->heightForWidth(size.width())));
    if (m_segmented) {
        size.setWidth(std::max(size.width(), m_segmented->sizeHint().width()));
        size.rheight() += m_segmented->sizeHint().height() + 10;
    }
    size += QSize(4, 4); // the scroll area's frame
    return size;
}

QSize SettingsView::minimumSizeHint() const
{
    // A single row does not shrink below its full size.
    if (!m_document || m_singleRow)
        return sizeHint();
    const QSize border(4, 4);
    const int segmented = m_segmented ? m_segmented->sizeHint().height() + 10 : 0;
    const int width = std::max(m_document->minimumSizeHint().width() + border.width(),
        m_segmented ? m_segmented->minimumSizeHint().width() : 0);
    // About 120 pixels of the form stay visible below the tabs and the rest scrolls; a shorter
    // form asks for no more than its own height.
    return { width, std::min(sizeHint().height(), segmented + 120) };
}

void SettingsView::record(QWidget* control, SettingsItem* item)
{
    // An item keeps one control in the second map, the last one recorded, while several controls
    // may lead to the same item.
    m_itemOfControl.insert(control, item);
    m_controlOfItem.insert(item, control);
}

void SettingsView::bindControl(QWidget* control, const char* property, SettingsItem* item)
{
    // tearDown unbinds by property name, so a property used here for the first time has to be
    // added to its list.
    Bindings::bind(control, QString::fromLatin1(property), item, QStringLiteral("value"),
        transformerNamed(item->valueTransformer()));
}

QWidget* SettingsView::makeCheckButtonForItem(SettingsItem* item)
{
    auto* box = new WrappingCheckBox(beforePlaceholder(item->title()).trimmed());
    box->setChecked(item->value().toBool());
    box->setMinimumWidth(30);
    record(box, item);
    bindControl(box, "checked", item);
    // clicked comes only from the user, not from setChecked, so updateDisabledStates can show the
    // box off without that counting as an edit.
    connect(box, &QCheckBox::clicked, this, [this, box] { settingsAction(box); });
    return box;
}

QWidget* SettingsView::makePopUpButtonForItem(SettingsItem* item)
{
    auto* popUp = new SettingsPopUpButton;
    QComboBox* combo = popUp->comboBox();
    bool firstGroup = true;
    for (const SettingsItemOptionGroup& group : item->options()) {
        if (!firstGroup)
            combo->insertSeparator(combo->count());
        firstGroup = false;
        for (const SettingsItemOption& option : group) {
            if (option.isSeparator())
                combo->insertSeparator(combo->count());
            else
                combo->addItem(option.title(), option.value());
        }
    }
    record(popUp, item);
    // Bound only after the options are in: the first addItem selects that option by itself, which
    // would otherwise pass for a change of value, and the item's value needs its option present to
    // be selected.
    bindControl(popUp, "selectedObject", item);
    connect(popUp, &SettingsPopUpButton::activated, this, [this, popUp] { settingsAction(popUp); });
    return popUp;
}

QWidget* SettingsView::makePushButtonForItem(SettingsItem* item)
{
    auto* button = new QPushButton(item->title());
    // The button's action finds its item (and the item's parent) through it.
    button->setProperty("SettingsItem", QVariant::fromValue<QObject*>(item));
    record(button, item);
    connect(button, &QPushButton::clicked, this, [this, button] { settingsAction(button); });
    return button;
}

QWidget* SettingsView::makeTextFieldForItem(SettingsItem* item)
{
    auto* field = new ResignFirstResponderOnClickOutsideTextField;
    field->resize(100, 19);
    record(field, item);
    // Bound before the width is worked out, so that the measuring below sees the item's text.
    bindControl(field, "text", item);
    if (item->notEditable()) {
        field->setReadOnly(true);
        field->setAlignment(Qt::AlignCenter);
    }
    field->setPlaceholderText(item->placeholder());
    const QFontMetrics metrics(field->font());
    const int fitting = std::max(field->sizeHint().width() / 2, metrics.horizontalAdvance(field->text()) + 8);
    const int placeholder = metrics.horizontalAdvance(item->placeholder()) + 8;
    // A fifth wider than the longer of text and placeholder, within 80 to 250: 108 pixels give
    // 129.
    field->setFixedWidth(std::clamp(int(std::max(fitting, placeholder) * 1.2), 80, 250));
    // The edit marks the field; the change that follows (after the binding took it) reports it.
    connect(field, &QLineEdit::textEdited, this, [this, field] { m_editingField = field; });
    // textChanged also comes when the binding sets the text; only a change that textEdited has
    // marked is passed on as the user's.
    connect(field, &QLineEdit::textChanged, this, [this, field] {
        if (m_editingField == field) {
            m_editingField = nullptr;
            settingsAction(field);
        }
    });
    return field;
}

QWidget* SettingsView::makeNumberTextFieldForItem(SettingsItem* item, QWidget** stepperOut)
{
    auto* field = static_cast<QLineEdit*>(makeTextFieldForItem(item));
    field->setAlignment(Qt::AlignRight);
    // A maximum of 0, or one below the minimum, counts as no maximum and is replaced by 1000000.
    const double max = item->max() != 0 && item->min() <= item->max() ? item->max() : 1000000;
    // Only a fractional step brings a validator, which holds typing to decimals within the bounds
    // and keeps exponents out.
    if (item->step() != std::floor(item->step())) {
        const QString step = QString::number(item->step());
        const int decimals = std::min(4, int(step.size() - step.indexOf(u'.') - 1));
        auto* validator = new QDoubleValidator(item->min(), max, std::max(decimals, 4), field);
        validator->setNotation(QDoubleValidator::StandardNotation);
        field->setValidator(validator);
    }
    const int fitting = QFontMetrics(field->font()).horizontalAdvance(field->text()) + 10;
    // Replaces the width set by makeTextFieldForItem: a text 12 pixels wide gives 22, is raised to
    // 40 and ends at 48.
    field->setFixedWidth(std::max(24, int(std::max(fitting, 40) * 1.2)));
    field->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* stepper = new SettingsStepper;
    // The range goes before the value, because setValue clamps to the range in force. Both precede
    // the binding and the connection, so filling the stepper is not reported as an edit.
    stepper->setRange(item->min(), max);
    stepper->setStep(item->step() == 0 ? 1 : item->step());
    stepper->setValue(item->value().toDouble());
    // The stepper is the item's control; the field reports through it too.
    m_itemOfControl.insert(stepper, item);
    m_controlOfItem.insert(item, stepper);
    bindControl(stepper, "value", item);
    // stepped rather than valueChanged: the latter also fires when the value is set from code.
    connect(stepper, &SettingsStepper::stepped, this, [this, stepper] { settingsAction(stepper); });
    *stepperOut = stepper;
    return field;
}

QLabel* SettingsView::makeLabelWithString(const QString& text)
{
    auto* label = new FormLabel(text);
    // Right-aligned towards the control that follows; callers that place a label after a control
    // align it left.
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLabel* SettingsView::makeInformativeLabelWithString(const QString& text)
{
    QLabel* label = new InformativeLabel(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(true);
    label->setMaximumWidth(300);
    label->setFont(smallFont());
    // Membership in this list keeps the label from being packed onto another row, moves it one
    // level out, and spares it the fonts and disabled colours given to other labels.
    m_informative.append(label);
    return label;
}

SettingsView* SettingsView::displayPopoverWithSettings(
    const QList<SettingsItem*>& items, const QString&, const QRect& rect, QWidget* parent)
{
    auto* popover = new QFrame(parent, Qt::Popup);
    // The popup closes on a click outside and is then deleted with its view, so the returned
    // pointer holds only while it is open. The items are not deleted with it.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new SettingsView(popover);
    view->setItems(items);
    layout->addWidget(view);
    // The items are set before this, as the size hint comes from the built form.
    popover->resize(view->sizeHint());
    // The popup is a window of its own, so the rectangle is in global coordinates.
    popover->move(rect.bottomLeft());
    popover->show();
    return view;
}

} // namespace qv
