#pragma once

#include "languages/language_definition.h"
#include "languages/language_trash.h"

#include <QIcon>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace qv {

class LanguageController;

// What the diagnostics settings need of the lint controller.
class LintService {
public:
    virtual ~LintService() = default;
    // The built-in linters: type number to display name, in ascending order.
    virtual QMap<int, QString> builtinLinters() const = 0;
    // The pattern used when an entry's OutputRegex is empty.
    virtual QString defaultOutputPattern() const = 0;
    // Removes every annotation and console highlight the entry added, in all documents.
    virtual void removeAddedAnnotations(const QString& lintUUID) = 0;
    // Shows the editor of the messages ignored everywhere; false when there is none.
    virtual bool editIgnoredDiagnostics() { return false; }

    // A test run of one entry against an open document: the document's name and icon, and the run.
    // The run calls back with the diagnostics found and the linter's raw output (a string, a list, or
    // anything else).
    struct TestRunTarget {
        QString title;
        QIcon icon;
        std::function<void(std::function<void(qsizetype diagnostics, const QVariant& output)> done)> run;
    };
    // Whether test runs can be made at all.
    virtual bool supportsTestRuns() const { return false; }
    // The open documents of the language, front first, each ready to lint with the entry alone.
    virtual QList<TestRunTarget> testRunTargets(const QString& languageUUID, const QString& lintUUID)
    {
        (void)languageUUID;
        (void)lintUUID;
        return {};
    }
};

// Keys and values of a language's diagnostics entries (the "Diagnostics" array), and the rules the
// diagnostics tab of the Languages pane applies when the user edits them.
namespace DiagnosticsSettings {

inline const QString OptionsKey = QStringLiteral("Options");
inline const QString CompilerFlagsKey = QStringLiteral("CompilerFlags");
inline constexpr int TypeConsoleMessages = 2;
inline constexpr int TypeConsoleHighlights = 3;
inline constexpr int OutputModeScript = 2;
// Options bits: own compiler flags, after the document's; errors, warnings, notices hold the run back.
inline constexpr int OptionOwnCompilerFlags = 1;
inline constexpr int OptionAfterDocumentFlags = 2;
inline constexpr int OptionErrors = 4;
inline constexpr int OptionWarnings = 8;
inline constexpr int OptionNotices = 16;

// "Command Diagnostic", type 1, update mode 3, output mode 0, empty strings, a fresh uuid.
QVariantMap newEntry();

bool isConsoleType(int type);
// The update mode to store for an entry read as it is: types 2 and 3 only run on run or never, so any
// other mode becomes 2. The same mode when nothing must change.
int correctedUpdateMode(int type, int updateMode);

// The update pull-down: its items by tag (1 on edit, 2 on run, 4 manually/disabled) and the three
// option switches, with their states.
struct UpdateMenuItem {
    int tag = 0;
    QString identifier; // "errors", "warnings", "notices" for the switches
    QString title;
    bool enabled = true;
    bool checked = false;
};
struct UpdateMenu {
    QString title; // of the pull-down's title item
    QList<UpdateMenuItem> items;
};
UpdateMenu updateMenu(int type, int updateMode, int options);

// What choosing an item of the pull-down stores.
struct UpdateChoice {
    int updateMode;
    int options;
    bool removeAnnotations; // everything but "On Edit" clears what the entry added
};
UpdateChoice chooseUpdateItem(int updateMode, int options, int tag, const QString& identifier);

// The name an entry gets when its type changes: derived from the type item's title when the entry still
// bears a name derived from one of the items; else its own name. Items: tag to title.
QString nameAfterTypeChange(const QString& currentName, int newType, const QList<QPair<int, QString>>& typeItems);

// The "Custom Script From "%@"" choices for an entry: other entries of the language with a parser of
// their own (output mode 2, no OutputScriptUUID), as (title, uuid), in order.
QList<QPair<QString, QString>> customScriptChoices(const QVariantList& entries, const QString& selfUUID);

// "The diagnostics test run produced %lu diagnostic%@."
QString testRunTitle(qsizetype count);
// The text a test run shows of the linter's raw output: a string as it is; a list as indented JSON, each
// element that JSON cannot hold (a date, data) written as "<data>"; anything else, empty.
QString testRunOutputText(const QVariant& output);

// Deletes the entry from the language (true when it was there): every entry that shares its parser
// first gets a copy of its own, then the entry's folder goes to the trash unless it holds only the
// unchanged default parser. Posts the change with {"deletedUUID"} and schedules the save.
bool deleteEntry(LanguageController& store, const LanguageRef& language, const QString& uuid,
    const LanguageTrashFunction& trash = moveLanguageItemToTrash);
// Whether the entry's folder holds anything but an unchanged default parser (the question then says
// the files will be moved to the trash).
bool entryFolderHoldsFiles(const LanguageController& store, const LanguageRef& language, const QString& uuid);
QString deleteQuestion(const QVariantMap& entry);

// Appends a new entry to the language, posts the change and schedules the save; returns it.
QVariantMap addEntry(LanguageController& store, const LanguageRef& language);
// Exchanges two entries and schedules the save.
bool exchangeEntries(LanguageController& store, const LanguageRef& language, int a, int b);

} // namespace DiagnosticsSettings

} // namespace qv
