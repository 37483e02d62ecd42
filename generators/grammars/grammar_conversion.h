#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace qv {

// Converts grammars of the JSON grammar collection into the grammar files the program reads (XML property
// lists), writes their index (Grammars.plist) and a licence file beside each grammar.

// One grammar of the collection's index.
struct GrammarSource {
    QString name; // file name without ".json"; also the name of the converted files
    QString scopeName;
    QString displayName;
    QStringList embedded; // names of the grammars it embeds
    QString license;
    QString licenseUrl;
    QString source;
    QStringList aliases;
    // Injection grammars only: the root grammars they inject into, and the grammars they come with.
    bool injection = false;
    QStringList injectTo; // scope names
    QStringList embeddedIn; // names
};

// Reads the index as export_grammar_index.mjs prints it.
Result<QList<GrammarSource>> readGrammarCollectionIndex(const QByteArray& json);

// The names of the grammars to ship: those whose scope names are wanted, everything they embed, and the
// injection grammars that come with a shipped grammar (one of their "embeddedIn"), at any depth, in name
// order. Wanted scope names the collection lacks are added to `missing`.
QStringList grammarsToShip(
    const QList<GrammarSource>& collection, const QStringList& wantedScopes, QStringList* missing);

// The grammar as the program reads it: the JSON values with integral numbers as integers, the display
// name as "name" and an injection grammar's roots as "injectTo". Members that are null are left out, and
// control characters in texts that are no patterns (a scope name) are dropped, since XML cannot carry
// them. Fails for JSON that is not a grammar and for a rule whose pattern Oniguruma refuses (the message
// names the rule's pattern key).
Result<QVariantMap> convertGrammar(const QByteArray& json, const GrammarSource& source);

// The licence file of a grammar: where it comes from, its licence, and the licence text the collection's
// notice file gives for it.
QByteArray licenceText(const GrammarSource& source, const QByteArray& notice);

struct GrammarConversionInput {
    QList<GrammarSource> collection;
    QString grammarFolder; // the collection's grammars/ folder
    QByteArray notice;
    QStringList wantedScopes;
    QHash<QString, QStringList> fileTypesByScope; // extensions the languages give for a grammar
    // File names and extensions the collection's grammar files lack (file_types.json), by scope name.
    QHash<QString, QStringList> extraFileTypesByScope;
    QString ownGrammarFolder; // the program's own grammars (resources/Grammars), indexed as they are
    QString outputFolder; // receives <name>.plist and <name>.LICENSE.txt
    QString indexPath; // Grammars.plist
};

struct GrammarConversionReport {
    QStringList converted;
    QStringList failures; // "name: why", for grammars left out
    QStringList missingScopes;
};

// The scope names of the other grammars that a grammar's rules include ("source.php", "text.html.basic#core").
QStringList includedGrammarScopes(const QVariant& grammar);

// Reads file_types.json: scope name to the file names and extensions that select the grammar.
Result<QHash<QString, QStringList>> readExtraFileTypes(const QByteArray& json);

// Writes every grammar that converts, the index and the licences. Each shipped grammar's "fileTypes"
// (its own, the languages', then the extra ones) are written into both its file and its index entry, so
// that the grammar keeps matching its files once it is loaded. The program's own grammars are checked
// and indexed; the build copies their files with the other resources. A file whose bytes would not change is
// not rewritten; files of grammars no longer shipped are removed. The same input gives the same bytes.
GrammarConversionReport convertGrammars(const GrammarConversionInput& input);

} // namespace qv
