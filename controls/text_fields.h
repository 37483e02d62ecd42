#pragma once

#include "controls/search_field.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;

namespace qv {

inline const QString FirstResponderTextFieldWillBecomeFirstResponderNotification
    = QStringLiteral("FirstResponderTextFieldWillBecomeFirstResponderNotification");
inline const QString ControlTextDidChangeNotification = QStringLiteral("NSControlTextDidChangeNotification");

// A text field that announces when it gains the focus (signal and notification, sender the field),
// once per editing session. An owner's veto keeps the focus away altogether.
class FirstResponderTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit FirstResponderTextField(QWidget* parent = nullptr);
    // Asked whenever the field is offered the focus; false refuses it.
    void setShouldBeginEditing(std::function<bool()> veto) { m_shouldBeginEditing = std::move(veto); }

Q_SIGNALS:
    void willBecomeFirstResponder();

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    std::function<bool()> m_shouldBeginEditing;
};

// A text field that gives up the focus when the user clicks anywhere else in its window; the click
// still reaches its target. Editing ends with the selection collapsed to the start.
class ResignFirstResponderOnClickOutsideTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit ResignFirstResponderOnClickOutsideTextField(QWidget* parent = nullptr);
    ~ResignFirstResponderOnClickOutsideTextField() override;
    // Whether the click watcher is installed: exactly while the field is edited in the active window.
    bool isMonitoring() const { return m_monitoring; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    void updateMonitor();
    bool m_monitoring = false;
};

// A search field showing a short label inside its right end. A two-line label shows its first line
// and gives the second, trimmed, as tool tip; a blank label hides it.
class LabeledSearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit LabeledSearchField(QWidget* parent = nullptr);
    QString label() const { return m_label; }
    void setLabel(const QString& label);
    QLabel* labelView() const { return m_labelView; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeLabel();
    QString m_label;
    QString m_labelTipOnField; // the tool tip the label gave the field
    QString m_rawLabel;
    QLabel* m_labelView = nullptr;
};

// The filter field above lists: a search field with the filter image, whose programmatic changes
// look like typing to observers.
class FilterField : public SearchField {
    Q_OBJECT
public:
    explicit FilterField(QWidget* parent = nullptr);
    // Sets the text; a new value emits controlTextDidChange() and posts "NSControlTextDidChangeNotification".
    void setStringValue(const QString& text);

Q_SIGNALS:
    // The user typed, or setStringValue() brought a new value.
    void controlTextDidChange();
};

} // namespace qv
