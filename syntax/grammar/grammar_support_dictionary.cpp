/*
 * Serves lookups from a small index entry and merges a larger property list file into it when a
 * declared key is missing. Lookups, enumeration and the background thread all end in load, which
 * merges under the lock and records that it did, so one entry reads its file at most once. The
 * lock guards the map and the loaded flag; it is not recursive and must be released before calling
 * another method that takes it.
 */
#include "syntax/grammar/grammar_support_dictionary.h"

#include "platform/property_list.h"
#include "syntax/grammar/grammar_controller.h"

#include <QDebug>

#include <thread>

namespace qv {

namespace {
const QString kKeys = QStringLiteral("keys");
const QString kFilename = QStringLiteral("filename");
const QString kCompletions = QStringLiteral("completions");
const QString kCompletionModules = QStringLiteral("completionModules");
const QString kCompletionModule = QStringLiteral("completionModule");
} // namespace

GrammarSupportDictionary::GrammarSupportDictionary(QVariantMap entry, QString supportFolder)
    : m_dictionary(std::move(entry))
    , m_supportFolder(std::move(supportFolder))
{
}

std::vector<std::shared_ptr<GrammarSupportDictionary>> GrammarSupportDictionary::readIndex(
    const QString& indexPath, const QString& supportFolder)
{
    std::vector<std::shared_ptr<GrammarSupportDictionary>> entries;
    const auto index = PropertyList::readFile(indexPath);
    if (!index)
        return entries;
    for (const QVariant& value : index->toList()) {
        QVariantMap entry = value.toMap();
        // An entry with the grammars "source.c" and "source.cpp" gets
        // "source|text=source.c|source.cpp"; one without grammars gets the bare "source|text=".
        if (!entry.contains(QStringLiteral("scope")))
            entry.insert(QStringLiteral("scope"),
                QStringLiteral("source|text=%1")
                    .arg(entry.value(QStringLiteral("grammars")).toStringList().join(u'|')));
        entries.push_back(std::make_shared<GrammarSupportDictionary>(std::move(entry), supportFolder));
    }
    return entries;
}

QVariant GrammarSupportDictionary::objectForKey(const QString& key)
{
    bool mustLoad;
    {
        std::lock_guard lock(m_lock);
        const auto it = m_dictionary.constFind(key);
        if (it != m_dictionary.constEnd())
            return *it;
        // Decided under the lock but acted on after its release, since load takes the same mutex.
        // An undeclared key never causes a file read here.
        mustLoad = !m_loaded && m_dictionary.value(kKeys).toStringList().contains(key);
    }
    if (!mustLoad)
        return QVariant();
    load();
    std::lock_guard lock(m_lock);
    return m_dictionary.value(key);
}

void GrammarSupportDictionary::load()
{
    // Held while the file is read: a second caller waits here, then finds the flag set and
    // returns.
    std::lock_guard lock(m_lock);
    if (m_loaded || !m_dictionary.contains(kFilename))
        return;
    const QString path = childPathInFolder(m_supportFolder, m_dictionary.value(kFilename).toString());
    const auto file = path.isEmpty() ? Result<QVariant>(Error()) : PropertyList::readFile(path);
    if (file && file->isValid()) {
        const QVariantMap contents = file->toMap();
        // Where both have a key, the file's value replaces the index entry's.
        m_dictionary.insert(contents);
        const QVariantList completions = contents.value(kCompletions).toList();
        QVariantList modules = contents.value(kCompletionModules).toList();
        if (modules.isEmpty() && contents.contains(kCompletionModule))
            modules = { contents.value(kCompletionModule) };
        if (!completions.isEmpty() && !modules.isEmpty()) {
            QVariantList withModules;
            for (const QVariant& completion : completions) {
                QVariantMap map = completion.toMap();
                map.insert(kCompletionModules, modules);
                withModules.append(map);
            }
            // Must follow the merge above, which would otherwise put the plain list back over this
            // one.
            m_dictionary.insert(kCompletions, withModules);
        }
    }
    // Set even when the file is missing or unreadable, so a failed read is not tried again.
    m_loaded = true;
}

void GrammarSupportDictionary::loadInBackground()
{
    if (isLoaded())
        return;
    // The captured pointer keeps the entry alive until the detached thread ends. Two callers may
    // both get here; the second load then does nothing.
    std::thread([self = shared_from_this()] { self->load(); }).detach();
}

bool GrammarSupportDictionary::isLoaded() const
{
    std::lock_guard lock(m_lock);
    return m_loaded;
}

QStringList GrammarSupportDictionary::allKeys() const
{
    std::lock_guard lock(m_lock);
    if (!m_loaded)
        return m_dictionary.value(kKeys).toStringList();
    return m_dictionary.keys();
}

void GrammarSupportDictionary::enumerateKeysAndObjects(
    const std::function<void(const QString&, const QVariant&, bool& stop)>& visit)
{
    load();
    // A copy, so `visit` runs without the lock and may call back into this entry.
    const QVariantMap snapshot = dictionary();
    bool stop = false;
    for (auto it = snapshot.begin(); it != snapshot.end() && !stop; ++it)
        visit(it.key(), it.value(), stop);
}

QVariantMap GrammarSupportDictionary::dictionary() const
{
    std::lock_guard lock(m_lock);
    return m_dictionary;
}

QString GrammarSupportDictionary::description() const
{
    QString text;
    QDebug(&text) << dictionary();
    return QStringLiteral("<GrammarSupportDictionary %1> %2").arg(quintptr(this), 0, 16).arg(text);
}

} // namespace qv
