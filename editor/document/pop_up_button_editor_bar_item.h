#pragma once

#include "controls/editor_bar.h"
#include "controls/pop_up_list.h"
#include "editor/document/editor_bar_text_attributes.h"

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QAction;

namespace qv {

inline const QString PopUpButtonEditorBarItemWillPopUpNotification
    = QStringLiteral("PopUpButtonEditorBarItemWillPopUpNotification");
inline const QString PopUpButtonEditorBarItemDidPopDownNotification
    = QStringLiteral("PopUpButtonEditorBarItemDidPopDownNotification");

// A borderless pop-up button that draws its title (a fixed string, else the selected entry's title), an
// optional image and up-and-down arrows in the bar's text colour. It opens a menu, or a pop-up list for
// entries too many for a menu (the list, when set, is opened instead). Neither is owned. GUI thread.
class EditorBarPopUpButton : public QWidget {
    Q_OBJECT
public:
    static constexpr double ArrowWidth = 7;
    static constexpr double ArrowHeight = 10;
    static constexpr double ArrowGap = 5;
    static constexpr double ImageGap = 4;

    explicit EditorBarPopUpButton(QWidget* parent = nullptr);

    QMenu* menu() const { return m_menu; }
    // While the menu is open, the open menu stays and takes the new menu's entries instead (the open
    // menu handed again keeps its entries).
    void setMenu(QMenu* menu);
    PopUpList* popUpList() const { return m_list; }
    void setPopUpList(PopUpList* list);
    int selectedIndex() const { return m_selectedIndex; }
    void selectItemAtIndex(int index);
    QAction* selectedItem() const;
    QString titleOfSelectedItem() const;

    std::optional<QString> string() const { return m_string; }
    void setString(const std::optional<QString>& string);
    const EditorBarTextAttributes& attributes() const { return m_attributes; }
    void setAttributes(const EditorBarTextAttributes& attributes);
    QColor textColor() const { return m_attributes.foreground.value_or(QColor()); }
    void setTextColor(const QColor& color);
    double textAlpha() const { return m_textAlpha; }
    void setTextAlpha(double alpha);
    void setImage(const QIcon& image);
    bool automaticallyHidesArrows() const { return m_automaticallyHidesArrows; }
    void setAutomaticallyHidesArrows(bool hides);
    bool arrowsHidden() const;
    bool isPoppedUp() const { return m_poppedUp; }

    // The title shown; empty without string and selection.
    QString title() const;
    QSizeF stringSize() const { return m_stringSize; }
    // Title (rounded up), image part and arrow part.
    double buttonWidth() const;
    QRectF arrowRectForBounds(const QRectF& bounds) const;

    // Opens the menu below the button (as a click does); false when it refuses to open.
    bool popUp();

Q_SIGNALS:
    // Just before the menu opens; observers may still change the menu and the selection.
    void willPopUp();
    // The menu closed.
    void didPopDown();
    // An entry was chosen (the menu's action; none for a list's entry).
    void activated(QAction* item);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void updateTitleCache() const;
    void connectMenu();
    int entryCount() const;

    QPointer<QMenu> m_menu;
    QPointer<PopUpList> m_list;
    QMetaObject::Connection m_triggeredConnection;
    QMetaObject::Connection m_hideConnection;
    int m_selectedIndex = -1;
    std::optional<QString> m_string;
    EditorBarTextAttributes m_attributes;
    double m_textAlpha = 1.0;
    QIcon m_image;
    bool m_automaticallyHidesArrows = false;
    bool m_poppedUp = false;
    mutable QString m_cachedTitle;
    mutable QSizeF m_stringSize;
};

// The editor-bar item that hosts one pop-up button: it sizes itself from the button's title (at most 350
// points), reports the chosen entry to its action, and announces when its menu opens and closes (the
// notifications above, with the item as sender, and the signals). GUI thread.
class PopUpButtonEditorBarItem : public EditorBarItem {
    Q_OBJECT
public:
    static constexpr double MaximumButtonWidth = 350;

    explicit PopUpButtonEditorBarItem(QWidget* parent = nullptr);
    // An item that shows a fresh copy of its menu at every opening.
    static PopUpButtonEditorBarItem* withIndependentMenu();

    EditorBarPopUpButton* button() const { return m_button; }
    QMenu* tabMenu() const { return m_tabMenu; }
    void setTabMenu(QMenu* menu);
    // A list opened instead of the menu.
    PopUpList* popUpList() const { return m_button->popUpList(); }
    void setPopUpList(PopUpList* list);
    bool independentMenu() const { return m_independentMenu; }
    bool hideCheckMarks() const { return m_hideCheckMarks; }
    void setHideCheckMarks(bool hide) { m_hideCheckMarks = hide; }
    // Called with the chosen entry.
    void setAction(std::function<void(QAction*)> action) { m_action = std::move(action); }

    void setString(const std::optional<QString>& string);
    int selectedItemIndex() const;
    void setSelectedItemIndex(int index);
    bool isPoppedUp() const;
    void setAttributes(const EditorBarTextAttributes& attributes);
    void setTextColor(const QColor& color) override;
    void setTextAlpha(double alpha) override;
    void updateRequiredWidth();

Q_SIGNALS:
    void willPopUp(PopUpButtonEditorBarItem* item);
    void didPopDown(PopUpButtonEditorBarItem* item);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void popUpButtonWillPopUp();
    void buttonActivated(QAction* item);

    EditorBarPopUpButton* m_button;
    QPointer<QMenu> m_tabMenu;
    QPointer<QMenu> m_shownCopy;
    bool m_independentMenu = false;
    bool m_hideCheckMarks = false;
    std::function<void(QAction*)> m_action;
};

} // namespace qv
