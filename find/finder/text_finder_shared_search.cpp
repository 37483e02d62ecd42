/*
 * Keeps the search configuration that finders share, along with a list of recent searches, most
 * recent first. A finder's change goes through writeSearch, which stores the search string,
 * replaces the shared record and starts a timer for that finder; the notification is posted when
 * the timer runs out. The recents are read from the user defaults on construction and written back
 * whole whenever their content or order changes.
 */
#include "find/finder/text_finder_shared_search.h"

#include "find/finder/text_finder.h"
#include "find/find_engine_services.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QTimer>

namespace qv {
namespace {

// Not owned. When set, it takes precedence over the standard instance, and its destructor clears
// it so that shared() never returns a dangling reference.
TextFinderSharedSearch* g_installed = nullptr;

// Leaves out createdBy and finalized, so the same settings from two finders count as one
// configuration.
bool sameConfiguration(const TextFinderSearch& a, const TextFinderSearch& b)
{
    return a.searchString == b.searchString && a.operation == b.operation && a.matchingType == b.matchingType
        && a.replacement == b.replacement && a.ignoreCase == b.ignoreCase && a.wrapAround == b.wrapAround;
}

// The keys must agree with those in recentFromValue. The finalized flag is not stored, because
// loading sets it anyway.
QVariantMap recentToMap(const TextFinderSearch& search)
{
    return {
        { QStringLiteral("searchString"), search.searchString },
        { QStringLiteral("operation"), qint64(search.operation) },
        { QStringLiteral("matchingType"), qint64(search.matchingType) },
        { QStringLiteral("replacement"), search.replacement },
        { QStringLiteral("ignoreCase"), search.ignoreCase },
        { QStringLiteral("wrapAround"), search.wrapAround },
    };
}

// A stored entry, or nullopt for one that is not a search (a damaged or foreign value is skipped).
std::optional<TextFinderSearch> recentFromValue(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    TextFinderSearch search;
    search.searchString = map.value(QStringLiteral("searchString")).toString();
    if (search.searchString.isEmpty())
        return std::nullopt;
    // Numbers other than 1 are read as Find, whereas the matching type below keeps its number even
    // if no name exists for it.
    search.operation = map.value(QStringLiteral("operation")).toLongLong() == 1 ? TextFinderOperation::Replace
                                                                                : TextFinderOperation::Find;
    search.matchingType = TextFinderMatchingType(map.value(QStringLiteral("matchingType")).toLongLong());
    search.replacement = map.value(QStringLiteral("replacement")).toString();
    search.ignoreCase = map.value(QStringLiteral("ignoreCase")).toBool();
    search.wrapAround = map.value(QStringLiteral("wrapAround")).toBool();
    // A search of an earlier run is complete: typing starts a new entry.
    search.finalized = true;
    return search;
}

} // namespace

TextFinderSharedSearch::TextFinderSharedSearch(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    m_pasteboardString = m_defaults.stringForKey(PasteboardStringKey);
    for (const QVariant& value : m_defaults.arrayForKey(RecentsKey)) {
        if (std::optional<TextFinderSearch> search = recentFromValue(value); search && m_recents.size() < MaximumRecents)
            m_recents.append(*search);
    }
    // The windowed program tells of the application and its windows becoming active.
    if (const auto& watch = FindEngineServices::shared().watchActivation)
        watch(*this);
}

TextFinderSharedSearch::~TextFinderSharedSearch()
{
    if (g_installed == this)
        g_installed = nullptr;
}

TextFinderSharedSearch& TextFinderSharedSearch::shared()
{
    if (g_installed)
        return *g_installed;
    // Created on first use and never deleted, so it remains usable while static objects are
    // destroyed at exit.
    static TextFinderSharedSearch* standard = new TextFinderSharedSearch(UserDefaults::standard());
    return *standard;
}

void TextFinderSharedSearch::setShared(TextFinderSharedSearch* shared)
{
    g_installed = shared;
}

// The change count rises on every call, the generation only when the configuration differs from
// the shared one.
void TextFinderSharedSearch::writeSearch(TextFinder* finder, const TextFinderSearch& search)
{
    ++m_changeCount;
    if (m_pasteboardString != search.searchString) {
        m_pasteboardString = search.searchString;
        m_defaults.setObject(m_pasteboardString, PasteboardStringKey);
    }
    // The same settings from another finder end here, so createdBy still names the finder that set
    // them first, and no notification is scheduled.
    if (m_sharedSearch && sameConfiguration(*m_sharedSearch, search))
        return;
    TextFinderSearch record = search;
    record.createdBy = finder;
    record.finalized = false;
    m_sharedSearch = record;
    ++m_generation;

    // A burst of changes from one finder posts once, after the last.
    QTimer*& timer = m_pendingPosts[finder];
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(NotificationDelay);
        QPointer<TextFinder> sender(finder);
        connect(timer, &QTimer::timeout, this, [this, finder, sender] {
            // The entry is taken out before posting, so an observer that writes a search in
            // response gets a fresh timer. Deletion is deferred because this runs inside the
            // timer's own signal.
            if (QTimer* done = m_pendingPosts.take(finder))
                done->deleteLater();
            if (sender)
                NotificationCenter::defaultCenter().post(SharedSearchDidChangeNotification, finder);
        });
        // A finder that goes away posts nothing; its address may be reused by the next one.
        connect(finder, &QObject::destroyed, timer, [this, finder] {
            if (QTimer* gone = m_pendingPosts.take(finder))
                gone->deleteLater();
        });
    }
    // Starting a running timer begins its interval again: calls at 0 and at half the delay post
    // once, at one and a half delays.
    timer->start();
}

bool TextFinderSharedSearch::isNotificationPending(const TextFinder* finder) const
{
    // A finder without an entry yields a null pointer, hence the check.
    const QTimer* timer = m_pendingPosts.value(finder);
    return timer && timer->isActive();
}

void TextFinderSharedSearch::setRecents(const QList<TextFinderSearch>& recents)
{
    m_recents = recents.mid(0, MaximumRecents);
    storeRecents();
}

// Nothing is written to the defaults, since the flag is not part of a stored entry.
void TextFinderSharedSearch::finalizeMostRecent()
{
    if (!m_recents.isEmpty())
        m_recents.first().finalized = true;
}

// While the first entry is open, longer text updates it: "fo" followed by "foo" stays one entry,
// but "fo" followed by "bar" adds another. Once it is finalized, only the identical text reuses
// it. The other settings must be equal in both cases.
void TextFinderSharedSearch::addRecent(const TextFinderSearch& search)
{
    if (search.searchString.isEmpty())
        return;
    bool reuse = false;
    if (!m_recents.isEmpty()) {
        const TextFinderSearch& last = m_recents.first();
        const bool textMatches = last.finalized ? last.searchString == search.searchString
                                                : search.searchString.startsWith(last.searchString);
        reuse = textMatches && last.operation == search.operation && last.matchingType == search.matchingType
            && last.replacement == search.replacement && last.ignoreCase == search.ignoreCase
            && last.wrapAround == search.wrapAround;
    }
    if (!reuse) {
        // A blank entry that is filled in below; the oldest ones fall off the end.
        m_recents.prepend(TextFinderSearch {});
        while (m_recents.size() > MaximumRecents)
            m_recents.removeLast();
    }
    TextFinderSearch& entry = m_recents.first();
    // The incoming record's own flag is ignored: a reused entry keeps its state and a new one
    // starts open.
    const bool finalized = reuse && entry.finalized;
    entry = search;
    entry.finalized = finalized;
    storeRecents();
}

// Moves the first entry with the same settings, its finalized flag included. If none is found, the
// list stays as it is and nothing is stored.
void TextFinderSharedSearch::moveRecentToFront(const TextFinderSearch& search)
{
    for (qsizetype at = 0; at < m_recents.size(); ++at) {
        if (sameConfiguration(m_recents.at(at), search)) {
            m_recents.move(at, 0);
            storeRecents();
            return;
        }
    }
}

void TextFinderSharedSearch::storeRecents()
{
    QVariantList stored;
    for (const TextFinderSearch& search : std::as_const(m_recents))
        stored.append(recentToMap(search));
    m_defaults.setObject(stored, RecentsKey);
}

} // namespace qv
