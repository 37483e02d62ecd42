#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qv {

struct Error;

// File helpers of the migration. The migration works on the user's own data, so nothing here removes or
// overwrites an item before its replacement is complete, and names that come from data become file names
// only as one path component inside the folder they are meant for.
namespace MigrationFiles {

bool exists(const QString& path);
bool isFolder(const QString& path);

// The names of a folder's entries (hidden ones too) in the file system's order; empty for a missing folder.
QStringList entries(const QString& folder);

// The bytes of a regular file; nothing for a missing path, a folder or a file that cannot be read.
std::optional<QByteArray> contents(const QString& path);
// Both files exist and hold the same bytes; nothing equals nothing.
bool sameContents(const std::optional<QByteArray>& a, const std::optional<QByteArray>& b);

// A name from data as one path component: "/" becomes ":" and leading dots go; nothing for "", ".",
// ".." and names with control characters.
std::optional<QString> componentForName(const QString& name);
// The path names an entry directly inside `folder`, also once symbolic links of both are resolved.
bool isDirectlyInside(const QString& path, const QString& folder);

// Both are folders with the same entries, holding files of the same bytes, or files of the same bytes.
bool sameTree(const QString& a, const QString& b);
// Changes to the user's items made durable together. Each new item is made beside the one it replaces
// without waiting for the disk; commit() brings all of them to the disk with one sync of the file system
// and only then swaps each into place, in the order staged. Until then every item stays as it was; when
// the sync fails nothing is swapped. Staged items that were never committed are removed.
class StagedChanges {
public:
    StagedChanges() = default;
    StagedChanges(const StagedChanges&) = delete;
    StagedChanges& operator=(const StagedChanges&) = delete;
    ~StagedChanges();

    // A copy of `source` to take the place of `target`; false, logged, when it cannot be made.
    bool stageCopy(const QString& source, const QString& target, const QString& what);
    // The dictionary as a property list (XML, or binary when XML cannot carry its text) to take the place
    // of the file at `path`; false, logged, when it cannot be written.
    bool stageDictionary(const QVariantMap& dictionary, const QString& path);
    void commit();

private:
    struct Change {
        QString staged;
        QString target;
        QString what;
    };
    QList<Change> m_changes;
};

// Makes `copy` a complete copy of `original` unless it is one already; the old copy goes only once the new
// one is complete. A failure is logged.
void refreshCopy(const QString& original, const QString& copy, const QString& what, StagedChanges& changes);

// Reads a property list whose root is a dictionary; a file that exists but does not parse is logged.
std::optional<QVariantMap> readDictionary(const QString& path);
// The same for bytes read already from `path`.
std::optional<QVariantMap> parseDictionary(const QByteArray& bytes, const QString& path);
// Writes a dictionary as a property list (as stageDictionary() does), atomically; a failure is logged.
bool writeDictionary(const QVariantMap& dictionary, const QString& path);

// What a three-way comparison of an item with its last shipped (pristine) and its new shipped version
// decides for the user's copy.
enum class Merge {
    Keep, // the shipped item did not change, or only the user's changed
    CopyNew, // the item is new in this build: copy it, never over an existing one
    Replace, // the user left it as shipped (or deleted it): take the shipped item
    Descend, // both are folders: decide for each item inside
    Conflict, // both sides changed it
};
Merge decide(const QString& shipped, const QString& pristine, const QString& user);

struct Item {
    QString shipped;
    QString pristine;
    QString user;
};
// Replacements waiting to be made: each puts a copy of `shipped` in the place of `user`.
using Replacements = QList<Item>;

enum class NewItems { IntoExistingFolders, CreateFolders };

// Merges one shipped item into the user's copy, descending into folders both have. New items are copied at
// once (never over an existing one; with CreateFolders the missing folders on the way are made), items the
// user left as shipped are appended to `replacements`, and conflicts leave the user's item as it is.
void mergeItem(const Item& item, Replacements& replacements, NewItems newItems);

// Stages the replacements in order. A copy that cannot be made leaves the user's item and is logged.
void applyReplacements(const Replacements& replacements, StagedChanges& changes);

// Logs "<what> Error: <message>".
void logFailure(const QString& what, const Error& error);

} // namespace MigrationFiles
} // namespace qv
