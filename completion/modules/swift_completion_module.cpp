/*
 * Turns the answer of an external Swift completion tool into completion items, and adapts those
 * items when they are inserted. dynamicCompletions writes the text to a temporary file, runs the
 * tool at a byte offset, and reshapes each JSON element; failures along the way lead to the word
 * module through fallback. The compile flags it passes are gathered beforehand by
 * contextForCompletion and travel in the completion context. Subclasses steer the same path
 * through three hooks: the text given to the tool, the fallback module and a last pass over each
 * item. Placeholder expansion and the optional-chaining adjustment work on their arguments alone.
 */
#include "completion/modules/swift_completion_module.h"

#include "completion/modules/word_completion_module.h"
#include "completion/support/completion_text_functions.h"
#include "editor/document/document_editor.h"
#include "foundation/onig_result.h"
#include "foundation/shell_task.h"
#include "foundation/shell_words.h"
#include "foundation/string_regex.h"
#include "platform/background_thread.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "run/run_environment.h"
#include "run/run_helper.h"
#include "syntax/scopes_protocol.h"
#include "syntax/tokenizers/clang_translation_units.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace qv {

namespace {

// contextForCompletion stores the flags under this key and dynamicCompletions reads them back, so
// both have to use the same one.
const QString CompileFlagsKey = QStringLiteral("compileFlags");
const QString LanguageKey = QStringLiteral("language");

// The identifier that an opening parenthesis right before the completion point follows.
QString callee(const QString& text, Index location)
{
    if (location <= 0)
        return {};
    const std::optional<OnigResult> match
        = firstMatchOfRegex(text, RegexPattern("(\\w+)\\s*\\(\\s*$"), Range(0, std::min<Index>(location, text.size())));
    return match ? match->stringAt(1) : QString();
}

} // namespace

QString SwiftCompletionModule::toolPath()
{
    const QStringList path = RunHelper::automaticallyDeterminedPathVariable().split(u':', Qt::SkipEmptyParts);
    if (QStandardPaths::findExecutable(QStringLiteral("swiftc"), path).isEmpty())
        return {};
    // The bundled copy wins over one on the PATH, but only if it is an executable regular file.
    const QFileInfo bundled(RunEnvironment::developerFolder() + QStringLiteral("/bin/sourcekitten"));
    if (bundled.isFile() && bundled.isExecutable())
        return bundled.absoluteFilePath();
    return QStandardPaths::findExecutable(QStringLiteral("sourcekitten"), path);
}

bool SwiftCompletionModule::isSubScopeOfScope(const QString& string, const QString& scope)
{
    // The dot test keeps a mere shared prefix from matching: "decl.variable" is not under
    // "decl.var". Reading the character at scope.size() is in range because equality was ruled out
    // first, so a string that starts with the scope is longer than it.
    return string == scope || (string.startsWith(scope) && string.at(scope.size()) == u'.');
}

QString SwiftCompletionModule::kindName(const QString& toolKind)
{
    // The first matching row wins, so the narrower scope must precede the wider one. With
    // "function" ahead of "function.method", a method would be reported as a function; the same
    // holds for "var.local" and "var".
    static const std::pair<const char*, const char*> table[] = {
        { "source.lang.swift.decl.function.method", "method" },
        { "source.lang.swift.decl.function", "function" },
        { "source.lang.swift.decl.protocol", "protocol" },
        { "source.lang.swift.decl.typealias", "typealias" },
        { "source.lang.swift.decl.struct", "struct" },
        { "source.lang.swift.decl.class", "class" },
        { "source.lang.swift.decl.var.local", "local" },
        { "source.lang.swift.decl.var", "variable" },
    };
    for (const auto& [prefix, kind] : table)
        if (isSubScopeOfScope(toolKind, QLatin1String(prefix)))
            return QLatin1String(kind);
    const QStringList parts = toolKind.split(u'.');
    // Declarations outside the table take the part after "decl", which is index 4:
    // "source.lang.swift.decl.enumelement" gives "enumelement". Other kinds take their last part,
    // so "source.lang.swift.keyword" gives "keyword".
    if (toolKind.startsWith(QLatin1String("source.lang.swift.decl.")))
        return parts.value(4);
    return parts.last();
}

// Text between matches is copied unchanged, and of each match only groups 1, 3 and 5 are kept. The
// trailing type is optional: "<#T##Int#>" becomes "<#Int#>", just as "<#T##x: Int##Int#>" becomes
// "<#x: Int#>".
QString SwiftCompletionModule::rewriteToolPlaceholders(const QString& text)
{
    QString result;
    Index copied = 0;
    enumerateMatchesOfRegex(text, RegexPattern("(<\\#)(.*?##)(.*?)(##.*?)?(#>)"), Range(0, text.size()),
        [&](const OnigResult& match, bool&) {
            const Range whole = match.rangeAt(0);
            result += QStringView(text).mid(copied, whole.location - copied);
            result += match.stringAt(1) + match.stringAt(3) + match.stringAt(5);
            copied = whole.end();
        });
    result += QStringView(text).mid(copied);
    return result;
}

// Both entries are optional, but the map is returned even when it is empty.
std::optional<QVariantMap> SwiftCompletionModule::contextForCompletion(QObject* document)
{
    QVariantMap context;
    if (auto* editor = qobject_cast<Editor*>(document)) {
        const QStringList flags = argumentsArrayWithUnclosedQuote(editor->additionalCompileFlags());
        if (!flags.isEmpty())
            context.insert(CompileFlagsKey, flags);
    }
    if (auto* editor = qobject_cast<DocumentEditor*>(document); editor && !editor->currentLanguageUUID().isEmpty())
        context.insert(LanguageKey, editor->currentLanguageUUID());
    return context;
}

CompletionModulePtr SwiftCompletionModule::wordCompletionModule()
{
    return std::make_shared<WordCompletionModule>();
}

// The offset given to the tool is counted in the original text, so an override must keep the UTF-8
// length of everything before the completion point.
std::optional<QString> SwiftCompletionModule::stringForTool(const QString& text)
{
    return text;
}

std::optional<CompletionEntryList> SwiftCompletionModule::fallback(Range range, const ScopesProtocol& scopes,
    const QString& filePath, const std::optional<QString>& target, CompletionContext& context)
{
    // A subclass without a word module returns null here, which turns every failure of the tool
    // into nullopt.
    const CompletionModulePtr word = wordCompletionModule();
    return word ? word->dynamicCompletions(range, scopes, filePath, target, context) : std::nullopt;
}

std::optional<CompletionEntryList> SwiftCompletionModule::dynamicCompletions(Range range, const ScopesProtocol& scopes,
    const QString& filePath, const std::optional<QString>& target, CompletionContext& context)
{
    const QString text = scopes.string().toQString();
    if (range.location == NotFound || range.location > text.size())
        return std::nullopt;
    const QString tool = toolPath();
    if (tool.isEmpty())
        return fallback(range, scopes, filePath, target, context);
    const std::optional<QString> toolText = stringForTool(text);
    if (!toolText)
        return std::nullopt;

    // The text goes to the tool as a file only this user can read, never on its command line, where
    // every local user could read it.
    const Result<QString> folder = Paths::privateTemporaryFolder();
    if (!folder) {
        qCWarning(QuorvelLog).noquote()
            << QStringLiteral("Could not create Quorvel temp directory. Error: %1").arg(folder.error().toString());
        return fallback(range, scopes, filePath, target, context);
    }
    QTemporaryFile input(*folder + QStringLiteral("/swift-completion-XXXXXX.swift"));
    const QByteArray bytes = toolText->toUtf8();
    // The flush makes the bytes visible to the tool, which opens the file by name. The temporary
    // file is removed when its object is destroyed, so it must stay in scope until the run is
    // over.
    if (!input.open() || input.write(bytes) != bytes.size() || !input.flush())
        return fallback(range, scopes, filePath, target, context);

    // The tool counts in UTF-8 bytes while the range counts UTF-16 units, so the text before the
    // word is encoded to measure it. With "é." in front, location 2 becomes offset 3. Compiler
    // flags follow the "--".
    QStringList arguments { QStringLiteral("complete"), QStringLiteral("--file"), input.fileName(),
        QStringLiteral("--offset"), QString::number(QStringView(text).left(range.location).toUtf8().size()),
        QStringLiteral("--") };
    {
        // The context is shared, so its values are read under its lock, and the block ends the
        // lock before the tool runs.
        std::lock_guard lock(context);
        // Flags that travel with a document reach the tool only when they are plain compile options.
        arguments += allowedCompileFlags(context.object().values.value(CompileFlagsKey).toStringList());
    }
    arguments += argumentsArrayWithUnclosedQuote(UserDefaults::standard().stringForKey(ExtraFlagsKey));

    ShellTask::Environment environment = RunEnvironment::environmentForLanguage(nullptr);
    environment.insert(QStringLiteral("PWD"), *folder);
    ShellTaskResult finished;
    // The callback writes to a local by reference and the result is read right below, so this
    // relies on the callback having run by the time executeTask returns.
    ShellTask::executeTask(tool, arguments, environment, QByteArray(), nullptr, 0,
        ShellTask::Option::RawOutput | ShellTask::Option::KillWhenCancelled,
        [&finished](const ShellTaskResult& result) { finished = result; });
    // Cancellation is tested before failure, since a killed run would otherwise look like a failed
    // one and start the word module for an answer that is no longer wanted.
    if (finished.cancelled || isCurrentThreadCancelled())
        return std::nullopt;
    if (finished.notStarted || finished.status != 0)
        return fallback(range, scopes, filePath, target, context);
    const QJsonDocument answer = QJsonDocument::fromJson(finished.outputData);
    if (!answer.isArray())
        return fallback(range, scopes, filePath, target, context);

    std::optional<QString> word; // the callee before "(", looked up once
    CompletionList items;
    for (const QJsonValue& value : answer.array()) {
        const QJsonObject element = value.toObject();
        auto item = std::make_shared<Completion>();
        item->display = element.value(QStringLiteral("descriptionKey")).toString();
        // The tool's text is plain: markup in it must not reach the description's renderer.
        if (const QJsonValue brief = element.value(QStringLiteral("docBrief")); brief.isString())
            item->description = brief.toString().toHtmlEscaped();
        item->type = element.value(QStringLiteral("typeName")).toString();
        // For "append(<#T##x: Int##Int#>)" the insertion becomes "append(<#x: Int#>)" and the
        // string "append". A "name" in the element, read next, replaces that string but leaves the
        // insertion alone.
        if (const QJsonValue source = element.value(QStringLiteral("sourcetext")); source.isString()) {
            item->insertion = rewriteToolPlaceholders(source.toString());
            item->insertionOnly = true;
            const qsizetype parenthesis = item->insertion.indexOf(u'(');
            item->string = parenthesis < 0 ? item->insertion : item->insertion.left(parenthesis);
        }
        if (const QJsonValue name = element.value(QStringLiteral("name")); name.isString())
            item->string = name.toString();
        // A display wholly in parentheses is an argument list without its callee. After "Point(",
        // an item with string "x:" becomes "Point(x:)", and its insertion gets the same head and
        // closing parenthesis where they are missing. The size test leaves out "()", and with no
        // callee before the location the item stays as it is.
        if (item->display.size() > 2 && item->display.startsWith(u'(') && item->display.endsWith(u')')
            && !item->string.isEmpty() && !item->string.startsWith(u'(') && !item->string.endsWith(u')')) {
            if (!word)
                word = callee(text, range.location);
            if (!word->isEmpty()) {
                item->string = QStringLiteral("%1(%2)").arg(*word, item->string);
                if (item->insertionOnly) {
                    const QString head = *word + u'(';
                    if (!item->insertion.startsWith(head))
                        item->insertion.prepend(head);
                    if (!item->insertion.endsWith(u')'))
                        item->insertion.append(u')');
                }
            }
        }
        if (const QJsonValue kind = element.value(QStringLiteral("kind")); kind.isString())
            item->kind = kindName(kind.toString());
        // The hook runs last so that it sees the finished item; returning null drops that item.
        if (CompletionPtr processed = processCompletion(std::move(item)))
            items.append(std::move(processed));
    }
    return CompletionEntryList { CompletionEntry::withItems(std::move(items), Scope) };
}

// A closure type becomes a closure literal, with its label and return type dropped: "done: (Int)
// -> Void" gives "{ (<#Int#>) in", then a line with the code placeholder and the closing brace. An
// empty parameter list gets no "in" part. If the list cannot be split, it is used as written.
std::optional<QString> SwiftCompletionModule::expandTemplate(
    const QString& text, Range* replacementRange, const QString& string)
{
    if (const std::optional<OnigResult> closure
        = firstMatchOfRegex(text, RegexPattern("^(\\w+:\\s*)?(\\(.*\\))\\s*([\\w\\s]*?)->\\s*(.+?)$"))) {
        QString result = QStringLiteral("{");
        const QString arguments = closure->stringAt(2);
        if (arguments != u"()") {
            QString list = arguments;
            const std::optional<QStringList> items = splitTopLevelList(arguments.mid(1, arguments.size() - 2), true, true, true, true);
            if (items && !items->isEmpty())
                list = QStringLiteral("(<#%1#>)").arg(items->join(QStringLiteral("#>, <#")));
            result += QStringLiteral(" %1 in").arg(list);
        }
        return result + QStringLiteral("\n\t<#code#>\n}");
    }
    // A bare type inside a closure's own parameter list needs a name before it. For "Int" in "{
    // (Int) -> Void in", the result is "<#name#>: Int". Text that already has a colon, or is
    // followed by one, is left alone.
    if (!text.contains(u':') && replacementRange && replacementRange->end() <= string.size()
        && !QStringView(string).mid(replacementRange->end()).startsWith(u':')) {
        const Index lineStart = string.lastIndexOf(u'\n', replacementRange->location - 1) + 1;
        const qsizetype open = string.lastIndexOf(u'(', replacementRange->location - 1);
        // At location 0 the backward searches above start from -1, which Qt takes as the last
        // character, so their results must not be used. The other test accepts only a parenthesis
        // opened on the same line.
        if (replacementRange->location > 0 && open >= lineStart) {
            Range group;
            if (findBracketGroup(string, u'(', u')', &group, nullptr, Range(open, string.size() - open))
                && group.location != NotFound) {
                Index lineEnd = string.indexOf(u'\n', group.end());
                if (lineEnd < 0)
                    lineEnd = string.size();
                const QString rest = string.mid(group.end(), lineEnd - group.end());
                // Only "in", optionally after a return type, marks the group as closure
                // parameters; an ordinary call's parentheses fail this test.
                if (firstMatchOfRegex(rest, RegexPattern("\\A\\s*(->.+)?\\bin\\b")))
                    return QStringLiteral("<#name#>: ") + text;
            }
        }
    }
    return text;
}

// With "foo.ba" typed and "?.bar" chosen, the range moves from location 4, length 2 to location 3,
// length 3, and the line becomes "foo?.bar" rather than "foo.?.bar". True is returned only when
// the range was changed.
bool SwiftCompletionModule::willInsertCompletion(const Completion&, QString* string, QString* insertion,
    Range* replacementRange, const ScopesProtocol& scopes, Index)
{
    const QString inserted = insertion && !insertion->isEmpty() ? *insertion : (string ? *string : QString());
    if (!replacementRange || !inserted.startsWith(QLatin1String("?.")) || replacementRange->location <= 0)
        return false;
    const TextString& text = scopes.string();
    if (replacementRange->location > text.length() || text.characterAtIndex(replacementRange->location - 1) != u'.')
        return false;
    // The typed "." and the typed word both give way to "?.name".
    replacementRange->location -= 1;
    replacementRange->length += 1;
    return true;
}

std::optional<QString> SwiftTemporaryCompletionModule::textWithImportsCommentedOut(const QString& text)
{
    QString result = text;
    bool any = false;
    enumerateMatchesOfRegex(text, RegexPattern("^\\s*import\\s+\\S+\\s*$"), Range(0, text.size()),
        [&](const OnigResult& match, bool&) {
            const Range found = match.rangeAt(0);
            if (found.length < 4)
                return;
            result.replace(found.location, 2, QStringLiteral("/*"));
            result.replace(found.end() - 2, 2, QStringLiteral("*/"));
            any = true;
        });
    // With no import found the result is nullopt, and dynamicCompletions then stops before it
    // starts the tool.
    return any ? std::optional(result) : std::nullopt;
}

CompletionPtr SwiftTemporaryCompletionModule::processCompletion(CompletionPtr completion)
{
    completion->temporary = true;
    return completion;
}

} // namespace qv
