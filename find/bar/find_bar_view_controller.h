#pragma once

#include "find/bar/find_bar_driver.h"
#include "find/bar/find_bar_field_editor.h"
#include "find/bar/find_bar_segmented_control.h"
#include "find/finder/text_finder_search.h"
#include "platform/observer_token.h"

#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QAction;
class QColor;
class QWidget;

namespace qv {

// The controls of one find bar and what they do: every click and menu choice becomes an operation of
// the bar's finder, the two pull-downs (operation, matching type) follow the finder, the operation
// menu lists the recent searches, the find field shows the finder's info label, and a progress row
// shows long searches. It holds no search state of its own.
//
// Menus mark their special items by the "tag" property: the operation menu's items are tagged 0 (find)
// and 1 (replace) and end with an item tagged FixedItemsEndTag, after which the recent searches are
// rebuilt each time it opens; the matching-type menu holds the type items (tagged with their type) up
// to its first separator, then the ignore-case item (IgnoreCaseItemTag, only while the ignore-case
// button is detached from a row too narrow for it) and the wrap-around item (FixedItemsEndTag).
// GUI thread only.
class FindBarViewController : public QObject {
    Q_OBJECT
public:
    static constexpr int FixedItemsEndTag = 1000;
    static constexpr int IgnoreCaseItemTag = 2000;
    static constexpr int RowHeight = 26;
    // How long an emptied label waits for another one while search text is present.
    static constexpr int LabelClearDelay = 100;

    explicit FindBarViewController(FindBarDriver::BarKind kind, QObject* parent = nullptr);
    ~FindBarViewController() override;

    // The bar (a FindBarView or a NarrowFindBarView); owned until its container's parent deletes it.
    QWidget* view() const { return m_view; }
    FindBarDriver::BarKind kind() const { return m_kind; }
    FindBarDriver* textFinder() const { return m_textFinder; }
    // Every operation that would reach the finder does nothing before this.
    void setTextFinder(FindBarDriver* finder);

    void configureForMatchingTypes(const QList<TextFinderMatchingType>& types, const QList<QString>& titles);
    QString matchingTypeTitle(TextFinderMatchingType type) const { return m_matchingTypeTitles.value(type); }
    void updateOperationPopUp();
    void updateMatchingTypePopUp();
    // Rebuilds the recent searches of the operation menu (other menus are left alone).
    void menuNeedsUpdate(QMenu* menu);
    // Adds the "Ignore Case" item while the ignore-case button is detached, removes it otherwise.
    void matchingTypePopUpWillPopUp();

    void selectSearchString();
    void selectReplacement();
    void setReplaceButtonEnabled(bool enabled);
    // Shows or hides the replace item of the operation menu; hiding it ends the replace operation.
    void setReplaceEnabled(bool enabled);
    // The replace row shows exactly in the replace operation.
    void setReplaceRowVisible(bool visible);
    void setIgnoreCaseButtonState(bool on);

    void wrapAroundMenuItemClicked(QAction* item);
    void operationMenuItemClicked(QAction* item);
    void performTextFinderAction(QObject* sender);
    void search(QObject* sender);
    void cancelSearch(QObject* sender);
    void ignoreCaseButtonClicked();
    // Previous or next (a control of a single segment always runs next); with Alt or Shift held, find
    // and select.
    void previousNextSegmentedControlClicked(
        const FindBarSegmentedControl* control, int segment, Qt::KeyboardModifiers modifiers);
    void replaceSegmentedControlClicked(int segment);

    QString label() const;
    // An empty label that would replace a shown one while search text is present waits LabelClearDelay
    // and is dropped when another label comes first.
    void setLabel(const QString& label);
    QString replacementString() const;
    void setBackgroundColor(const QColor& color);
    // value -1: indeterminate; otherwise a fraction from 0 to 1.
    void showProgress(bool show, double value, const QString& label);
    // Hands the replace control to another owner; from then on setReplaceButtonEnabled does nothing.
    FindBarSegmentedControl* detachReplaceSegmentedControl();
    void findBarViewDidChangeHeight();

    // ---- Pattern menus: ready-made pieces of patterns and templates, inserted at a field's caret

    static inline const QString UserPatternsKey = QStringLiteral("TextFinderUserPatterns");
    // The replace field's menu while it is being edited, else the find field's.
    void insertPattern();
    void insertReplacePattern();
    // Inserts the item's text ("pattern" property) into the find field (the replace field for the
    // replace menu's items). Outside regular-expression mode the find field's text is escaped first and
    // the finder switched to regular expressions; an empty text inserted into the replace field escapes
    // its text as a template.
    void insertRegexFindPattern(QAction* item);
    void insertRegexReplacePattern(QAction* item);
    // Asks for a pattern (refused with its error while it does not compile) and a name, stores it under
    // UserPatternsKey and inserts it.
    void addUserPattern();
    // Asks, then removes every user pattern.
    void clearUserPatterns();
    // The menus as they would open now, built anew each time.
    std::unique_ptr<QMenu> makeFindPatternMenu();
    std::unique_ptr<QMenu> makeReplacePatternMenu();
    // The menu shown last, while it is open.
    QMenu* patternMenu() const { return m_patternMenu.get(); }

    // The outlets.
    QWidget* findView() const { return m_findView; }
    QWidget* replaceView() const { return m_replaceView; }
    FindBarFieldEditor* findSearchField() const { return m_findSearchField; }
    FindBarFieldEditor* replaceField() const { return m_replaceField; }
    QToolButton* ignoreCaseButton() const { return m_ignoreCaseButton; }
    QToolButton* operationPopUp() const { return m_operationPopUp; }
    QToolButton* matchingTypePopUp() const { return m_matchingTypePopUp; }
    FindBarSegmentedControl* replaceSegmentedControl() const { return m_replaceSegmentedControl; }
    FindBarSegmentedControl* previousNextControl() const { return m_previousNextControl; }
    QWidget* progressView() const { return m_progressView; }
    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    QLabel* progressLabel() const { return m_progressLabel; }

private:
    void loadView();
    QWidget* makeRow(const QList<QWidget*>& controls, QWidget* stretching);
    static QAction* itemWithTag(QMenu* menu, int tag);
    QAction* addPatternItem(QMenu* menu, const QString& title, const QString& pattern, const QString& badge, bool replace);
    void popUpPatternMenu(FindBarFieldEditor* field, std::unique_ptr<QMenu> menu);
    // A button in each field that opens its pattern menu.
    void installPatternButtons();
    void insertPatternText(const QString& text, bool intoReplaceField);

    FindBarDriver::BarKind m_kind;
    QPointer<FindBarDriver> m_textFinder;
    QPointer<QWidget> m_view;
    QHash<TextFinderMatchingType, QString> m_matchingTypeTitles;
    quint64 m_setLabelSequenceNumber = 0;

    QPointer<QWidget> m_findView;
    QPointer<QWidget> m_replaceView;
    QPointer<FindBarFieldEditor> m_findSearchField;
    QPointer<FindBarFieldEditor> m_replaceField;
    QPointer<QToolButton> m_ignoreCaseButton;
    QPointer<QToolButton> m_operationPopUp;
    QPointer<QToolButton> m_matchingTypePopUp;
    QPointer<FindBarSegmentedControl> m_replaceSegmentedControl;
    QPointer<FindBarSegmentedControl> m_previousNextControl;
    QPointer<QWidget> m_progressView;
    QPointer<QProgressBar> m_progressIndicator;
    QPointer<QLabel> m_progressLabel;
    std::unique_ptr<QMenu> m_operationMenu;
    std::unique_ptr<QMenu> m_matchingTypeMenu;
    std::unique_ptr<QMenu> m_replaceAllMenu;
    std::unique_ptr<QMenu> m_patternMenu;
    ObserverToken m_layoutObserver;
};

} // namespace qv
