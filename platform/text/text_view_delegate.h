#pragma once

#include "platform/range.h"

#include <QString>

#include <optional>

class QMenu;

namespace qv {

class Event;
class TextView;

inline const QString TextDidChangeNotification = QStringLiteral("NSTextDidChangeNotification");

// What a text view asks of its delegate; every method is optional.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    // No answer lets the change happen.
    virtual std::optional<bool> textViewShouldChangeTextInRange(
        TextView* textView, Range range, const QString* replacement)
    {
        return std::nullopt;
    }
    virtual void textViewDidChangeSelection(TextView* textView) { }
    virtual void textDidChange(TextView* textView) { }
    // May add to, replace or drop (null) the menu the view built.
    virtual QMenu* textViewMenu(TextView* textView, QMenu* menu, const Event& event, Index characterIndex)
    {
        return menu;
    }
    // True when the delegate ran the command itself.
    virtual bool textViewDoCommandBySelector(TextView* textView, const QString& selector) { return false; }
};

} // namespace qv
