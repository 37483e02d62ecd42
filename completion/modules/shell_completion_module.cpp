/*
 * Completes shell scripts at the caret with command options, paths, variables, commands, keywords
 * and signals. completionTarget reads the command word before the caret from the syntax scopes;
 * dynamicCompletions takes such a target and works out from the scopes what the caret stands in,
 * which decides the kinds of candidates it adds. Names travel as text lines of the form
 * "completion:KIND:NAME", first those bash lists, then a fixed set of variables, then those found
 * in the document, and the first line for a name wins. The bash names sit in one cache shared by
 * the whole process under its own lock, while m_lock guards the work of one module.
 */
#include "completion/modules/shell_completion_module.h"

#include "completion/controller/man_page_controller.h"
#include "completion/modules/path_completion_module.h"
#include "completion/support/ansi_c_string.h"
#include "completion/support/man_page_reader.h"
#include "foundation/onig_regexp.h"
#include "foundation/onig_result.h"
#include "foundation/shell_task.h"
#include "platform/background_thread.h"
#include "platform/text/attributed_string.h"
#include "run/run_environment.h"
#include "syntax/scope_name.h"
#include "syntax/scopes_protocol.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <atomic>

namespace qv {

namespace {

const QString SyntaxKey = QStringLiteral("syntax");

// -- Scopes --

struct FoundScope {
    // A copy of what a scope says about itself. The range is the scope's own, so it can reach
    // beyond the range that was searched, and a greater depth means a more deeply nested scope.
    QString name;
    Range range;
    Index depth = 0;
};

// Whether one of the scope's names (a scope may carry several, separated by blanks) is the prefix or
// begins with it followed by ".".
bool hasPrefix(const QString& scopeName, QStringView prefix)
{
    // The test for the dot keeps to whole name parts: "string" matches "string.quoted.double" but
    // not "stringlike".
    for (QStringView part : QStringView(scopeName).split(u' ', Qt::SkipEmptyParts))
        if (part == prefix || (part.startsWith(prefix) && part.size() > prefix.size() && part.at(prefix.size()) == u'.'))
            return true;
    return false;
}

// Collects the scopes that touch the range under the syntax key. Null scopes and scopes without a
// name are left out, so callers can read the name without a check.
QList<FoundScope> scopesIn(const ScopesProtocol& scopes, Range range)
{
    QList<FoundScope> found;
    scopes.enumerateScopesForKey(SyntaxKey, QStringView(), range, [&](const ScopePtr& scope, Index, bool&) {
        if (scope && scope->name())
            found.append({ scope->name()->text(), scope->range(), scope->depth() });
    });
    return found;
}

// Quoted strings; the grammar marks bare arguments as unquoted strings, which are command text here.
bool isQuotedString(const QString& name)
{
    return hasPrefix(name, u"string") && !hasPrefix(name, u"string.unquoted");
}

// The scopes the caret stands in: a scope that ends at the caret holds it unless its last character closes
// it (a closing quote), so the caret right after a comment or an unclosed string is inside, and after a
// closed string outside.
QList<FoundScope> scopesAtCaret(const ScopesProtocol& scopes, Index location)
{
    const Index length = scopes.string().length();
    // The character before the caret is the one examined, since a scope that ends at the caret
    // covers that character and not the next. At location 0 there is none, so the first character
    // is taken instead, or an empty range in an empty document.
    const Range around(location > 0 ? location - 1 : 0, location > 0 ? 1 : 0);
    const QList<FoundScope> near = scopesIn(scopes, around.length ? around : Range(0, std::min<Index>(1, length)));
    QList<Range> closings;
    for (const FoundScope& scope : near)
        if (hasPrefix(scope.name, u"punctuation.definition.string.end") || hasPrefix(scope.name, u"punctuation.section.bracket.curly.variable.end"))
            closings.append(scope.range);
    QList<FoundScope> result;
    for (const FoundScope& scope : near) {
        // A scope that starts at the caret lies after it and is dropped. At the very start of the
        // document such a scope is kept, or the caret at 0 would stand in no scope at all.
        if (scope.range.location >= location && !(scope.range.location == 0 && location == 0))
            continue;
        if (scope.range.end() < location)
            continue;
        // For "ab" with its quotes, the string covers 0 to 4 and the closing quote 3 to 4. With
        // the caret at 4 the quote ends there too and lies in the string, so the string is
        // dropped; with the caret at 3 the string ends later and stays. A closing mark does not
        // close itself, hence the comparison of the ranges.
        if (scope.range.end() == location && location != 0) {
            bool closed = false;
            for (const Range& closing : closings)
                if (closing.end() == location && closing.location >= scope.range.location && !(closing == scope.range))
                    closed = true;
            if (closed)
                continue;
        }
        result.append(scope);
    }
    // Deepest scopes come first. The callers walk the list and stop at the first scope that
    // decides, so this order makes the innermost context win.
    std::stable_sort(result.begin(), result.end(), [](const FoundScope& a, const FoundScope& b) { return a.depth > b.depth; });
    return result;
}

// The end of a range is exclusive: a range at 3 of length 2 holds 3 and 4, not 5.
bool rangesContain(const QList<Range>& ranges, Index index)
{
    for (const Range& r : ranges)
        if (index >= r.location && index < r.end())
            return true;
    return false;
}

QList<Range> rangesOf(const QList<FoundScope>& scopes, const std::function<bool(const QString&)>& test)
{
    QList<Range> ranges;
    for (const FoundScope& scope : scopes)
        if (test(scope.name))
            ranges.append(scope.range);
    return ranges;
}

// Gives the index just after the nearest line break before the location, or 0 on the first line. A
// location that directly follows a line break is returned unchanged.
Index lineStart(const TextString& string, Index location)
{
    Index start = location;
    while (start > 0) {
        const char16_t c = string.characterAtIndex(start - 1);
        if (c == u'\n' || c == u'\r')
            break;
        --start;
    }
    return start;
}

// Words that come before the command they run.
bool isCommandPrefixWord(const QString& word)
{
    static const QSet<QString> words { "if", "then", "else", "elif", "do", "while", "until", "time", "!", "{", "(" };
    return words.contains(word);
}

// -- Bash names --

const QString& fixedVariableLines()
{
    // Built once, on first use, in the same line format that decodeBashOutput keeps, so it can be
    // appended to bash's own list. Names that bash also listed do no harm, as dynamicCompletions
    // skips repeated names.
    static const QString lines = [] {
        const char* names[] = { "BASH", "BASH_ARGC", "BASH_ARGV", "BASH_COMMAND", "BASH_EXECUTION_STRING",
            "BASH_LINENO", "BASH_REMATCH", "BASH_SOURCE", "BASH_SUBSHELL", "BASH_VERSINFO", "BASH_VERSION",
            "COMP_CWORD", "COMP_LINE", "COMP_POINT", "COMP_WORDBREAKS", "COMP_WORDS", "DIRSTACK", "EUID",
            "FUNCNAME", "GROUPS", "HISTCMD", "HOSTNAME", "HOSTTYPE", "LINENO", "MACHTYPE", "OLDPWD", "OPTARG",
            "OPTIND", "OSTYPE", "PIPESTATUS", "PPID", "PWD", "RANDOM", "REPLY", "SECONDS", "SHELLOPTS", "SHLVL",
            "UID", "CDPATH", "COLUMNS", "COMPREPLY", "EMACS", "FCEDIT", "FIGNORE", "GLOBIGNORE", "HISTCONTROL",
            "HISTFILE", "HISTFILESIZE", "HISTIGNORE", "HISTSIZE", "HISTTIMEFORMAT", "HOME", "HOSTFILE", "IFS",
            "IGNOREEOF", "INPUTRC", "LANG", "LC_ALL", "LC_COLLATE", "LC_CTYPE", "LC_MESSAGES", "LC_NUMERIC",
            "LINES", "MAIL", "MAILCHECK", "MAILPATH", "OPTERR", "PATH", "POSIXLY_CORRECT", "PROMPT_COMMAND", "PS1",
            "PS2", "PS3", "PS4", "SHELL", "TIMEFORMAT", "TMOUT", "TMPDIR", "auto_resume", "histchars" };
        QString text;
        for (const char* name : names)
            text += QStringLiteral("completion:variable:%1\n").arg(QLatin1String(name));
        return text;
    }();
    return lines;
}

// The lock guards names, date and provider. The counter is atomic because it is raised and read
// without the lock.
struct BashNamesCache {
    std::mutex lock;
    std::optional<QString> names; // what bash listed; empty text after a failure
    QDateTime date;
    ShellCompletionModule::NamesProvider provider;
    std::atomic<int> runs { 0 };
};

BashNamesCache& bashCache()
{
    static BashNamesCache cache;
    return cache;
}

// Lists all kinds in a single bash process; -P puts "completion:KIND:" before each name. The order
// of the kinds matters, because dynamicCompletions keeps the first line for a name: echo, listed
// as a builtin and again as a command, becomes a builtin. Returns nullopt when bash did not start.
std::optional<QByteArray> runCompgen()
{
    QStringList calls;
    for (const char* kind : { "function", "arrayvar", "keyword", "builtin", "command", "signal", "variable" })
        calls.append(QStringLiteral("compgen -P 'completion:%1:' -A %1;").arg(QLatin1String(kind)));
    std::optional<QByteArray> output;
    // Whatever bash printed counts, also when it was stopped at the time limit.
    ShellTask::executeTask(QStringLiteral("/bin/bash"), { QStringLiteral("-c"), calls.join(QStringLiteral("\t ")) },
        RunEnvironment::environmentForLanguage(nullptr), {}, nullptr, 30, ShellTask::Option::RawOutput,
        [&output](const ShellTaskResult& result) {
            // The handler writes to a local variable through a reference, so this relies on it
            // having run before executeTask returns.
            if (!result.notStarted)
                output = result.outputData;
        });
    return output;
}

// -- Candidates --

CompletionPtr candidate(const QString& string, const QString& kind = {})
{
    auto item = std::make_shared<Completion>();
    item->string = string;
    item->kind = kind;
    return item;
}

// Gives the value for a keyword's "manpage" entry. Opening and closing words such as if and fi
// share one; a keyword not in the table gives an empty string, and the caller then sets no entry.
QString keywordPage(const QString& keyword)
{
    static const QHash<QString, QString> pages {
        { "[[", "bash [[ expression ]]" },
        { "case", "bash case word in [" },
        { "esac", "bash case word in [" },
        { "if", "bash if list; then list;" },
        { "fi", "bash if list; then list;" },
        { "for", "bash for name [ in word ]" },
        { "select", "bash select name [ in word ]" },
        { "while", "bash while list; do list;" },
        { "until", "bash until list; do list;" },
    };
    return pages.value(keyword);
}

// These names can be read as $? or $1 but not assigned with "=", so dynamicCompletions leaves them
// out where it offers names to assign.
bool isSpecialParameter(const QString& name)
{
    static const QSet<QString> names { "*", "@", "#", "?", "-", "$", "!", "_", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9" };
    return names.contains(name);
}

} // namespace

ShellCompletionModule::ShellCompletionModule() = default;
// Destroying a std::unique_ptr needs the complete type it points to, and PathCompletionModule is
// complete here through its include.
ShellCompletionModule::~ShellCompletionModule() = default;

// -- Bash names --

QString ShellCompletionModule::decodeBashOutput(const QByteArray& output)
{
    QString text;
    text.reserve(output.size());
    // The output is split before it is decoded, so bytes that are not valid UTF-8 cost one line
    // and not the whole list. Lines without the prefix, such as other text bash printed, are
    // dropped too. Each line kept ends with a line feed, so more lines can be appended to the
    // result.
    for (const QByteArray& line : output.split('\n')) {
        const QString decoded = QString::fromUtf8(line);
        if (decoded.contains(QChar(QChar::ReplacementCharacter)) || !decoded.startsWith(QLatin1String("completion:")))
            continue;
        text += decoded;
        text += u'\n';
    }
    return text;
}

// Returns the cached list while it is younger than BashNamesSeconds, otherwise runs the provider
// or bash and stores the result. A failure is stored as empty text and also lasts that long, so a
// bash that fails is not started again for every request. An empty result comes back without the
// fixed variables, because completionTarget takes empty to mean that bash gave nothing.
QString ShellCompletionModule::bashNames()
{
    BashNamesCache& cache = bashCache();
    NamesProvider provider;
    {
        std::lock_guard lock(cache.lock);
        if (cache.names && cache.date.isValid() && cache.date.secsTo(QDateTime::currentDateTimeUtc()) < BashNamesSeconds)
            return cache.names->isEmpty() ? QString() : *cache.names + fixedVariableLines();
        // The provider is copied so that the slow run below happens without the lock, and other
        // threads can still use the cache. Two threads that both find the list out of date may
        // both run it; the last to finish sets the cache.
        provider = cache.provider;
    }
    // Counted before the run, so failed runs count as well, while answers from the cache do not.
    ++cache.runs;
    const std::optional<QByteArray> output = provider ? provider() : runCompgen();
    const QString names = output ? decodeBashOutput(*output) : QString();
    std::lock_guard lock(cache.lock);
    cache.names = names;
    cache.date = QDateTime::currentDateTimeUtc();
    return names.isEmpty() ? QString() : names + fixedVariableLines();
}

// Names already cached stay in use until they are too old or clearBashNames is called. An empty
// provider brings back the run of bash.
void ShellCompletionModule::setBashNamesProvider(NamesProvider provider)
{
    std::lock_guard lock(bashCache().lock);
    bashCache().provider = std::move(provider);
}

// Forgets the names, their date and the count of runs, but keeps the provider, so the next
// bashNames call asks that provider again.
void ShellCompletionModule::clearBashNames()
{
    std::lock_guard lock(bashCache().lock);
    bashCache().names.reset();
    bashCache().date = {};
    bashCache().runs = 0;
}

int ShellCompletionModule::bashRunCount()
{
    return bashCache().runs.load();
}

// -- Target --

std::optional<QString> ShellCompletionModule::commandTarget(Index location, const ScopesProtocol& scopes)
{
    // Finds the command that the text before the caret belongs to, by reading from the start of
    // the line or of the innermost command context. With the caret at the end of "ls | sort " the
    // result is "sort". A location equal to the length is valid: it is the caret at the end of the
    // document.
    const TextString& string = scopes.string();
    if (location == NotFound || location > string.length())
        return std::nullopt;
    const QList<FoundScope> atCaret = scopesAtCaret(scopes, location);
    // Inside a quoted string that is not interpolated, or a comment, nothing is a command.
    for (const FoundScope& scope : atCaret) {
        // The scopes come deepest first, so reaching a substitution before any quoted string means
        // the caret is in code again, as in "$(git " within double quotes. The outer string must
        // not end the search then.
        if (hasPrefix(scope.name, u"string.interpolated") || hasPrefix(scope.name, u"meta.scope.subshell"))
            break;
        if (isQuotedString(scope.name) || hasPrefix(scope.name, u"comment"))
            return std::nullopt;
    }
    // The command context: the deepest of the script, a command substitution or an interpolated string.
    Range context = Range::invalid();
    for (const FoundScope& scope : atCaret) {
        if (hasPrefix(scope.name, u"source") || hasPrefix(scope.name, u"string.interpolated")
            || hasPrefix(scope.name, u"meta.scope.subshell")) {
            context = scope.range;
            break;
        }
    }
    if (context.location == NotFound)
        return std::nullopt;
    // Reading starts at the later of the two, so text on earlier lines does not take part, nor
    // does text before the substitution that holds the caret.
    Index start = std::max(lineStart(string, location), context.location);
    // Inside a command substitution the "$(" opens it.
    if (start == context.location && context.location > 0) {
        // At most three characters are read and none past the caret, enough to tell "$((" from
        // "$(". The first is arithmetic and holds no command. The opening is stepped over because
        // a backtick is not among the separators below and could otherwise become part of the
        // command word.
        const QString opening = string.substringWithRange(Range(context.location, std::min<Index>(3, location - context.location)));
        if (opening.startsWith(QLatin1String("$((")))
            return std::nullopt;
        if (opening.startsWith(QLatin1String("$(")))
            start += 2;
        else if (opening.startsWith(u'`'))
            start += 1;
    }
    if (start >= location)
        return std::nullopt;
    const Range scan(start, location - start);
    const QList<FoundScope> inScan = scopesIn(scopes, scan);
    // Marks such as quotes are left out of the word. The two exceptions must reach the tests in
    // the loop: a subshell's parenthesis has to start a new command there, and the characters of a
    // logical-expression mark are read like other text.
    const QList<Range> punctuation = rangesOf(inScan, [](const QString& n) {
        return hasPrefix(n, u"punctuation.definition") && !hasPrefix(n, u"punctuation.definition.logical-expression")
            && !hasPrefix(n, u"punctuation.definition.subshell");
    });
    const QList<Range> escapes = rangesOf(inScan, [](const QString& n) { return hasPrefix(n, u"constant.character.escape"); });
    const QList<Range> dollarQuoted = rangesOf(inScan, [](const QString& n) { return hasPrefix(n, u"string.quoted.single.dollar"); });
    const QList<Range> quoted = rangesOf(inScan, [](const QString& n) {
        return hasPrefix(n, u"string.quoted.double") || hasPrefix(n, u"string.quoted.single");
    });

    QString word;
    // Holds one flag for each character of word, so both must grow and be cleared together. A true
    // flag marks text from a $'…' string, whose backslash escapes are still to be decoded.
    QList<bool> marked;
    // Set once a blank has ended the command word. From then on arguments are skipped until a
    // separator starts a new command.
    bool done = false;
    bool assignment = false;
    auto reset = [&] {
        word.clear();
        marked.clear();
        done = false;
        assignment = false;
    };
    // The order of the tests matters. Marks go first so that quotes vanish; $'…' text goes before
    // the escapes so that its backslashes survive for the decoder, and before the quoted ranges,
    // which include it. The escapes go before the quoted ranges so that a backslash in double
    // quotes is dropped.
    for (Index i = scan.location; i < scan.end(); ++i) {
        const QChar c = QChar(string.characterAtIndex(i));
        if (rangesContain(punctuation, i))
            continue;
        if (rangesContain(dollarQuoted, i)) {
            if (!done) {
                word += c;
                marked.append(true);
            }
            continue;
        }
        // An escaped character joins the word without its backslash and without the tests for
        // blanks and separators, so a blank escaped in a command's name does not end the name.
        if (rangesContain(escapes, i)) {
            if (c == u'\\')
                continue;
            if (!done) {
                word += c;
                marked.append(false);
            }
            continue;
        }
        if (rangesContain(quoted, i)) {
            if (!done) {
                word += c;
                marked.append(false);
            }
            continue;
        }
        if (c == u'$' && i + 1 < scan.end() && string.characterAtIndex(i + 1) == u'\'') {
            // A $'…' string the grammar did not mark (it does not at a command's start): read to its closing quote.
            Index j = i + 2;
            QString run;
            // A backslash is taken together with the character after it, so \' does not end the
            // string. The loop stops on the closing quote, or at the end of the scan when the
            // string is still open, and the outer loop then steps past that position.
            while (j < scan.end() && string.characterAtIndex(j) != u'\'') {
                if (string.characterAtIndex(j) == u'\\' && j + 1 < scan.end())
                    run += QChar(string.characterAtIndex(j++));
                run += QChar(string.characterAtIndex(j++));
            }
            if (!done) {
                word += run;
                marked.append(QList<bool>(run.size(), true));
            }
            // This is the index of the closing quote; the increment of the outer loop moves beyond
            // it.
            i = j;
            continue;
        }
        if (c == u'\t' || c == u' ') {
            // A word with "=" before the command is an assignment, and the command is still to
            // come: in "FOO=1 make " the blank after 1 clears "FOO1", and the next blank completes
            // "make".
            if (assignment)
                reset();
            else if (!word.isEmpty()) {
                // Words like "while" or "then" are dropped, and the next word is taken: "while
                // grep " gives "grep".
                if (!done && isCommandPrefixWord(word))
                    reset();
                else
                    done = true;
            }
        } else if (QStringView(u"&;<>|(){}").contains(c)) {
            reset();
        } else if (c == u'=' && !done) {
            // This counts only while the command word is being read. In "dd if=x " the word "dd"
            // is already complete, so the "=" of the argument does not discard it.
            assignment = true;
        } else if (c == u'!' && word.isEmpty()) {
        } else if (c == u'\\') {
            // A backslash outside an escape scope (the grammar gave it none): it escapes the next character.
        } else if (!done) {
            word += c;
            marked.append(false);
        }
    }
    // A target needs a blank after the word. With the caret directly after "gi" the name is still
    // being typed, and the result is nullopt, so that command names can be offered.
    if (!done || word.isEmpty())
        return std::nullopt;
    // Runs of a $'…' string take their decoded value.
    QString target;
    // Decoding works on runs of equal flags, not on single characters, because one escape spans
    // several. The word typed as $'gi\x74' is one marked run and becomes "git".
    for (qsizetype i = 0; i < word.size();) {
        qsizetype j = i;
        while (j < word.size() && marked.value(j) == marked.value(i))
            ++j;
        const QString part = word.mid(i, j - i);
        target += marked.value(i) ? decodeAnsiCString(part) : part;
        i = j;
    }
    if (target.isEmpty())
        return std::nullopt;
    return target;
}

std::optional<QString> ShellCompletionModule::completionTarget(Index location, const ScopesProtocol& scopes,
    CompletionController&, CompletionTargetState&, CompletionContext&)
{
    std::lock_guard lock(m_lock);
    // A first call may wait here while bash runs, with m_lock held, so other requests to the same
    // module wait as well. When bash gave no names, no target is reported.
    if (bashNames().isEmpty())
        return std::nullopt;
    return commandTarget(location, scopes);
}

// -- Options --

CompletionList ShellCompletionModule::optionsOfPage(const AttributedStringValue& page, const QString& target)
{
    // Builds one candidate for each distinct option marked in the manual page. byString maps the
    // option's text to its index in the list, and beganLine tells whether the mention now stored
    // began a line.
    CompletionList options;
    QHash<QString, qsizetype> byString;
    QHash<QString, bool> beganLine;
    const QString text = page.qString();
    const QVariant description = QVariant::fromValue(page);
    page.enumerateAttribute(ManPageReader::OptionAttributeName, Range(0, page.length()),
        AttributeEnumerationOption::None, [&](const QVariant& value, Range range, bool*) {
            if (!value.toBool())
                return;
            QString option = text.mid(range.location, range.length).simplified();
            QString insertion;
            static const QRegularExpression separator(QStringLiteral("[= <\\[]"));
            const qsizetype cut = option.indexOf(separator);
            if (cut >= 0) {
                QString argument = option.mid(option.at(cut) == u'=' ? cut + 1 : cut);
                if (!argument.isEmpty()) {
                    QString blank;
                    if (argument.startsWith(u' ')) {
                        blank = QStringLiteral(" ");
                        argument.remove(0, 1);
                    }
                    // An argument already in angle or square brackets is kept as it is; others get
                    // angle brackets.
                    const bool wrapped = (argument.startsWith(u'<') && argument.endsWith(u'>'))
                        || (argument.startsWith(u'[') && argument.endsWith(u']'));
                    if (!wrapped)
                        argument = u'<' + argument + u'>';
                    insertion = blank + QStringLiteral("<#") + argument + QStringLiteral("#>");
                    option.truncate(option.at(cut) == u'=' ? cut + 1 : cut);
                }
            }
            // An option that begins a line of the page keeps its place over later mentions.
            Index lineBegin = range.location;
            while (lineBegin > 0 && (text.at(lineBegin - 1) == u'\t' || text.at(lineBegin - 1) == u' '))
                --lineBegin;
            const bool startsLine = lineBegin == 0 || text.at(lineBegin - 1) == u'\n';
            // A stored mention that began a line is final. Otherwise the later mention replaces it
            // at the same index: one at 100 inside a sentence gives way to one at 900 that begins
            // a line, and the priority becomes 32767 - 900 = 31867.
            const auto earlier = byString.constFind(option);
            if (earlier != byString.constEnd() && beganLine.value(option))
                return;
            auto item = std::make_shared<Completion>();
            item->string = option;
            item->description = description;
            // Earlier options first; the priority is a signed 16-bit field and never goes below 0.
            item->priority = short(32767 - std::min<qsizetype>(range.location, 32767));
            // Each option carries the whole page as its description, so this range is what locates
            // the option within it.
            item->extraData.insert(QStringLiteral("descriptionRange"), QVariant::fromValue(range));
            item->type = target.toLower();
            item->kind = QStringLiteral("command option");
            item->insertion = insertion;
            if (earlier != byString.constEnd()) {
                options[*earlier] = item;
            } else {
                byString.insert(option, options.size());
                options.append(item);
            }
            beganLine.insert(option, startsLine);
        });
    return options;
}

// -- Candidates --

std::optional<CompletionEntryList> ShellCompletionModule::dynamicCompletions(Range range, const ScopesProtocol& scopes,
    const QString&, const std::optional<QString>& target, CompletionContext& context)
{
    std::lock_guard lock(m_lock);
    const TextString& string = scopes.string();
    const Index location = range.location;
    if (location == NotFound || location > string.length())
        return std::nullopt;
    // Holds the text of the caret's line up to the start of the range. The checks for an open "${"
    // or "$((" and for a command's start use this text, so they do not see earlier lines.
    const QString before = string.substringWithRange(Range(lineStart(string, location), location - lineStart(string, location)));

    // 1. Where the caret stands.
    bool singleQuoted = false;
    bool arithmetic = false;
    bool interpolated = false;
    bool plainString = false;
    bool bracedVariable = false;
    bool nameStart = false;
    // The innermost scope that decides sets one flag and ends the walk. A substitution inside a
    // string therefore counts as code and not as a string.
    for (const FoundScope& scope : scopesAtCaret(scopes, location)) {
        if (hasPrefix(scope.name, u"comment"))
            return std::nullopt;
        if (isQuotedString(scope.name) || hasPrefix(scope.name, u"string.interpolated") || hasPrefix(scope.name, u"string.other.math")) {
            if (hasPrefix(scope.name, u"string.quoted.single"))
                singleQuoted = true;
            else if (hasPrefix(scope.name, u"string.other.math"))
                arithmetic = true;
            else if (hasPrefix(scope.name, u"string.interpolated"))
                interpolated = true;
            else
                plainString = true;
            break;
        }
        if (hasPrefix(scope.name, u"meta.parameter-expansion") || hasPrefix(scope.name, u"variable.other.bracket.shell")) {
            bracedVariable = true;
            break;
        }
        if (hasPrefix(scope.name, u"meta.scope.subshell") || hasPrefix(scope.name, u"source"))
            break;
    }
    // What the grammar marks only once it is closed: "${" and "$((" still open before the caret.
    {
        // "${" counts as open when no "}" follows its last occurrence on the line. nameStart also
        // asks that the range start directly after "${", since that is the one place within braces
        // where variable names are offered.
        const qsizetype brace = before.lastIndexOf(QLatin1String("${"));
        if (!bracedVariable && brace >= 0 && before.indexOf(u'}', brace) < 0) {
            bracedVariable = true;
        }
        if (bracedVariable && before.endsWith(QLatin1String("${")))
            nameStart = true;
        const qsizetype math = before.lastIndexOf(QLatin1String("$(("));
        if (!arithmetic && math >= 0 && before.indexOf(QLatin1String("))"), math) < 0)
            arithmetic = true;
        // Covers arithmetic that is already closed after the caret: the grammar's subshell scope
        // then begins with "$((", which tells it from a command substitution.
        if (!singleQuoted && !plainString && !interpolated) {
            for (const FoundScope& scope : scopesAtCaret(scopes, location))
                if (hasPrefix(scope.name, u"meta.scope.subshell") && string.substringWithRange(Range(scope.range.location, std::min<Index>(3, scope.range.length))) == QLatin1String("$(("))
                    arithmetic = true;
        }
    }

    CompletionEntryList result;

    // 2. The options of the command.
    if (!bracedVariable && !singleQuoted && !plainString && !arithmetic && target && location > 0) {
        const char16_t previous = string.characterAtIndex(location - 1);
        if (previous == u' ' || previous == u'\t') {
            if (const std::optional<AttributedStringValue> page = ManPageController::shared().manPage(*target, std::nullopt)) {
                CompletionEntryGroup group;
                group.target = *target;
                group.items = optionsOfPage(*page, *target);
                result.append(CompletionEntry::withGroups({ group }));
            }
        }
    }

    // 3. Paths.
    if (!m_pathModule)
        m_pathModule = std::make_unique<PathCompletionModule>();
    // Paths are searched with settings made from the scopes of the whole document. The path module
    // is kept between calls, so every setting below is made anew before its dynamicCompletions is
    // called; one left out would still hold the ranges of the previous request.
    const Range whole(0, string.length());
    const QList<FoundScope> all = scopesIn(scopes, whole);
    {
        std::vector<bool> inString(size_t(string.length()), false);
        QList<FoundScope> strings;
        for (const FoundScope& scope : all)
            if (isQuotedString(scope.name) || hasPrefix(scope.name, u"string.interpolated"))
                strings.append(scope);
        // Outer scopes come first, so that inner ones overwrite their flags: a command
        // substitution inside a string turns its part back to false, and a string within that
        // substitution turns its own part to true.
        std::stable_sort(strings.begin(), strings.end(), [](const FoundScope& a, const FoundScope& b) { return a.depth < b.depth; });
        for (const FoundScope& scope : strings) {
            const bool value = !hasPrefix(scope.name, u"string.interpolated");
            for (Index i = scope.range.location; i < std::min(scope.range.end(), string.length()); ++i)
                inString[size_t(i)] = value;
        }
        QList<Range> outside;
        // Joins the characters outside strings into ranges. In ls "a b" c the string covers 3 to
        // 8, which leaves the ranges 0 to 3 and 8 to 10.
        for (Index i = 0; i < string.length();) {
            if (inString[size_t(i)]) {
                ++i;
                continue;
            }
            Index j = i;
            while (j < string.length() && !inString[size_t(j)])
                ++j;
            outside.append(Range(i, j - i));
            i = j;
        }
        m_pathModule->setUnescapeMetaCharactersInRanges(outside);
    }
    // Inside quotes a blank in a path needs no backslash, so results are escaped only outside
    // them.
    m_pathModule->setEscapeMetaCharactersInResult(!plainString && !singleQuoted);
    m_pathModule->setIgnoredCharacterRanges(rangesOf(all, [](const QString& n) {
        return hasPrefix(n, u"punctuation.definition.string") || hasPrefix(n, u"comment");
    }));
    // Covers variables in use. The name on the left of an assignment is excluded.
    const QList<Range> variables = rangesOf(all, [](const QString& n) {
        return (hasPrefix(n, u"variable") || hasPrefix(n, u"string.other") || hasPrefix(n, u"punctuation.definition.variable"))
            && !hasPrefix(n, u"variable.other.assignment");
    });
    // In an interpolated string the search is limited to the interpolated strings. Elsewhere it is
    // the reverse: the caret's line is searched, and the interpolated strings join the void
    // ranges.
    if (interpolated) {
        m_pathModule->setPathSearchRanges(rangesOf(all, [](const QString& n) { return hasPrefix(n, u"string.interpolated"); }));
        m_pathModule->setVoidRanges(variables);
    } else {
        QList<Range> voids = variables + rangesOf(all, [](const QString& n) { return hasPrefix(n, u"string.interpolated"); });
        m_pathModule->setVoidRanges(voids);
        Index lineEnd = location;
        while (lineEnd < string.length() && string.characterAtIndex(lineEnd) != u'\n')
            ++lineEnd;
        const Index start = lineStart(string, location);
        m_pathModule->setPathSearchRanges(QList<Range> { Range(start, lineEnd - start) });
    }
    // Set when the first group of the first path entry has items. It later holds back commands,
    // keywords, signals and names to assign, but not the "$NAME" candidates.
    bool pathCandidates = false;
    if (const std::optional<CompletionEntryList> paths = m_pathModule->dynamicCompletions(range, scopes, QString(), target, context)) {
        if (!paths->isEmpty() && !paths->first()->groups().isEmpty())
            pathCandidates = !paths->first()->groups().first().items.isEmpty();
        result += *paths;
    }

    // 4. Inside single quotes only paths.
    if (singleQuoted)
        return result;

    // 5. The names: bash's, then the document's.
    QString names = bashNames();
    // Both ends count, so a name that merely borders on the range is left out. Otherwise the word
    // being typed would be offered as its own completion.
    auto touchesCaret = [&range](Range r) { return r.location <= range.end() && r.end() >= range.location; };
    const QString text = string.toQString();
    // The "=" is checked by a lookahead and is not part of the match, so the match is the bare
    // name.
    static const OnigRegexpPtr assignmentName = OnigRegexp::compile(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*(?==)"));
    for (const FoundScope& scope : all) {
        if (!hasPrefix(scope.name, u"source.shell"))
            continue;
        Index at = scope.range.location;
        while (assignmentName && at < scope.range.end()) {
            // This loop can be long in a large document, so a cancelled request is given up here.
            if (isCurrentThreadCancelled())
                return std::nullopt;
            const std::optional<OnigResult> match = assignmentName->search(text, Range(at, scope.range.end() - at));
            if (!match)
                break;
            const Range found = match->bodyRange();
            // Moves on by at least one character, so the search cannot stay in place. In "FOO=1;
            // BAR=2" it goes on from 3 and finds BAR at 7.
            at = std::max(found.end(), at + 1);
            bool excluded = false;
            for (const FoundScope& other : all)
                if ((isQuotedString(other.name) || hasPrefix(other.name, u"comment")) && found.location >= other.range.location
                    && found.location < other.range.end())
                    excluded = true;
            if (!excluded && !touchesCaret(found))
                names += QStringLiteral("\ncompletion:variable:%1\n").arg(match->body());
        }
    }
    // Variables on lines that start before this offset in names get a "manpage" entry that
    // searches the bash page; those appended after it do not.
    const qsizetype documentVariablesAt = names.size();
    for (const FoundScope& scope : all) {
        if (!hasPrefix(scope.name, u"variable") || touchesCaret(scope.range))
            continue;
        // Reduces an expansion to its name: "$HOME" gives HOME, and "${HOME:-x}" gives HOME
        // because reading stops at the colon. "${#list}" leaves nothing and is skipped.
        QString name = string.substringWithRange(scope.range);
        if (name.startsWith(u'$')) {
            name.remove(0, 1);
            if (name.startsWith(u'{')) {
                qsizetype end = 1;
                while (end < name.size() && (name.at(end).isLetterOrNumber() || name.at(end) == u'_'))
                    ++end;
                name = name.mid(1, end - 1);
            }
        }
        if (!name.isEmpty())
            names += QStringLiteral("\ncompletion:variable:%1\n").arg(name);
    }
    // Functions count when their name ends before the caret; scopes for calls are left out, as
    // they define nothing.
    for (const FoundScope& scope : all) {
        if (!hasPrefix(scope.name, u"entity.name.function") || hasPrefix(scope.name, u"entity.name.function.call")
            || scope.range.end() > location || touchesCaret(scope.range))
            continue;
        names += QStringLiteral("\ncompletion:function:%1\n").arg(string.substringWithRange(scope.range));
    }

    CompletionList items;
    // 6. Redirection.
    static const QRegularExpression afterRedirection(QStringLiteral("[<>&]+\\s*$"));
    // The second test is needed because a redirection sign resets the target: after "ls " there is
    // a target, after "ls >" there is none, yet ">" is still offered.
    if (target || afterRedirection.match(QStringView(text).left(location)).hasMatch())
        items.append(candidate(QStringLiteral(">")));

    // 7. Where a variable may be assigned.
    static const QSet<QString> declaring { "export", "declare", "typeset", "env", "readonly", "local" };
    static const QRegularExpression commandStart(QStringLiteral("(?:^|`|\\$\\()\\s*$"));
    // Names to assign fit after a declaring command such as export, or where the line, a backtick
    // or "$(" has only blanks before the caret.
    const bool assignmentPosition = (target && declaring.contains(target->toLower())) || commandStart.match(before).hasMatch();

    // 8. Candidates.
    QSet<QString> seen;
    qsizetype lineAt = 0;
    // Leading and doubled line feeds leave empty lines here, which the prefix test skips. lineAt
    // adds one to each line's size for the line feed that split removed, so that it stays
    // comparable with documentVariablesAt.
    for (QStringView line : QStringView(names).split(u'\n')) {
        const qsizetype thisLine = lineAt;
        lineAt += line.size() + 1;
        if (!line.startsWith(u"completion:"))
            continue;
        // The prefix "completion:" has 11 characters. "variable:PATH" then splits at its first
        // colon, so a name that contains a colon itself stays whole. A line with no second colon,
        // as when output was cut off, is skipped.
        const QStringView rest = line.mid(11);
        const qsizetype colon = rest.indexOf(u':');
        if (colon < 0)
            continue;
        const QString kind = rest.left(colon).toString();
        const QString name = rest.mid(colon + 1).toString();
        if (name.isEmpty() || seen.contains(name))
            continue;
        // A name is used once across all kinds. Since bash's lines come first, a document variable
        // that bash also knows keeps bash's entry.
        seen.insert(name);
        if (kind == QLatin1String("variable") || kind == QLatin1String("arrayvar")) {
            // The name is escaped so that characters with a meaning in a pattern match themselves.
            QString manpage;
            if (thisLine < documentVariablesAt)
                manpage = QStringLiteral("bash /^\\s*%1(\\s+|$)/").arg(OnigRegexp::escapedPatternForString(name));
            auto variable = [&](const QString& string) {
                CompletionPtr item = candidate(string, QStringLiteral("variable"));
                if (!manpage.isEmpty())
                    item->extraData.insert(QStringLiteral("manpage"), manpage);
                return item;
            };
            // Within "${…}" the bare name is offered, without "$". Past the start of the name
            // nothing is added, and the other kinds are held back further down.
            if (bracedVariable) {
                if (nameStart)
                    items.append(variable(name));
                continue;
            }
            if (arithmetic) {
                items.append(variable(name));
                continue;
            }
            // The insertion adds "=" to the bare name, so after "export " both PATH with "=" and
            // $PATH are offered.
            if (!plainString && !pathCandidates && assignmentPosition && !isSpecialParameter(name)) {
                CompletionPtr item = variable(name);
                item->insertion = QStringLiteral("=");
                items.append(item);
            }
            CompletionPtr dollar = variable(u'$' + name);
            dollar->scope = QStringLiteral("source|string.quoted|string.unquoted|string.interpolated=source|string.interpolated");
            // A CompletionPtr is shared, so a real copy is needed: changing the scope on the first
            // item would change both. The copy has a scope for quoted strings and asks for a
            // prefix of one character before the pop-up.
            CompletionPtr quoted = dollar->copy();
            quoted->scope = QStringLiteral("source|string.quoted|string.unquoted|string.interpolated=string.quoted|string.unquoted");
            quoted->requiredPopUpPrefixLength = 1;
            items.append(dollar);
            items.append(quoted);
            continue;
        }
        // What remains are words that begin a command, so a known target rules them out. An
        // interpolated string does not, as its content is code.
        if (plainString || bracedVariable || arithmetic || pathCandidates || target)
            continue;
        // A builtin gets the kind "command", so the two description methods below treat it like a
        // program; its type and the "_builtin" entry tell it apart.
        if (kind == QLatin1String("builtin")) {
            CompletionPtr item = candidate(name, QStringLiteral("command"));
            item->type = QStringLiteral("builtin");
            item->insertion = QStringLiteral(" ");
            item->extraData.insert(QStringLiteral("_builtin"), true);
            items.append(item);
        } else if (kind == QLatin1String("command") || kind == QLatin1String("function")) {
            CompletionPtr item = candidate(name, kind);
            item->insertion = QStringLiteral(" ");
            items.append(item);
        } else if (kind == QLatin1String("keyword")) {
            if (name == QLatin1String("]]") || name == QLatin1String("{") || name == QLatin1String("}"))
                continue;
            CompletionPtr item = candidate(name, kind);
            const QString page = keywordPage(name);
            if (!page.isEmpty())
                item->extraData.insert(QStringLiteral("manpage"), page);
            items.append(item);
        } else if (kind == QLatin1String("signal")) {
            items.append(candidate(name));
        }
    }
    // Appended even when items is empty, and last, after the options and the paths.
    result.append(CompletionEntry::withItems(items));
    return result;
}

// Says yes for the kind "command", which includes builtins. For other kinds, functions among them,
// nullopt makes no statement.
std::optional<bool> ShellCompletionModule::shouldProvideDescriptionForCompletion(const Completion& completion)
{
    if (completion.kind == QLatin1String("command"))
        return true;
    return std::nullopt;
}

bool ShellCompletionModule::describeCompletion(const Completion& completion, const std::function<void(const QVariant&)>& handler)
{
    if (completion.kind != QLatin1String("command"))
        return false;
    // The handler is captured by value, so it stays valid if the page arrives after this method
    // has returned. It gets an empty QVariant when there is no page, and it is not called at all
    // when the method returns false.
    ManPageController::shared().getManPage(completion.string, std::nullopt,
        [handler](const std::optional<AttributedStringValue>& page) {
            handler(page ? QVariant::fromValue(*page) : QVariant());
        });
    return true;
}

} // namespace qv
