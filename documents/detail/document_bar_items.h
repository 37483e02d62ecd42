#pragma once

#include "controls/editor_bar.h"

#include <QFont>
#include <QString>

class QAbstractButton;

namespace qv::detail {

// The document's editor-bar items until the editor's own label and status items take their place: a
// label that draws its text, and an item that holds one view.
class DocumentBarLabelItem : public EditorBarItem {
    Q_OBJECT
public:
    explicit DocumentBarLabelItem(QWidget* parent = nullptr);
    QString string() const { return m_string; }
    void setString(const QString& string);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_string;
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
