#pragma once

#include "languages/language_definition.h"
#include "platform/error.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace qv {

class LanguageController;
class UserDefaults;

// The data side of the Languages pane's template table: operations on a language's "Templates" array.
namespace TemplateTable {

// "Untitled", empty text and extension, the default when no other template is.
QVariantMap newEntry(const QVariantList& templates);
// After the name at `row` was edited: an empty name becomes "Untitled". True when it changed.
bool nameEdited(QVariantList& templates, int row);
// After the text at `row` was edited: the template is marked modified.
void textEdited(QVariantList& templates, int row);
// Every template with the same name as the one at `row` takes its NameOnCreation.
void syncNameOnCreation(QVariantList& templates, int row);
// Turns the default off for a default template, else on for it and off for all others.
void toggleDefault(QVariantList& templates, int row);
// "Unset as Default" or "Set as Default" (also for no row).
QString defaultButtonTitle(const QVariantList& templates, int row);
// A template with text is deleted only after the user agreed; an empty one at once.
bool deleteNeedsConfirmation(const QVariantMap& entry);
QString deleteQuestion(const QVariantMap& entry);

} // namespace TemplateTable

// The data side of the documentation tables: a language's "Docs" array and the global list kept in
// the user default "GlobalDocs". A source's files lie in a folder named by its uuid in the docs folder
// of its language (the global docs folder for a global source).
namespace DocsTable {

inline const QString PasteboardType = QStringLiteral("DocsPasteboardType");

QVariantMap newEntry();
QString deleteQuestion(const QVariantMap& entry);

// The entry's own folder; an error for an entry uuid that is not a canonical UUID, so that no file
// operation reaches the docs folder itself or anything outside it. A null language means global.
Result<QString> entryFolder(const LanguageController& store, const LanguageRef& language, const QString& uuid);

// One documentation list: the entries and the language they belong to (null for the global list).
struct List {
    QVariantList* entries;
    LanguageRef language;
};

// What a drop of the entry at `sourceRow` of `source` above `dropRow` of `target` does: a reorder within
// one list; between lists a move (keeping the uuid) or a copy (a new uuid), carrying the entry's folder.
// Rows read from the drag are checked against the live lists: an error changes nothing.
struct DropResult {
    bool movedOutPreferred = false; // the moved entry was the preferred global source
    QString uuid; // the uuid of the placed entry
};
Result<DropResult> acceptDrop(const LanguageController& store, List source, int sourceRow, List target, int dropRow,
    bool sameList, bool move, const QString& preferredGlobalUUID);

inline const QString GlobalDocsKey = QStringLiteral("GlobalDocs");
inline const QString PreferredGlobalDocsUUIDKey = QStringLiteral("PreferredGlobalDocsUUID");
inline const QString UsePreferredGlobalDocsUUIDKey = QStringLiteral("UsePreferredGlobalDocsUUID");

// After an edit of the global list: stores it as "GlobalDocs"; a single source becomes the preferred
// one; a disabled preferred source stops being always used.
void globalDocsEdited(UserDefaults& defaults, const QVariantList& globalDocs);
// While the preferred source is always used, it is enabled. True when that changed the list.
bool enablePreferredGlobalDocs(const UserDefaults& defaults, QVariantList& globalDocs);
// The preferred source left the global list.
void forgetPreferredGlobalDocs(UserDefaults& defaults);

// Reads the row index a drag carries; -1 for anything that is not a decimal index.
int rowFromPasteboard(const QByteArray& data);

} // namespace DocsTable

} // namespace qv
