#pragma once

#include "find/finder/text_finder_search.h"
#include "platform/observer_token.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QTimer;
class QWidget;

namespace qv {

class TextFinder;
class UserDefaults;

// What every finder of the application shares: the current search, the pasteboard text it was made
// from (the application's own find buffer; nothing is shared with other programs), and the recent
// searches. A finder that changes its search writes the text here, becomes the
// creator of the shared search and, 0.1 s after the last of a burst of changes, posts
// SharedSearchDidChangeNotification (sender: that finder); the other finders then take the search over.
// They also take it over when the application becomes active and when a window becomes the active one,
// which this object reports.
//
// The pasteboard text and the recent searches are kept in the user defaults, so they survive a restart;
// the shared search record lives only as long as the process. GUI thread only.
class TextFinderSharedSearch : public QObject {
    Q_OBJECT
public:
    static inline const QString SharedSearchDidChangeNotification
        = QStringLiteral("TextFinderSharedSearchDidChangeNotification");
    static inline const QString PasteboardStringKey = QStringLiteral("TextFinderPasteboardString");
    static inline const QString RecentsKey = QStringLiteral("TextFinderRecentSearches");
    static constexpr int MaximumRecents = 10;
    static constexpr int NotificationDelay = 100;

    // Reads the pasteboard text and the recents from `defaults`, which must outlive this object.
    explicit TextFinderSharedSearch(UserDefaults& defaults, QObject* parent = nullptr);
    ~TextFinderSharedSearch() override;

    // The one every finder uses: the installed one, else one over the standard user defaults.
    static TextFinderSharedSearch& shared();
    // Not owned; null goes back to the default one.
    static void setShared(TextFinderSharedSearch* shared);

    // ---- The pasteboard text and the shared search

    QString pasteboardString() const { return m_pasteboardString; }
    const std::optional<TextFinderSearch>& sharedSearch() const { return m_sharedSearch; }
    // Grows with each write, so a finder can tell whether anything was written since it last looked.
    quint64 pasteboardChangeCount() const { return m_changeCount; }
    // Changes with each new shared search, so a finder can tell whether it loaded this one already.
    quint64 sharedSearchGeneration() const { return m_generation; }
    // The finder's search written to the pasteboard. A search that differs from the shared one in any field but
    // its creator becomes the shared search, created by `finder`, and the notification is (re)scheduled.
    void writeSearch(TextFinder* finder, const TextFinderSearch& search);
    // Whether a notification of `finder` is waiting for its delay.
    bool isNotificationPending(const TextFinder* finder) const;

    // ---- Recent searches, most recent first

    const QList<TextFinderSearch>& recents() const { return m_recents; }
    void setRecents(const QList<TextFinderSearch>& recents);
    // The next change of the search starts a new entry.
    void finalizeMostRecent();
    // Records `search`: the newest entry is updated while the text only grows (or, once finalized, stays
    // equal) and every option is the same; otherwise a new entry goes in front. An empty text is not
    // recorded.
    void addRecent(const TextFinderSearch& search);
    // Moves a listed search to the front.
    void moveRecentToFront(const TextFinderSearch& search);

Q_SIGNALS:
    void applicationDidBecomeActive();
    void windowDidBecomeKey(QWidget* window);

private:
    void storeRecents();

    UserDefaults& m_defaults;
    QString m_pasteboardString;
    std::optional<TextFinderSearch> m_sharedSearch;
    quint64 m_generation = 0;
    quint64 m_changeCount = 0;
    QList<TextFinderSearch> m_recents;
    QHash<const TextFinder*, QTimer*> m_pendingPosts;
};

} // namespace qv
