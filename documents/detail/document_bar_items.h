#pragma once

#include "controls/editor_bar.h"

#include <QFont>
#include <QImage>
#include <QString>

#include <functional>

class QAbstractButton;
class QTimer;

namespace qv::detail {

// The document's editor-bar items until the editor's own label and status items take their place: a
// label that draws its text, and an item that holds one view.
class DocumentBarLabelItem : public EditorBarItem {
    Q_OBJECT
public:
    explicit DocumentBarLabelItem(QWidget* parent = nullptr);
    QString string() const { return m_string; }
    virtual void setString(const QString& string);

protected:
    void paintEvent(QPaintEvent* event) override;
    // The room in front of the text.
    void setTextIndent(int indent);

private:
    QString m_string;
    int m_textIndent = 0;
};

// The run status item: a label with an icon in front (none, a spinning indicator, or the success, error,
// warning, notice or paused badge) and an optional click action on the icon.
class DocumentBarStatusItem : public DocumentBarLabelItem {
    Q_OBJECT
public:
    // Called with true: whether a click is possible now; with false: performs the click.
    using ActionBlock = std::function<bool(bool)>;
    static constexpr int IconSize = 16;

    explicit DocumentBarStatusItem(QWidget* parent = nullptr);
    int status() const { return m_status; }
    void setStatus(int status);
    void setActionBlock(ActionBlock action) { m_action = std::move(action); }
    bool hasAction() const { return bool(m_action); }
    // Performs the click when one is possible; false otherwise.
    bool click();
    // The badge shown; null for no icon and for the spinner.
    QImage image() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateWidth();

    int m_status = 0;
    int m_spinAngle = 0;
    QTimer* m_spinTimer = nullptr;
    ActionBlock m_action;
};

class DocumentBarViewItem : public EditorBarItem {
    Q_OBJECT
public:
    // The item takes the view, which keeps its width.
    explicit DocumentBarViewItem(QWidget* view, QWidget* parent = nullptr);
    QWidget* view() const { return m_view; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_view;
};

// The borderless button that shows the console: 32 wide, two less tall than the bar.
QAbstractButton* makeShowConsoleButton(int barHeight);

} // namespace qv::detail
