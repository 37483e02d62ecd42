#pragma once

#include "controls/drawn_image.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QPushButton>

#include <memory>

namespace qv {

// A button that draws only its image (its alternate image while checked), without bezel or title:
// dimmed when disabled and when not pressed, and a template image tinted white on dark and black on
// light. Its class functions draw such an image, or give the matching title colour, for anyone.
class BorderlessButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit BorderlessButton(QWidget* parent = nullptr);

    std::shared_ptr<const DrawnImage> image() const { return m_image; }
    void setImage(std::shared_ptr<const DrawnImage> image);
    std::shared_ptr<const DrawnImage> alternateImage() const { return m_alternateImage; }
    void setAlternateImage(std::shared_ptr<const DrawnImage> image);
    QSize sizeHint() const override;

    // Grey, white on dark and black on light, at 0.75 enabled or 0.375 disabled, × 0.75 when not pressed.
    static QColor textColorForControlView(const QWidget* view, bool pressed, bool enabled);
    // The opacity an image is drawn with: the fraction, halved when disabled, × 0.75 for a template
    // that is not pressed.
    static double imageOpacity(bool isTemplate, double fraction, bool pressed, bool enabled);
    // Draws image centred in frame at its own size (or scaled to the frame).
    static void drawImage(QPainter& painter, const QRectF& frame, const DrawnImage& image, double fraction,
        const QWidget* view, bool pressed, bool enabled, bool scaleImage = false);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<const DrawnImage> m_image;
    std::shared_ptr<const DrawnImage> m_alternateImage;
};

// A pop-up button that takes the width its selected title needs; the height stays. A width asked for
// before the button is shown is applied when it is.
class AutoresizingPopUpButton : public QComboBox {
    Q_OBJECT
public:
    explicit AutoresizingPopUpButton(QWidget* parent = nullptr);
    // The width the selected title needs.
    int naturalWidth() const;
    void resizeWithCell();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_pendingResize = false;
};

// A checkable button whose tool tip is its title and a word for its state ("Enabled"/"Disabled").
class AutoToolTipButton : public QPushButton {
    Q_OBJECT
public:
    explicit AutoToolTipButton(const QString& title = {}, QWidget* parent = nullptr);
    QString onStateWord() const { return m_onStateWord; }
    void setOnStateWord(const QString& word);
    QString offStateWord() const { return m_offStateWord; }
    void setOffStateWord(const QString& word);
    QString currentToolTip() const;

protected:
    bool event(QEvent* event) override;

private:
    QString m_onStateWord;
    QString m_offStateWord;
};

// State operations between buttons; a tristate check box in the partial state is neither on nor off.
void takeStateFrom(QAbstractButton* receiver, const QAbstractButton* sender);
// The receiver turns on unless the sender is on (a partial sender turns it on).
void takeNegatedStateFrom(QAbstractButton* receiver, const QAbstractButton* sender);
void performClickIfOff(QAbstractButton* receiver);
void performClickIfOn(QAbstractButton* receiver);
void performClickIfSenderOff(QAbstractButton* receiver, const QAbstractButton* sender);
void performClickIfSenderOn(QAbstractButton* receiver, const QAbstractButton* sender);

} // namespace qv
