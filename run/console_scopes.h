#pragma once

#include <QString>

#include <cstdint>

namespace qv {

// Names and policies of the console's scopes, shared by the console editor and the console.

// The scopes key of the console's own manual scopes (output kinds, ANSI styles, typed commands).
inline const QString ConsoleScopesKey = QStringLiteral("console");
// The scopes key of typed commands coloured by the document's grammar.
inline const QString ConsoleSyntaxScopesKey = QStringLiteral("syntax");
// Text attribute that carries, per character of output, the SGR codes that apply to it (an int list).
inline const QString SGRCodeAttributeName = QStringLiteral("CLX_SGRCode");
inline const QString DebuggerPromptCommandScopeName = QStringLiteral("console.command.typed.active.debugger");
inline const QString TypedCommandScopeName = QStringLiteral("console.command.typed");

// Range-mutation policies of the console's manual scopes: output and ANSI scopes; the debugger
// prompt's typed command.
inline constexpr std::uint16_t ConsoleOutputScopePolicy = 137;
inline constexpr std::uint16_t DebuggerPromptCommandScopePolicy = 28833;

// The "console.ansi" scope an SGR code gives text ("console.ansi.color.foreground.red.regular"); empty
// for codes without one.
QString scopeNameForANSIEscapeCode(quint32 code);

// The grammar a command typed at a debugger prompt is parsed with: the document's grammar and the
// debugger named by the last component of the prompt's scope name ("source.c" at an lldb prompt gives
// "source.c.lldb"; pdb is "pdb-python", xdebug always extends "source.php").
QString grammarNameForTypedCommand(const QString& grammarName, const QString& promptScopeName);

// "console.command.typed.active.debugger", with "." and the debugger's name when one is given.
QString debuggerPromptCommandScopeName(const QString& debuggerName);

} // namespace qv
