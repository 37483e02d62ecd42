#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {

// Data that belongs to a language's grammar but not to its file (completions and keys that editor
// features look up), one entry of GrammarSupport.plist. The index keeps entries small: the bulk lives in
// a support file, merged in once when one of its declared "keys" is first asked for, when the entry is
// enumerated, or in the background.
class GrammarSupportDictionary : public std::enable_shared_from_this<GrammarSupportDictionary> {
public:
    GrammarSupportDictionary(QVariantMap entry, QString supportFolder);

    // The entries of the index, in order; an entry without "scope" gets "source|text=" and its grammars
    // joined by "|". A missing or unreadable index gives none.
    static std::vector<std::shared_ptr<GrammarSupportDictionary>> readIndex(
        const QString& indexPath, const QString& supportFolder);

    // The value for the key, merging the support file first when the key is declared and not present.
    QVariant objectForKey(const QString& key);
    // Merges the support file once; an entry without "filename" stays unloaded.
    void load();
    void loadInBackground();
    bool isLoaded() const;
    // Before loading the declared "keys"; afterwards the keys of the merged entry.
    QStringList allKeys() const;
    // Loads, then calls `visit` with every key and value until it sets its stop flag.
    void enumerateKeysAndObjects(const std::function<void(const QString&, const QVariant&, bool& stop)>& visit);
    // The entry as it stands, without loading.
    QVariantMap dictionary() const;
    QString description() const;

private:
    mutable std::mutex m_lock;
    QVariantMap m_dictionary;
    QString m_supportFolder;
    bool m_loaded = false;
};

} // namespace qv
