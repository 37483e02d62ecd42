/*
 * Gathers what a run needs to know about a language. Plain settings are read from the definition
 * by key, paths and directories come from the language controller, and the stored encoding number
 * is mapped to a Qt encoding.
 */
#include "languages/language_controller.h"
#include "languages/language_definition.h"
#include "run/runner_delegate.h"

namespace qv {

QStringConverter::Encoding RunnerLanguage::encodingForNumber(qint64 number)
{
    // A negative number turns into a huge unsigned one, matches no case and ends at UTF-8, as 0
    // does.
    switch (quint64(number)) {
    case 1: // ASCII
    // ASCII is the lower half of Latin 1, so one decoder serves both.
    case 5: // ISO Latin 1
        return QStringConverter::Latin1;
    case 10: // UTF-16 with byte order mark
        return QStringConverter::Utf16;
    case 0x90000100:
        return QStringConverter::Utf16BE;
    case 0x94000100:
        return QStringConverter::Utf16LE;
    case 0x8c000100:
        return QStringConverter::Utf32;
    case 0x98000100:
        return QStringConverter::Utf32BE;
    case 0x9c000100:
        return QStringConverter::Utf32LE;
    default:
        return QStringConverter::Utf8;
    }
}

std::optional<RunnerLanguage> RunnerLanguage::fromDefinition(
    const std::shared_ptr<LanguageDefinition>& language, const LanguageController& controller)
{
    if (!language)
        return std::nullopt;
    RunnerLanguage result;
    result.outputEncoding = encodingForNumber(language->integerValue(LanguageKey::OutputEncoding));
    result.debugger = language->stringValue(LanguageKey::Debugger);
    result.compilerScript = language->boolValue(LanguageKey::CompilerScript);
    // Without this key the member keeps its default; Errors is read without such a check, and
    // toMap() gives an empty map for a value that is not one.
    if (language->contains(QStringLiteral("Installer")))
        result.installer = language->value(QStringLiteral("Installer")).toStringList();
    result.errors = language->value(QStringLiteral("Errors")).toMap();
    result.compileScriptPath = controller.compileScriptPathForLanguage(language);
    result.debuggerScriptPath = controller.debuggerScriptPathForLanguage(language);
    result.directory = controller.languageDirectoryForLanguage(language);
    result.scripts = controller.scriptDirectoryForLanguage(language);
    return result;
}

} // namespace qv
