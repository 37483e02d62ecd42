#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QVariantAnimation;

namespace qv {

class FilterBar;
class SmallProgressIndicator;

// What the documentation panel learns from its filter bar; every operation is optional.
class FilterBarDelegate {
public:
    virtual ~FilterBarDelegate() = default;
    // An item was selected, by the user or by the program, also when it was selected already. A null
    // identifier when the bar has no items.
    virtual void didSelectItemWithIdentifier(FilterBar& bar, const QVariant& identifier) { }
    // A click in the bar outside the buttons.
    virtual void didClickTitle(FilterBar& bar) { }
    // The bar has just changed its height, keeping its top edge.
    virtual void didChangeFrameHeight(FilterBar& bar, double oldHeight) { }
};

// One toggle button of the filter bar: the title on a rounded background whose strength follows the
// pressed, hovered and on states.
class FilterBarButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int Height = 17;

    explicit FilterBarButton(const QString& title, QWidget* parent = nullptr);
    QFont titleFont() const;
    // Keeps the position: the title's width plus 18, 17 high.
    void sizeToFit();
    bool mouseOver() const { return m_mouseOver; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_mouseOver = false;
};

// The strip at the top of the documentation panel: the sources of the language as toggle buttons, exactly
// one selected, wrapped onto more rows when they do not fit (the bar then grows, keeping its top edge, and
// tells its delegate); or, instead of the buttons, a centred title. A spinner at the right edge shows a
// page loading. The bar lays out its children itself. Main thread only.
class FilterBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int RowHeight = FilterBarButton::Height;
    static constexpr int TitleFadeMilliseconds = 500;

    explicit FilterBar(QWidget* parent = nullptr);
    ~FilterBar() override;

    void setDelegate(FilterBarDelegate* delegate) { m_delegate = delegate; }

    // Replaces the items; `selectedItem` nullopt selects the first. The delegate is told the selected
    // identifier. The index must be valid for the identifiers when given.
    void setItems(const QStringList& items, const QVariantList& identifiers, std::optional<int> selectedItem);
    void addItem(const QString& item, const QVariant& identifier);
    void removeItemWithIdentifier(const QVariant& identifier);
    void selectItemWithIdentifier(const QVariant& identifier);
    QVariant selectedItemIdentifier() const;
    int selectedItemIndex() const { return m_selectedItemIndex; }

    QStringList items() const { return m_items; }
    QVariantList identifiers() const { return m_identifiers; }
    QString title() const { return m_title.value_or(QString()); }
    bool hasTitle() const { return m_title.has_value(); }
    // A title shows instead of the buttons (fading in over half a second); nullopt brings the buttons back.
    // The title's tail, when given, is underlined (it reads as a link; a click reaches the delegate).
    void setTitle(const std::optional<QString>& title, const QString& underlinedTail = {});
    // The title's colour; the palette's control text colour unless set.
    void setTitleColor(const QColor& color);

    void startLoading();
    void stopLoading();
    bool isLoading() const;

    void layoutButtons(bool animate = false);
    void adjustTitleLabelFrame();

    const QList<FilterBarButton*>& buttons() const { return m_buttons; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QWidget* buttonContainer() const { return m_buttonContainer; }
    SmallProgressIndicator* loader() const { return m_loader; }
    // 1 while the window is active, 0.6 otherwise.
    double barOpacity() const;
    double titleOpacity() const;
    double buttonContainerOpacity() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buttonClicked(FilterBarButton* button);
    void windowMainDidChange();
    struct Fade {
        double alpha = 0;
        QPointer<QVariantAnimation> animation;
    };
    void fade(Fade& fade, double to, bool animate);
    void applyOpacity();
    void tellSelection();

    QStringList m_items;
    QVariantList m_identifiers;
    std::optional<QString> m_title;
    QString m_underlinedTail;
    QLabel* m_titleLabel = nullptr;
    QGraphicsOpacityEffect* m_titleOpacity = nullptr;
    QWidget* m_buttonContainer = nullptr;
    QGraphicsOpacityEffect* m_buttonOpacity = nullptr;
    QGraphicsOpacityEffect* m_loaderOpacity = nullptr;
    Fade m_titleFade;
    Fade m_buttonFade { 1, {} };
    double m_windowAlpha = 1;
    QList<FilterBarButton*> m_buttons;
    int m_selectedItemIndex = 0;
    FilterBarDelegate* m_delegate = nullptr;
    bool m_multipleRows = false;
    bool m_settingOwnHeight = false;
    SmallProgressIndicator* m_loader = nullptr;
};

} // namespace qv
