#pragma once

#include <QString>

namespace qv {

// Notifications of the language store, posted on the main thread through the default notification
// center with the store as sender. Those about one language carry its uuid in the user information
// under LanguageUUIDKey.
inline const QString LanguageUUIDKey = QStringLiteral("languageUUID");

inline const QString LanguagesChangedNotification = QStringLiteral("LanguagesChangedNotification");
inline const QString LanguageGrammarDidChangeNotification = QStringLiteral("LanguageGrammarDidChangeNotification");
inline const QString LanguageFileExtensionsDidChangeNotification
    = QStringLiteral("LanguageFileExtensionsDidChangeNotification");
inline const QString LanguageConsoleTypeDidChangeNotification
    = QStringLiteral("LanguageConsoleTypeDidChangeNotification");
inline const QString LanguageLiveConsoleDidChangeNotification
    = QStringLiteral("LanguageLiveConsoleDidChangeNotification");
inline const QString LanguageCompilerFlagsDidChangeNotification
    = QStringLiteral("LanguageCompilerFlagsDidChangeNotification");
inline const QString LanguageCompilerScriptDidChangeNotification
    = QStringLiteral("LanguageCompilerScriptDidChangeNotification");
inline const QString LanguageRunCommandDidChangeNotification
    = QStringLiteral("LanguageRunCommandDidChangeNotification");
inline const QString LanguageDebuggerDidChangeNotification = QStringLiteral("LanguageDebuggerDidChangeNotification");
inline const QString LanguageLintersDidChangeNotification = QStringLiteral("LanguageLintersDidChangeNotification");
inline const QString DocsDidChangeNotification = QStringLiteral("DocsDidChangeNotification");

} // namespace qv
