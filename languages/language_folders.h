#pragma once

#include <QString>

namespace qv {

// Where the languages and what belongs to them live: the user's support folder S and the shipped
// resources B. Paths are built on every call; nothing checks that they exist.
//   S/Languages            one folder "<Name>.qvLanguage" per language
//   S/.DefaultLanguages    pristine copy of B/Languages, made when S/Languages is created
//   S/Debuggers            debugger bundles "<Name>.qvDebugger"
//   S/GlobalDocs           files of the global documentation sources, by uuid
//   S/.DefaultGlobalDocs   pristine copy of B/GlobalDocs
struct LanguageFolders {
    QString supportFolder;
    QString sharedSupportFolder;

    // The program's own folders (Paths::supportFolder() and Paths::sharedSupportFolder()).
    static LanguageFolders standard();

    QString languageDirectory() const { return supportFolder + QStringLiteral("/Languages"); }
    QString defaultLanguageDirectory() const { return supportFolder + QStringLiteral("/.DefaultLanguages"); }
    QString bundledLanguageDirectory() const { return sharedSupportFolder + QStringLiteral("/Languages"); }
    QString debuggerDirectory() const { return supportFolder + QStringLiteral("/Debuggers"); }
    QString bundledDebuggerDirectory() const { return sharedSupportFolder + QStringLiteral("/Debuggers"); }
    QString globalDocsDirectory() const { return supportFolder + QStringLiteral("/GlobalDocs"); }
    QString defaultGlobalDocsDirectory() const { return supportFolder + QStringLiteral("/.DefaultGlobalDocs"); }
    QString bundledGlobalDocsDirectory() const { return sharedSupportFolder + QStringLiteral("/GlobalDocs"); }
    QString defaultDiagnosticsInterpreter() const
    {
        return sharedSupportFolder + QStringLiteral("/DefaultDiagnosticsInterpreter");
    }
};

} // namespace qv
