#pragma once

#include <QFrame>
#include <QPoint>
#include <QString>

namespace qv {

// What a pop-up button opens instead of a menu when its entries may be too many for one: a pop-up window
// that shows only the rows in view. Rows are numbered as the owner's entries are, whatever the list
// filters or scrolls. GUI thread.
class PopUpList : public QFrame {
    Q_OBJECT
public:
    explicit PopUpList(QWidget* parent = nullptr)
        : QFrame(parent, Qt::Popup)
    {
    }

    // The number of entries and an entry's title.
    virtual int count() const = 0;
    virtual QString titleAt(int row) const = 0;
    // Shows the list with its top left corner at a global point (moved to stay on the screen), the row
    // highlighted and in view.
    virtual void popUpAt(const QPoint& topLeft, int highlighted) = 0;

Q_SIGNALS:
    // An entry was chosen; the list closes after it.
    void chosen(int row);
    // The list closed, chosen or not.
    void closed();
};

} // namespace qv
