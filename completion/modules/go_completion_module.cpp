/*
 * Runs gocode on the text of a Go document and turns its JSON answer into candidates.
 * dynamicCompletions first turns away carets in strings other than import paths, then finds the
 * tool, prepares its environment and hands the output to candidatesFromAnswer, which passes
 * function types on to applySignature. The parameters become placeholders there, and
 * expandTemplate turns a function type into a literal. The one piece of state is a process-wide
 * flag that keeps the setup command from being repeated.
 */
#include "completion/modules/go_completion_module.h"

#include "completion/modules/script_completion_module.h"
#include "run/run_environment.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes_protocol.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <atomic>

namespace qv {

namespace {

std::atomic<bool>& configured()
{
    static std::atomic<bool> done { false };
    return done;
}

QString kindForClass(const QString& type)
{
    if (type == QLatin1String("func"))
        return QStringLiteral("function");
    if (type == QLatin1String("const"))
        return QStringLiteral("constant");
    if (type == QLatin1String("var"))
        return QStringLiteral("variable");
    return type;
}

// Inside a string, only the path of an import is completed: the first word before the caret that is not in a
// string must be "import".
bool stringAllowsCompletion(const ScopesProtocol& scopes, Index location)
{
    const ScopeSelector::Ptr strings = ScopeSelector::compile(QStringLiteral("string"), QStringLiteral("syntax"));
    if (!scopes.matchesScopeSelector(*strings, Range(location, 0)))
        return true;
    const std::optional<ScopeSelectorResult> found = scopes.applyScopeSelector(*strings, Range(0, location));
    const QList<Range> stringRanges = found ? found->ranges() : QList<Range>();
    const QString text = scopes.string().substringWithRange(Range(0, location));
    static const QRegularExpression word(QStringLiteral("\\w+"));
    QList<QRegularExpressionMatch> words;
    for (auto it = word.globalMatch(text); it.hasNext();)
        words.append(it.next());
    // Walks back from the caret to the nearest word outside the strings. In import ( "os" "f the
    // words f and os lie in strings, so import decides and completion is allowed; in x := "f it is
    // x, and nothing is offered.
    for (auto it = words.crbegin(); it != words.crend(); ++it) {
        const Index start = it->capturedStart();
        bool inString = false;
        for (const Range& r : stringRanges)
            if (start >= r.location && start < r.end())
                inString = true;
        if (!inString)
            return it->captured() == QLatin1String("import");
    }
    return false;
}

} // namespace

QString GoCompletionModule::toolPath(const ShellTask::Environment& environment)
{
    for (const QString& folder : environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts)) {
        // Relative PATH entries are passed over, so the tool found does not depend on the current
        // directory.
        if (!folder.startsWith(u'/'))
            continue;
        const QFileInfo tool(folder + QStringLiteral("/gocode"));
        if (tool.isFile() && tool.isExecutable())
            return tool.absoluteFilePath();
    }
    return {};
}

void GoCompletionModule::resetConfiguration()
{
    configured() = false;
}

qsizetype GoCompletionModule::byteOffset(const QString& text, Index location)
{
    // Characters and bytes part ways after non-ASCII text: in "é." index 1 becomes offset 2. A
    // location past the end counts as the end.
    return QStringView(text).left(std::min<Index>(location, text.size())).toUtf8().size();
}

// Scans the type once, tracking quotes, brackets, braces and the depth of parentheses. From
// "func(a int, b string) error" it makes the insertion "(<#a int#>, <#b string#>)" and the type
// "error"; if the list is not closed, the candidate stays as it was.
void GoCompletionModule::applySignature(Completion& completion)
{
    const QString& type = completion.type;
    if (!type.startsWith(QLatin1String("func(")))
        return;
    int parentheses = 1;
    int brackets = 0;
    int braces = 0;
    bool doubleQuote = false;
    bool backQuote = false;
    bool singleQuote = false;
    qsizetype parameterStart = 5;
    QStringList placeholders;
    for (qsizetype i = 5; i < type.size(); ++i) {
        const QChar c = type.at(i);
        if (c == u'"' && !backQuote && !singleQuote) {
            doubleQuote = !doubleQuote;
            continue;
        }
        if (c == u'`' && !doubleQuote && !singleQuote) {
            backQuote = !backQuote;
            continue;
        }
        if (c == u'\'' && !doubleQuote && !backQuote) {
            singleQuote = !singleQuote;
            continue;
        }
        if (doubleQuote || backQuote || singleQuote)
            continue;
        if (c == u']')
            --brackets;
        else if (c == u'[')
            ++brackets;
        // Whatever stands in brackets, the closing one included, cannot end a parameter. Braces
        // below work alike, so the commas of an inline struct body are skipped.
        if (brackets != 0 || c == u']')
            continue;
        if (c == u'}')
            --braces;
        else if (c == u'{')
            ++braces;
        if (braces != 0 || c == u'}')
            continue;
        // Depth 1 is the function's own list: in "func(f func(int, int), n int)" the inner comma
        // is at depth 2, which leaves two placeholders.
        if (parentheses == 1 && (c == u',' || c == u')')) {
            const QString parameter = type.mid(parameterStart, i - parameterStart).trimmed();
            if (!parameter.isEmpty()) {
                placeholders.append(QStringLiteral("<#") + parameter + QStringLiteral("#>"));
                parameterStart = i + 1;
            }
        }
        if (c == u')')
            --parentheses;
        else if (c == u'(')
            ++parentheses;
        if (parentheses == 0) {
            // type refers to this same field, so the assignment changes the text being scanned;
            // the return has to follow without another pass of the loop.
            completion.type = type.mid(i + 1).trimmed();
            completion.insertion = u'(' + placeholders.join(QStringLiteral(", ")) + u')';
            return;
        }
    }
}

std::optional<CompletionList> GoCompletionModule::candidatesFromAnswer(const QByteArray& answer)
{
    const QJsonDocument json = QJsonDocument::fromJson(answer);
    if (!json.isArray() || json.array().size() < 2 || !json.array().at(1).isArray())
        return std::nullopt;
    CompletionList items;
    for (const QJsonValue& value : json.array().at(1).toArray()) {
        if (!value.isObject())
            continue;
        const QJsonObject object = value.toObject();
        const QString name = object.value(QStringLiteral("name")).toString();
        if (name == QLatin1String("PANIC"))
            continue;
        auto item = std::make_shared<Completion>();
        item->string = name;
        if (object.contains(QStringLiteral("class")))
            item->kind = kindForClass(object.value(QStringLiteral("class")).toString());
        item->type = object.value(QStringLiteral("type")).toString();
        if (item->type.startsWith(QLatin1String("func(")))
            applySignature(*item);
        else if (item->type == QLatin1String("built-in"))
            item->type.clear();
        items.append(item);
    }
    return items;
}

std::optional<CompletionEntryList> GoCompletionModule::dynamicCompletions(Range range, const ScopesProtocol& scopes,
    const QString& filePath, const std::optional<QString>&, CompletionContext&)
{
    const TextString& string = scopes.string();
    if (range.location == NotFound || range.location > string.length())
        return std::nullopt;
    if (!stringAllowsCompletion(scopes, range.location))
        return std::nullopt;
    ShellTask::Environment environment = RunEnvironment::environmentForLanguage(nullptr);
    const QString tool = toolPath(environment);
    if (tool.isEmpty())
        return std::nullopt;
    const QString text = string.toQString();
    const QByteArray bytes = text.toUtf8();
    const ScriptCompletionModule::DocumentFile file(filePath, bytes);
    const QString folder = QFileInfo(file.path()).absolutePath();
    // PWD is set to match the document's folder, or removed so that the tool does not inherit a
    // value for some other folder.
    if (!file.path().isEmpty() && QFileInfo(folder).isDir())
        environment.insert(QStringLiteral("PWD"), folder);
    else
        environment.remove(QStringLiteral("PWD"));

    // The tool is told once per process (and never again once its settings exist) to offer built-ins.
    const QString settings = QDir::homePath() + QStringLiteral("/.config/gocode");
    bool expected = false;
    // The flag is tested after the settings, so it is not used up while they exist, and the
    // exchange lets a single thread through to run the command.
    if (!QFileInfo::exists(settings) && configured().compare_exchange_strong(expected, true)) {
        ShellTask::executeTask(tool, { QStringLiteral("set"), QStringLiteral("propose-builtins"), QStringLiteral("true") },
            environment, {}, nullptr, 15, ShellTask::Option::RawOutput, [](const ShellTaskResult&) { });
    }

    std::optional<QByteArray> output;
    // The text and the offset come from the same string, so they agree even when the file on disk
    // differs. The code after the call reads output at once and so relies on the handler having
    // run by then.
    ShellTask::executeTask(tool,
        { QStringLiteral("-sock=none"), QStringLiteral("-f=json"), QStringLiteral("autocomplete"), file.path(),
            QString::number(byteOffset(text, range.location)) },
        environment, bytes, nullptr, TimeoutSeconds,
        ShellTask::Option::RawOutput | ShellTask::Option::KillWhenCancelled, [&output](const ShellTaskResult& result) {
            // The exit status is not considered: whatever a finished tool wrote goes on to the
            // parser, which rejects what is not of the expected shape.
            if (!result.notStarted && !result.timedOut && !result.cancelled)
                output = result.outputData;
        });
    if (!output)
        return std::nullopt;
    const std::optional<CompletionList> items = candidatesFromAnswer(*output);
    if (!items)
        return std::nullopt;
    return CompletionEntryList { CompletionEntry::withItems(*items, EntryScope) };
}

// "cb func(int) error" loses its name and becomes "func(int) error" with a braced body around a
// code placeholder; text that is not a name followed by a function type comes back unchanged.
std::optional<QString> GoCompletionModule::expandTemplate(const QString& text, Range*, const QString&)
{
    static const QRegularExpression functionType(QStringLiteral("^\\w+\\s+(func\\(.*\\)\\s*\\w*)\\s*$"));
    const QRegularExpressionMatch match = functionType.match(text);
    if (!match.hasMatch())
        return text;
    return match.captured(1) + QStringLiteral(" {\n\t<#code#>\n}");
}

} // namespace qv
