#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QScrollArea;
class QTabBar;
class QGridLayout;

namespace qv {

class SettingsItem;
class SettingsView;

class SettingsViewDelegate {
public:
    virtual ~SettingsViewDelegate() = default;
    virtual void settingsViewDidChangeItem(SettingsView*, SettingsItem*) { }
    virtual void settingsViewWillChangeCategory(SettingsView*) { }
};

// A small up/down control for number settings: its value moves by `step` within the bounds.
class SettingsStepper : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
public:
    explicit SettingsStepper(QWidget* parent = nullptr);
    double value() const { return m_value; }
    void setValue(double value);
    void setRange(double minimum, double maximum);
    void setStep(double step) { m_step = step; }
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double step() const { return m_step; }
    // One step up (+1) or down (-1), as a click does.
    void stepBy(int direction);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;

Q_SIGNALS:
    void valueChanged();
    // The user stepped (after valueChanged).
    void stepped();

private:
    double m_value = 0;
    double m_minimum = 0;
    double m_maximum = 1000000;
    double m_step = 1;
};

// A pop-up whose selected object (the chosen option's value) is a bindable property.
class SettingsPopUpButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QVariant selectedObject READ selectedObject WRITE setSelectedObject NOTIFY selectedObjectChanged)
public:
    explicit SettingsPopUpButton(QWidget* parent = nullptr);
    QComboBox* comboBox() const { return m_combo; }
    QVariant selectedObject() const;
    void setSelectedObject(const QVariant& value);
    QSize sizeHint() const override;

Q_SIGNALS:
    void selectedObjectChanged();
    // The user chose an entry (after selectedObjectChanged).
    void activated();

private:
    QComboBox* m_combo;
};

// A form made from settings items: right-aligned group labels on the left, one row of controls per
// setting, dependent settings indented under their parent or packed into its row, explanatory texts in
// small type, and a segmented control when the settings fall into two to six categories. Every control
// stays bound to its item's value; controls of dependent settings are disabled while a parent check box
// is off. The items are not owned. Main thread only.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(QWidget* parent = nullptr);
    ~SettingsView() override;

    QList<SettingsItem*> items() const { return m_items; }
    void setItems(const QList<SettingsItem*>& items);
    bool showsCategories() const { return m_showsCategories; }
    void setShowsCategories(bool shows);
    bool canResizeWindow() const { return m_canResizeWindow; }
    void setCanResizeWindow(bool can);
    bool singleRow() const { return m_singleRow; }
    void setSingleRow(bool singleRow) { m_singleRow = singleRow; }
    SettingsViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(SettingsViewDelegate* delegate) { m_delegate = delegate; }

    // The control made for the item (the stepper for a number item), or null.
    QWidget* viewForItem(SettingsItem* item) const;
    // The item a control was made for, or null.
    SettingsItem* itemForView(QWidget* control) const { return m_itemOfControl.value(control); }
    void navigateToIdentifierPrefix(const QString& prefix);
    // An item's value changed from outside; the controls follow their bindings.
    void reflectUpdatedItem(SettingsItem*) { }
    void updateDisabledStates();
    // The action of every control.
    void settingsAction(QWidget* control);

    // The segmented control while categories are shown, else null; the category paths.
    QTabBar* categorySegmentedControl() const { return m_segmented; }
    QStringList categories() const { return m_categories; }
    void selectCategory(int index);
    QWidget* documentView() const { return m_document; }
    // The rows as built: each row's controls from left to right.
    QList<QList<QWidget*>> rows() const;
    QList<QLabel*> headerLabels() const;

    QSize sizeHint() const override;
    // As narrow as the form's wrapped titles allow and a few rows high: a pane smaller than the form
    // scrolls it down, never across.
    QSize minimumSizeHint() const override;

    // The label of an item as the form shows it; empty for none.
    QString labelForItem(const SettingsItem* item) const;

    // Availability tests named by items: a test answers whether its item is shown. An item whose test is
    // not registered is not shown.
    using AvailabilityTest = std::function<bool(const SettingsItem&)>;
    static void registerAvailabilityTest(const QString& selector, AvailabilityTest test);

    // A settings view with the items in a transient popup next to the rectangle (global coordinates).
    static SettingsView* displayPopoverWithSettings(
        const QList<SettingsItem*>& items, const QString& title, const QRect& rect, QWidget* parent);

    static constexpr int MaximumPackedRowWidth = 450;

private:
    struct Row {
        QList<QWidget*> controls;
        QLabel* header = nullptr;
        int depth = 0;
    };
    struct BuildState;

    void makeViews();
    void tearDown();
    QList<SettingsItem*> visibleItems() const;
    void computeCategories(QList<SettingsItem*>& visible, const QString& remembered);
    void processItem(BuildState& state, SettingsItem* item, const QList<SettingsItem*>& children, const QString& type);
    void layOutRows();
    void applyFonts();

    QWidget* makeCheckButtonForItem(SettingsItem* item);
    QWidget* makePopUpButtonForItem(SettingsItem* item);
    QWidget* makePushButtonForItem(SettingsItem* item);
    QWidget* makeTextFieldForItem(SettingsItem* item);
    QWidget* makeNumberTextFieldForItem(SettingsItem* item, QWidget** stepper);
    QLabel* makeLabelWithString(const QString& text);
    QLabel* makeInformativeLabelWithString(const QString& text);
    void record(QWidget* control, SettingsItem* item);
    void bindControl(QWidget* control, const char* property, SettingsItem* item);

    QList<SettingsItem*> m_items;
    QScrollArea* m_scrollArea;
    QWidget* m_document = nullptr;
    QGridLayout* m_grid = nullptr;
    QTabBar* m_segmented = nullptr;
    QStringList m_categories;
    int m_categoryIndex = 0;
    int m_selectedCategory = 0;
    QSize m_measuredSize;
    bool m_showsCategories = true;
    bool m_canResizeWindow = true;
    bool m_singleRow = false;
    bool m_building = false;
    SettingsViewDelegate* m_delegate = nullptr;
    QList<Row> m_rows;
    QHash<QWidget*, SettingsItem*> m_itemOfControl;
    QHash<const SettingsItem*, QPointer<QWidget>> m_controlOfItem;
    QHash<QWidget*, QList<SettingsItem*>> m_dependentItems;
    QList<QWidget*> m_informative;
    QPointer<QWidget> m_editingField;
};

} // namespace qv
