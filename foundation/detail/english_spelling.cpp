/*
 * Tells whether a word is in an English dictionary, using one Enchant dictionary shared by the
 * whole process and a cache of earlier answers. It is loaded on first use, which the background
 * call can bring forward.
 */
#include "foundation/detail/english_spelling.h"

#include "platform/log.h"
#include "platform/main_thread.h"

#include <QCache>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <enchant.h>

namespace qv::detail {
namespace {

// Enchant's broker and dictionaries are not thread-safe: everything below runs under one lock.
class EnglishDictionary {
public:
    EnglishDictionary()
    {
        m_broker = enchant_broker_init();
        if (!m_broker)
            return;
        // The first tag that exists and opens wins. Without a dictionary, knows() gives false for
        // any word.
        for (const char* tag : { "en", "en_US", "en_GB", "en_CA", "en_AU" }) {
            if (enchant_broker_dict_exists(m_broker, tag) && (m_dict = enchant_broker_request_dict(m_broker, tag)))
                break;
        }
        if (!m_dict)
            qCInfo(QuorvelLog, "No English spelling dictionary: messages keep their first letter as written");
    }
    ~EnglishDictionary()
    {
        // The dictionary belongs to the broker and must go first.
        if (m_dict)
            enchant_broker_free_dict(m_broker, m_dict);
        if (m_broker)
            enchant_broker_free(m_broker);
    }
    EnglishDictionary(const EnglishDictionary&) = delete;
    EnglishDictionary& operator=(const EnglishDictionary&) = delete;

    bool knows(const QString& word)
    {
        // Covers the cache hit too, because a look-up in QCache changes its order of recent use.
        QMutexLocker locker(&m_mutex);
        if (const bool* cached = m_cache.object(word))
            return *cached;
        bool known = false;
        if (m_dict) {
            const QByteArray utf8 = word.toUtf8();
            // Zero means found; both a miss and an error become false.
            known = enchant_dict_check(m_dict, utf8.constData(), utf8.size()) == 0;
        }
        // The cache owns the new bool and drops the least recently used entries beyond 4096.
        m_cache.insert(word, new bool(known));
        return known;
    }

private:
    QMutex m_mutex;
    QCache<QString, bool> m_cache { 4096 };
    EnchantBroker* m_broker = nullptr;
    EnchantDict* m_dict = nullptr;
};

EnglishDictionary& englishDictionary()
{
    // Initialised once: a caller arriving during the background load waits for it.
    static EnglishDictionary dictionary;
    return dictionary;
}

} // namespace

bool isKnownEnglishWord(const QString& word)
{
    return englishDictionary().knows(word);
}

void loadEnglishDictionaryInBackground()
{
    backgroundPool()->start([] { englishDictionary(); });
}

} // namespace qv::detail
