/*
 * Finds misspelled words with one Enchant dictionary, either at once or on a single worker thread.
 * An asynchronous request is entered in m_pending, checked by findMisspellings() on the worker,
 * and posted back to deliver(), which runs the filters and then the completion. cancel() competes
 * with deliver() for the same entry, and whichever removes it first answers the request. m_lock
 * covers the dictionary and the ignored words; the pending table and the filters have no lock and
 * rely on staying on the GUI thread.
 */
#include "platform/spell_checker.h"

#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/main_thread_task_queue.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <enchant.h>

namespace qv {

// Owns the Enchant broker and at most one dictionary from it. The dictionary has to go back to the
// broker before the broker is freed, so the destructor releases in that order. An empty language
// means that no dictionary is loaded.
struct SpellChecker::Dictionary {
    EnchantBroker* broker = nullptr;
    EnchantDict* dict = nullptr;
    QString language;

    Dictionary() { broker = enchant_broker_init(); }
    ~Dictionary()
    {
        release();
        if (broker)
            enchant_broker_free(broker);
    }
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    void release()
    {
        if (dict)
            enchant_broker_free_dict(broker, dict);
        dict = nullptr;
        language.clear();
    }
    bool request(const QString& tag)
    {
        if (!broker || tag.isEmpty())
            return false;
        const QByteArray name = tag.toUtf8();
        if (!enchant_broker_dict_exists(broker, name.constData()))
            return false;
        EnchantDict* found = enchant_broker_request_dict(broker, name.constData());
        if (!found)
            return false;
        // The old dictionary is let go only once the new one is in hand, so a failed request
        // leaves the current language working.
        release();
        dict = found;
        language = tag;
        return true;
    }
    // Needs a loaded dictionary; callers test dict first. Enchant answers 0 for a known word, a
    // positive number for an unknown one and a negative one for an error, so an error counts as
    // misspelled. The length is in UTF-8 bytes, not characters.
    bool check(const QString& word) const
    {
        const QByteArray utf8 = word.toUtf8();
        return enchant_dict_check(dict, utf8.constData(), utf8.size()) == 0;
    }
};

SpellChecker& SpellChecker::shared()
{
    // Owned by the application, so that it goes (cancelling what is pending) while the event loop's
    // machinery still exists; made again if asked for after that.
    static QPointer<SpellChecker> checker;
    if (!checker)
        checker = new SpellChecker(QCoreApplication::instance());
    return *checker;
}

SpellChecker::SpellChecker(QObject* parent)
    : QObject(parent)
    , m_dictionary(std::make_unique<Dictionary>())
    , m_worker(std::make_unique<QThreadPool>())
    , m_filters(std::make_shared<QList<std::pair<quint64, ResultsFilter>>>())
{
    // With one thread the checks run one at a time; an idle thread ends after five seconds and is
    // started again when needed.
    m_worker->setMaxThreadCount(1);
    m_worker->setExpiryTimeout(5000);
    const QString system = QLocale::system().name();
    // The first tag with a dictionary wins, so English serves only when the system locale has
    // none.
    for (const QString& tag : { system, QStringLiteral("en_US"), QStringLiteral("en"), QStringLiteral("en_GB") }) {
        if (m_dictionary->request(tag))
            break;
    }
    if (m_dictionary->language.isEmpty())
        qCInfo(QuorvelLog, "No spelling dictionary found: spell checking finds nothing");
}

SpellChecker::~SpellChecker()
{
    // Running tasks use this object's lock and dictionary, so they must end before any member
    // goes.
    m_worker->waitForDone();
    // Nothing waits for ever: what is pending completes as cancelled.
    QList<quint64> sequences = m_pending.keys();
    // Hash keys come in no order; sorting makes the completions run in the order of the requests.
    std::sort(sequences.begin(), sequences.end());
    for (quint64 sequence : sequences)
        cancel(sequence);
}

QString SpellChecker::language() const
{
    std::lock_guard lock(m_lock);
    return m_dictionary->language;
}

bool SpellChecker::setLanguage(const QString& language)
{
    std::lock_guard lock(m_lock);
    return m_dictionary->language == language || m_dictionary->request(language);
}

qint64 SpellChecker::uniqueSpellDocumentTag()
{
    static std::atomic<qint64> next = 1;
    // Counting starts at 1, so 0 is not handed out; the atomic keeps tags distinct across threads.
    return next++;
}

void SpellChecker::closeSpellDocumentWithTag(qint64 tag)
{
    {
        // The lock ends with this block, before cancel() runs completions. They may call back into
        // the checker, and taking this non-recursive mutex twice on one thread would hang.
        std::lock_guard lock(m_lock);
        m_ignored.remove(tag);
    }
    QList<quint64> sequences;
    // The sequences are gathered first because cancel() erases from m_pending, which would upset
    // this loop.
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it) {
        if (it->tag == tag)
            sequences.append(it.key());
    }
    std::sort(sequences.begin(), sequences.end());
    for (quint64 sequence : sequences)
        cancel(sequence);
}

ObserverToken SpellChecker::addResultsFilter(ResultsFilter filter)
{
    const quint64 id = m_nextFilter++;
    m_filters->append({ id, std::move(filter) });
    // The token holds the list only weakly, so it may outlive the checker; removing the filter
    // then does nothing.
    return ObserverToken([weak = std::weak_ptr(m_filters), id] {
        if (const auto filters = weak.lock())
            filters->removeIf([id](const auto& entry) { return entry.first == id; });
    });
}

SpellChecker::Results SpellChecker::findMisspellings(const QString& string, Range range, qint64 tag) const
{
    Results results;
    // Clamps the range to the string: {3, 10} in a string of length 5 becomes {3, 2}. No overlap
    // means no results.
    range = intersectionRange(range, Range(0, string.size()));
    if (range.length == 0)
        return results;
    const QString text = string.mid(range.location, range.length);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    // Held for the whole loop, so a language change waits and one check uses a single dictionary
    // throughout.
    std::lock_guard lock(m_lock);
    if (!m_dictionary->dict)
        return results;
    const QSet<QString> ignored = m_ignored.value(tag);
    qsizetype start = 0;
    // Each boundary closes the piece begun at the previous one, and -1 ends the loop. "the cta"
    // has boundaries 3, 4 and 7, giving "the", a space and "cta"; an unknown "cta" is reported as
    // {4, 3}, shifted by range.location.
    for (qsizetype end = finder.toNextBoundary(); end >= 0; end = finder.toNextBoundary()) {
        const QStringView word = QStringView(text).mid(start, end - start);
        const qsizetype wordStart = start;
        start = end;
        // Skips spaces, punctuation and plain numbers, which the finder also returns as pieces.
        // "3rd" has letters and is checked.
        if (std::none_of(word.begin(), word.end(), [](QChar c) { return c.isLetter(); }))
            continue;
        const QString w = word.toString();
        if (ignored.contains(w) || m_dictionary->check(w))
            continue;
        results.append({ TextCheckingResult::Type::Spelling, Range(range.location + wordStart, word.size()), {} });
    }
    return results;
}

SpellChecker::Results SpellChecker::checkString(const QString& string, Range range, qint64 tag, Index location)
{
    Results results = findMisspellings(string, range, tag);
    // Loops over a copy, so a filter that adds or removes filters does not disturb the iteration.
    const auto filters = *m_filters;
    for (const auto& [id, filter] : filters)
        filter(tag, string, location, results);
    return results;
}

quint64 SpellChecker::requestCheckingOfString(
    const QString& string, Range range, qint64 tag, Completion completion, Index location)
{
    const quint64 sequence = m_nextSequence++;
    m_pending.insert(sequence, Pending { tag, string, location, std::move(completion) });
    // The timer is not stopped when results arrive in time; cancel() then finds no entry and does
    // nothing.
    QTimer::singleShot(m_timeLimit, this, [this, sequence] { cancel(sequence); });
    // The checker outlives the worker's tasks (its destructor waits for them), but not the posted results.
    startOnThreadPool(*m_worker, [this, alive = std::weak_ptr(m_alive), string, range, tag, sequence] {
        Results results = findMisspellings(string, range, tag);
        MainThreadTaskQueue::post(
            MainThreadTaskQueue::Lane::Default, [this, alive, sequence, results = std::move(results)]() mutable {
                if (alive.lock())
                    deliver(sequence, std::move(results));
            });
    });
    return sequence;
}

void SpellChecker::deliver(quint64 sequence, Results results)
{
    const auto it = m_pending.find(sequence);
    if (it == m_pending.end())
        return;
    // Copied out and erased before any callback runs: a filter or completion may start or cancel
    // checks, which would invalidate the iterator, and an erased entry cannot be answered twice.
    const Pending pending = *it;
    m_pending.erase(it);
    const auto filters = *m_filters;
    for (const auto& [id, filter] : filters)
        filter(pending.tag, pending.string, pending.location, results);
    if (pending.completion)
        pending.completion(sequence, results, false);
}

// Answers the request with empty results. A check already on the worker is not interrupted; its
// results find no entry in deliver() and are dropped.
void SpellChecker::cancel(quint64 sequence)
{
    const auto it = m_pending.find(sequence);
    if (it == m_pending.end())
        return;
    const Pending pending = *it;
    m_pending.erase(it);
    if (pending.completion)
        pending.completion(sequence, {}, true);
}

QStringList SpellChecker::guessesForWord(const QString& word) const
{
    std::lock_guard lock(m_lock);
    QStringList guesses;
    if (!m_dictionary->dict || word.isEmpty())
        return guesses;
    const QByteArray utf8 = word.toUtf8();
    size_t count = 0;
    char** suggestions = enchant_dict_suggest(m_dictionary->dict, utf8.constData(), utf8.size(), &count);
    for (size_t i = 0; i < count; ++i)
        guesses.append(QString::fromUtf8(suggestions[i]));
    // The strings have been copied into guesses, so Enchant's list can be given back here.
    if (suggestions)
        enchant_dict_free_string_list(m_dictionary->dict, suggestions);
    return guesses;
}

bool SpellChecker::isWordMisspelled(const QString& word, qint64 tag) const
{
    // Results filters are not asked, so a word they would drop from checkString() still counts as
    // misspelled here.
    return !findMisspellings(word, Range(0, word.size()), tag).isEmpty();
}

void SpellChecker::learnWord(const QString& word)
{
    std::lock_guard lock(m_lock);
    if (!m_dictionary->dict || word.isEmpty())
        return;
    const QByteArray utf8 = word.toUtf8();
    enchant_dict_add(m_dictionary->dict, utf8.constData(), utf8.size());
}

void SpellChecker::ignoreWord(const QString& word, qint64 tag)
{
    std::lock_guard lock(m_lock);
    // Matching is by the exact string and per tag: ignoring "Foo" does not cover "foo" or another
    // document.
    m_ignored[tag].insert(word);
}

} // namespace qv
