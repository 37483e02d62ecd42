#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

namespace qv {

class EditorBar;

// One item of an editor bar. Subclasses draw the item and set requiredWidth(); the bar gives them its
// text colour and alpha.
class EditorBarItem : public QWidget {
    Q_OBJECT
public:
    explicit EditorBarItem(QWidget* parent = nullptr);

    // An empty stretchable gap: flexible, no margins, required width 0.
    static EditorBarItem* flexibleSpaceItem();

    double requiredWidth() const { return m_requiredWidth; }
    void setRequiredWidth(double width);
    bool isFlexible() const { return m_flexible; }
    void setFlexible(bool flexible);
    double leftMargin() const { return m_leftMargin; }
    void setLeftMargin(double margin) { m_leftMargin = margin; }
    double rightMargin() const { return m_rightMargin; }
    void setRightMargin(double margin) { m_rightMargin = margin; }
    QColor textColor() const { return m_textColor; }
    virtual void setTextColor(const QColor& color);
    double textAlpha() const { return m_textAlpha; }
    virtual void setTextAlpha(double alpha);
    EditorBar* editorBar() const { return m_editorBar; }

Q_SIGNALS:
    void requiredWidthChanged();

private:
    friend class EditorBar;
    double m_requiredWidth = 0;
    bool m_flexible = false;
    double m_leftMargin = 10;
    double m_rightMargin = 10;
    QColor m_textColor;
    double m_textAlpha = 1.0;
    QPointer<EditorBar> m_editorBar;
};

// The thin bar above an editor and in panes: items laid out left to right from their required
// widths with a 1-point gap (holding a divider) after each, the first flexible item taking the spare
// width, on a background that follows the bar's background colour. The top point row stays free for
// the bar's edge line. GUI thread only.
class EditorBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int MinimumHeight = 22;

    explicit EditorBar(QWidget* parent = nullptr);
    ~EditorBar() override;

    // White at 0.847 on a dark colour, near-black otherwise (also for an invalid colour); the text
    // alpha is 1.0 in both cases.
    static QColor textColorForBackgroundColor(const QColor& background, double* textAlpha = nullptr);

    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);
    QColor foregroundColor() const { return m_foregroundColor; }
    bool isDark() const { return m_dark; }

    QList<EditorBarItem*> items() const;
    // The bar takes ownership of the item.
    void addItem(EditorBarItem* item);
    void insertItem(EditorBarItem* item, qsizetype index);
    // Gives the item back to the caller (unparented); an item that is not in the bar is ignored.
    void removeItem(EditorBarItem* item);
    void layoutItems();
    // One line of the items' small text with room above and below, and the widest the items need; the
    // bar keeps that height in a layout.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The exact frame the last layout gave an item (widget coordinates).
    QRectF itemFrame(const EditorBarItem* item) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void drawBackground(QPainter& painter, const QRectF& dirty);
    void drawDividers(QPainter& painter, const QRectF& dirty);

    QList<QPointer<EditorBarItem>> m_items;
    QHash<const EditorBarItem*, QRectF> m_frames;
    QColor m_backgroundColor;
    QColor m_foregroundColor;
    bool m_dark = false;
};

} // namespace qv
