#pragma once

#include "find/finder/text_finder_search.h"
#include "platform/observer_token.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace qv {

class FindBarContainer;
class FindBarFieldEditor;
class FindBarViewController;
class TextFinder;

// The find bar's side of a finder: it shows and hides the bar in the finder's container, sets the
// options that only the bar offers (the operation, the replacement, searching automatically; the finder
// keeps them) and whether replace is allowed, runs the
// numbered actions that show or hide an interface and hands every other one to the finder, turns keys
// and edits in the bar's fields into searches, takes over the application's shared search and records
// the recent searches (both kept by TextFinderSharedSearch).
//
// One per finder, living as long as it. The bar's controller is made the first time the bar shows and
// kept. GUI thread only.
class FindBarDriver : public QObject {
    Q_OBJECT
public:
    enum class BarKind { Wide, Narrow };

    explicit FindBarDriver(TextFinder& finder, QObject* parent = nullptr);
    ~FindBarDriver() override;

    TextFinder& finder() const { return m_finder; }
    // Where the bar shows; not owned.
    FindBarContainer* container() const { return m_container; }
    void setContainer(FindBarContainer* container) { m_container = container; }
    // The wide bar of an editor (the default) or the narrow bar of a pane; read when the bar is made.
    BarKind barKind() const { return m_barKind; }
    void setBarKind(BarKind kind) { m_barKind = kind; }
    // How actions the finder runs are carried out; by default the finder's performAction.
    void setActionForwarder(std::function<void(int action)> forward) { m_forward = std::move(forward); }
    // The editor the bar belongs to (undo in the bar's fields goes there); none by default.
    void setEditorProvider(std::function<QWidget*()> provider) { m_editorProvider = std::move(provider); }
    QWidget* editor() const { return m_editorProvider ? m_editorProvider() : nullptr; }

    // ---- Options

    TextFinderOperation operation() const;
    // Replace while replace is not enabled only beeps. The replace row shows exactly in replace.
    void setOperation(TextFinderOperation operation);
    bool isReplaceEnabled() const { return m_replaceEnabled; }
    void setReplaceEnabled(bool enabled);
    bool searchesAutomatically() const;
    void setSearchesAutomatically(bool automatically);
    // The replace field's text in replace; an empty string in find.
    QString replacement() const;
    void setReplacement(const QString& replacement);
    void setMatchingType(TextFinderMatchingType type);
    void setIgnoreCase(bool ignoreCase);
    void setWrapAround(bool wrapAround);
    QColor findBarBackgroundColor() const { return m_backgroundColor; }
    void setFindBarBackgroundColor(const QColor& color);

    // Menu and control actions (sender: the menu item or control, whose "tag" property says the number).
    void setTextFinderMatchingType(QObject* sender);
    void toggleTextFinderIgnoreCase(QObject* sender);
    void toggleTextFinderWrapAround(QObject* sender);
    // The three above by selector; false for another selector.
    bool performOptionAction(const QString& selector, QObject* sender);
    // Their menu items: a type item is enabled when the finder offers the type and checked when it is the
    // current one; the toggles are checked by the option. nullopt for other items.
    std::optional<bool> validateOptionItem(QAction* item) const;

    // ---- Actions

    void performAction(int action);
    bool validateAction(int action) const;

    // ---- The bar

    FindBarViewController* findBarViewController() const { return m_controller.get(); }
    bool isFindBarVisible() const { return m_findBarVisible; }
    void setFindBarVisible(bool visible);
    void showFindInterface();
    void hideFindInterface();
    void showReplaceInterface();
    void hideReplaceInterface();
    // Gives the focus to what the content view shows at its centre; false when nothing took it.
    bool makeContentViewFirstResponder();
    // The bar's height changed: the container lays out again.
    void findBarViewDidChangeHeight();
    // The info label in the find field (the finder's match count and messages go here).
    void setLabel(const QString& label);
    void showProgress(bool show, double value, const QString& label);

    // ---- The search field

    // The search field's text, else the finder's search text.
    QString searchString() const;
    // The search field's action: searches for its text from the selection on (see the .cpp).
    void search(QObject* sender);
    void cancelSearch(QObject* sender);
    // A command of a key in a field ("cancelOperation:", "insertTab:", "insertBacktab:",
    // "insertNewline:"); true when handled.
    bool fieldDoCommand(FindBarFieldEditor* field, const QString& selector);
    void fieldTextDidChange(FindBarFieldEditor* field);

    // Fills menu from index on with an item per matching type. A title that is null comes from the main
    // menu's Find submenu, else from the built-in title; `titles` gets the titles used.
    void populateMenu(QMenu* menu, int index, const QList<TextFinderMatchingType>& types, QList<QString>& titles);
    static QString builtInTitle(TextFinderMatchingType type);

    // ---- The shared search and the recent searches (most recent first)

    // Takes the pasteboard text, and the shared search made from it, into the finder and its field.
    void readSearchStringFromPasteboard();
    // The application became active, a window became the active one, the shared search changed, or the
    // focus left the bar's fields: re-read the pasteboard when the finder may change now. A notice from
    // this finder itself is ignored.
    void handleNotification(const void* sender = nullptr);
    // Shows a search in the finder and the bar, through the setters, so that the bar follows. Of the shared
    // search, wrap around is taken only from a finder whose client is of the same kind as this one's.
    void loadSearch(const TextFinderSearch& search, bool isSharedSearch = false);

    static constexpr int MaximumRecents = 10;
    static QList<TextFinderSearch> recents();
    static void setRecents(const QList<TextFinderSearch>& recents);
    // Records the current search (typing a longer text updates the newest entry until an action runs).
    void addRecent();
    // The user picked a recent search: it moves to the front, is loaded and searched.
    void setRecent(const TextFinderSearch& search);

Q_SIGNALS:
    void findBarVisibleChanged(bool visible);

private:
    void forward(int action);
    void createFindBarViewController();
    void setSearchFieldText(const QString& text);
    bool selectionIsAllMatches() const;
    bool contentHasFocus() const;
    void noteSearchConfigurationDidChange();
    void observeFocus(bool observe);
    void focusDidChange(QWidget* now);

    TextFinder& m_finder;
    FindBarContainer* m_container = nullptr;
    BarKind m_barKind = BarKind::Wide;
    std::function<void(int)> m_forward;
    std::function<QWidget*()> m_editorProvider;
    std::unique_ptr<FindBarViewController> m_controller;
    bool m_replaceEnabled = true;
    bool m_findBarVisible = false;
    QColor m_backgroundColor = Qt::transparent;
    bool m_settingFieldText = false;
    ObserverToken m_sharedSearchObserver;
    QMetaObject::Connection m_focusObservation;
    QPointer<QWidget> m_observedWindow;
};

} // namespace qv
