#pragma once

#include "controls/editor_bar.h"
#include "controls/small_progress_indicator.h"
#include "editor/document/editor_bar_text_attributes.h"

#include <QPointer>
#include <QSizeF>
#include <QString>

#include <functional>

namespace qv {


// An editor-bar item that shows one line of text (the selection label, the run's exit status and
// information labels). Its required width is the text's width with the margins, rounded up. GUI thread.
class LabelEditorBarItem : public EditorBarItem {
    Q_OBJECT
public:
    explicit LabelEditorBarItem(QWidget* parent = nullptr);

    // leftMargin + textWidth + rightMargin, rounded up to a whole point.
    static double requiredWidthForText(double leftMargin, double textWidth, double rightMargin);

    QString string() const { return m_string; }
    // The same text again only redraws (the required width stays, so the bar is not laid out again).
    void setString(const QString& string);
    const EditorBarTextAttributes& attributes() const { return m_attributes; }
    // Merges the entries into the attributes and re-measures the text.
    void setAttributes(const EditorBarTextAttributes& attributes);
    QSizeF stringSize() const { return m_stringSize; }
    void setTextColor(const QColor& color) override;

    // The text rectangle for the bounds: after the left margin, centred vertically, pixel-aligned.
    QRectF textRectForBounds(const QRectF& bounds) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void drawWithBounds(QPainter& painter, const QRectF& bounds);
    virtual void updateLabelWidth();
    double labelRequiredWidth() const;

private:
    QString m_string;
    EditorBarTextAttributes m_attributes;
    QSizeF m_stringSize;
};

// A label with a 16-point status icon, or a spinning progress indicator, in front of its text; clicking
// the icon can run an action. Statuses: 0 nothing, 1 the spinner, 2 success, 3 error, 4 warning, 5 notice,
// 6 paused; any other nothing. Hidden, it requires no width. GUI thread.
class StatusIconEditorBarItem : public LabelEditorBarItem {
    Q_OBJECT
public:
    static constexpr double StatusSize = 16;
    static constexpr double IconTextGap = 5;
    // Called with true: whether a click does something now; with false: performs the click.
    using ActionBlock = std::function<bool(bool ask)>;

    explicit StatusIconEditorBarItem(QWidget* parent = nullptr);

    int status() const { return m_status; }
    // Drops the action: a caller that wants one sets it after the status.
    void setStatus(int status);
    void setActionBlock(ActionBlock block) { m_actionBlock = std::move(block); }
    bool hasActionBlock() const { return bool(m_actionBlock); }
    // Performs the click when the action answers that it does something now; false otherwise.
    bool performAction();
    // The symbol-kind image name of the status; empty for none.
    static QString imageKindForStatus(int status);
    QRectF iconRect() const;
    // Null while nothing was spun yet.
    SmallProgressIndicator* progressIndicator() const { return m_progressIndicator; }
    bool isPressed() const { return m_mouseDown; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateLabelWidth() override;

private:
    bool actionAvailable() const { return m_actionBlock && m_actionBlock(true); }
    void updateCursor(QPointF position);

    int m_status = 0;
    QPointer<SmallProgressIndicator> m_progressIndicator;
    bool m_mouseDown = false;
    ActionBlock m_actionBlock;
};

// An editor-bar item that hosts a view (the document's console button). Its required width follows the
// view's width. GUI thread.
class ViewEditorBarItem : public EditorBarItem {
    Q_OBJECT
public:
    explicit ViewEditorBarItem(QWidget* parent = nullptr);

    QWidget* view() const { return m_view; }
    // The item takes the view; the previous one is deleted.
    void setView(QWidget* view);
    QPointF viewOrigin() const { return m_viewOrigin; }
    void setViewOrigin(QPointF origin);
    void updateRequiredWidth();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_view;
    QPointF m_viewOrigin;
};

} // namespace qv
