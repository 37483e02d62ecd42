/*
 * Answers the documents' questions about languages, grammars and templates from the program's
 * shared controllers. Each call looks the language up again by its UUID, so edits of a definition
 * show at the next call and no copy can go stale. A language that is empty or not found mostly
 * gives an empty answer instead of an error, which callers read as "use the default". Writes go to
 * the language controller as well.
 */
#include "documents/document_language_services.h"

#include "languages/language_controller.h"
#include "languages/language_definition.h"
#include "languages/template_controller.h"
#include "syntax/grammar/grammar_controller.h"

#include <QDateTime>

namespace qv {

namespace {

// Holds no state of its own, so one instance can serve every document.
class SharedLanguageServices final : public DocumentLanguageServices {
public:
    bool hasLanguage(const QString& uuid) const override
    {
        return !uuid.isEmpty() && LanguageController::shared().languageWithUUID(uuid) != nullptr;
    }
    QString languageGrammar(const QString& uuid) const override { return value(uuid, LanguageKey::Grammar); }
    QString languageRunCommand(const QString& uuid) const override { return value(uuid, LanguageKey::RunCommand); }
    QString languageCompilerFlags(const QString& uuid) const override
    {
        return value(uuid, LanguageKey::CompilerFlags);
    }
    QStringList languageFileExtensions(const QString& uuid) const override
    {
        // Read as a list here and not through value(), which would turn the setting into a single
        // string.
        if (uuid.isEmpty())
            return {};
        const LanguageRef language = LanguageController::shared().languageWithUUID(uuid);
        return language ? language->value(LanguageKey::FileExtensions).toStringList() : QStringList();
    }
    std::optional<RunnerLanguage> runnerLanguage(const QString& uuid) const override
    {
        if (uuid.isEmpty())
            return std::nullopt;
        // An unknown UUID is not caught here: the result of the lookup goes to fromDefinition as
        // it is, and that decides whether there is a runner language.
        const LanguageController& controller = LanguageController::shared();
        return RunnerLanguage::fromDefinition(controller.languageWithUUID(uuid), controller);
    }
    QString languageUUIDForFileExtension(const QString& extension) const override
    {
        return LanguageController::shared().languageUUIDForFileExtension(extension);
    }
    QString languageUUIDForGrammarName(const QString& grammarName) const override
    {
        return LanguageController::shared().languageUUIDForGrammarName(grammarName);
    }
    QStringList grammarNamesForFileContents(const QString& text) const override
    {
        return GrammarController::sharedInstance().grammarNamesForFileContents(text);
    }
    QString grammarScopeNameForName(const QString& name) const override
    {
        // Turns a grammar's name into its scope name, the form in which an editor takes its
        // grammar; empty when there is no such grammar.
        const GrammarPtr grammar = GrammarController::sharedInstance().grammarWithName(name, false, false);
        return grammar ? grammar->scopeName() : QString();
    }
    QString importGrammarFile(const QString& path) override
    {
        // Answers the scope name of the imported grammar, so that the caller can set it at once;
        // an empty string means the import gave no grammar.
        const GrammarPtr grammar = GrammarController::sharedInstance().importGrammarFileAtPath(path);
        return grammar ? grammar->scopeName() : QString();
    }
    QStringList grammarNamesForFileExtension(const QString& extension, const QString& path) const override
    {
        return GrammarController::sharedInstance().grammarNamesForFileExtension(extension, path);
    }

    QString grammarFileExtension(const QString& scopeName) const override
    {
        return GrammarController::sharedInstance().fileExtensionForGrammarName(scopeName);
    }
    QVariant languageValue(const QString& uuid, const QString& key) const override
    {
        // The invalid variant given for a missing language converts to 0, false or an empty list.
        // A document without a language thus gets console position 0, which stands for the user's
        // default, and no templates.
        const LanguageRef language = uuid.isEmpty() ? nullptr : LanguageController::shared().languageWithUUID(uuid);
        return language ? language->value(key) : QVariant();
    }
    bool isLanguageEnabled(const QString& uuid) const override
    {
        // An empty UUID is never enabled, so a document that switches to no language passes
        // through the same path as one whose language is disabled.
        return !uuid.isEmpty()
            && LanguageController::isLanguageEnabled(LanguageController::shared().languageWithUUID(uuid));
    }
    bool hasDebuggerScript(const QString& uuid) const override
    {
        LanguageController& controller = LanguageController::shared();
        const LanguageRef language = uuid.isEmpty() ? nullptr : controller.languageWithUUID(uuid);
        // A language counts as debuggable only when the controller finds a path for its script. A
        // false answer makes the document's editor drop its breakpoints.
        return language && !controller.debuggerScriptPathForLanguage(language).isEmpty();
    }
    void noteLanguageUse(const QString& uuid) override
    {
        LanguageController& controller = LanguageController::shared();
        const LanguageRef language = uuid.isEmpty() ? nullptr : controller.languageWithUUID(uuid);
        // An unknown language must not get values written under its UUID.
        if (!language)
            return;
        controller.setValue(QDateTime::currentDateTime(), LanguageKey::LastUsed, uuid);
        // The count goes up by one for each switch noted, from 4 to 5 for example. Documents do
        // not call this while windows are being reopened.
        controller.setValue(language->useCount() + 1, LanguageKey::UseCount, uuid);
    }
    void setLanguageValue(const QVariant& value, const QString& key, const QString& uuid) override
    {
        LanguageController::shared().setValue(value, key, uuid);
    }
    QStringList languageUUIDsByMostRecent() const override
    {
        QStringList uuids;
        // The controller's order is kept, because the submenu action takes the first language that
        // matches.
        for (const LanguageRef& language : LanguageController::shared().sortedLanguagesByMostRecent())
            uuids.append(language->uuid());
        return uuids;
    }
    std::optional<QString> templateString(const QString& text, const QString& path) const override
    {
        // The path is that of the document to be, from which the template can be filled in. A
        // template that expands to nothing answers no value, so the document treats it like a
        // missing template and starts empty.
        const QString expanded = TemplateController::templateStringWithTemplate(text, path);
        return expanded.isEmpty() ? std::nullopt : std::optional<QString>(expanded);
    }

private:
    // Shared by the text settings above. An empty result does not tell an unknown language from a
    // setting that is unset.
    static QString value(const QString& uuid, const QString& key)
    {
        if (uuid.isEmpty())
            return QString();
        const LanguageRef language = LanguageController::shared().languageWithUUID(uuid);
        return language ? language->value(key).toString() : QString();
    }
};

} // namespace

DocumentLanguageServices& DocumentLanguageServices::shared()
{
    // Made at the first call and kept until the program ends, so the reference may be held.
    static SharedLanguageServices services;
    return services;
}

} // namespace qv
