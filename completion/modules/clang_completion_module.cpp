/*
 * Offers completions for C-family text from libclang. dynamicCompletions hands quoted include
 * paths to the path module and otherwise sends text, grammar and flags to a completer, whose
 * results completionForResult turns into candidates; text that could not be parsed gets plain word
 * completion. The compile flags come from the editor through contextForCompletion. Later steps
 * build on the candidate's kind: functions and macros are described by a man page, and
 * importStatementForCompletion finds the header to include in that page's text.
 */
#include "completion/modules/clang_completion_module.h"

#include "completion/controller/man_page_controller.h"
#include "completion/modules/path_completion_module.h"
#include "completion/modules/word_completion_module.h"
#include "editor/view/editor.h"
#include "foundation/onig_result.h"
#include "foundation/shell_words.h"
#include "foundation/string_lines.h"
#include "foundation/string_regex.h"
#include "foundation/string_transforms.h"
#include "foundation/utf8_string.h"
#include "platform/background_thread.h"
#include "platform/text/attributed_string.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scope_selector_result.h"
#include "syntax/scoped_text_storage_string.h"
#include "syntax/scopes_protocol.h"
#include "syntax/tokenizers/clang_translation_units.h"

#include <clang-c/Index.h>

#include <QSet>

#include <mutex>

namespace qv {

namespace {

const QString CompileFlagsKey = QStringLiteral("compileFlags");
const QString SyntaxKey = QStringLiteral("syntax");

const QSet<QString>& localKindNames()
{
    static const QSet<QString> names { QStringLiteral("local"), QStringLiteral("parameter"), QStringLiteral("param"),
        QStringLiteral("argument"), QStringLiteral("arg") };
    return names;
}

ScopeSelector::Ptr selector(const char* text)
{
    return ScopeSelector::compile(QString::fromLatin1(text), SyntaxKey);
}

bool startsWithWhitespace(const QString& text)
{
    return !text.isEmpty() && (text.front() == u' ' || text.front() == u'\t' || text.front() == u'\n' || text.front() == u'\r');
}

// The ranges of the text that the selector picks out; none when it picks nothing.
QList<Range> selectedRanges(const ScopesProtocol& scopes, const ScopeSelector::Ptr& selector)
{
    // The selector is applied to the whole text, so the ranges count from its start.
    const auto result = scopes.applyScopeSelector(*selector, Range(0, scopes.string().length()));
    return result ? result->ranges() : QList<Range>();
}

// The scopes' text as the storage keeps it (shared, not copied); converted for another kind of text.
UTF8String textOf(const ScopesProtocol& scopes)
{
    const TextString& text = scopes.string();
    // A cancelled thread reads blanks, which need no converting.
    if (isCurrentThreadCancelled())
        return UTF8String();
    if (const auto* stored = dynamic_cast<const ScopedTextStorageString*>(&text))
        return stored->utf8String();
    return UTF8String(text.toQString());
}

// Held for each read and write of the installed completer, but not while a completer runs.
std::mutex completerLock;
ClangCompleter& installedCompleter()
{
    // Made on first use, so it does not depend on the order in which static objects are
    // initialized.
    static ClangCompleter completer;
    return completer;
}

// Returns a copy, so a long parse does not hold the lock and a replacement takes effect from the
// next request on.
ClangCompleter completer()
{
    std::lock_guard lock(completerLock);
    if (installedCompleter())
        return installedCompleter();
    // The fallback ignores the failure text, so a tool failure is reported only for an installed
    // completer.
    return [](const ClangCompletionRequest& request, QString*) { return clangCompletionInProcess(request); };
}

} // namespace

// Setting an empty function brings back completion in this process.
void ClangCompletionModule::setCompleter(ClangCompleter completer)
{
    std::lock_guard lock(completerLock);
    installedCompleter() = std::move(completer);
}

QString ClangCompletionModule::cPreamble()
{
    // <util.h> is a BSD header that glibc lacks; a missing header in front of the user's text would stop
    // the parse, so the list ends without it.
    static const QString preamble = [] {
        QString text;
        for (const char* header : { "assert", "complex", "ctype", "errno", "fenv", "float", "inttypes", "iso646",
                 "limits", "locale", "math", "setjmp", "signal", "stdalign", "stdarg", "stdbool", "stddef", "stdint",
                 "stdio", "stdlib", "stdnoreturn", "string", "tgmath", "time", "wchar", "wctype", "unistd", "signal" })
            text += QStringLiteral("#include <%1.h>\n").arg(QLatin1String(header));
        return text;
    }();
    return preamble;
}

// The words returned are compared elsewhere here: "function" and "macro" decide on man pages,
// "function" on imports and "parameter" on dynamic items. Changing one means changing those places
// too.
QString ClangCompletionModule::kindName(int cursorKind)
{
    switch (cursorKind) {
    case CXCursor_UnexposedDecl:
    case CXCursor_StructDecl:
        return QStringLiteral("struct");
    case CXCursor_UnionDecl:
        return QStringLiteral("union");
    case CXCursor_ClassDecl:
    case CXCursor_ObjCInterfaceDecl:
    case CXCursor_ObjCCategoryDecl:
    case CXCursor_ObjCImplementationDecl:
    case CXCursor_ObjCCategoryImplDecl:
        return QStringLiteral("class");
    case CXCursor_EnumDecl:
        return QStringLiteral("enum");
    case CXCursor_FieldDecl:
    case CXCursor_MemberRef:
        return QStringLiteral("field");
    case CXCursor_EnumConstantDecl:
        return QStringLiteral("constant");
    case CXCursor_FunctionDecl:
    case CXCursor_ConversionFunction:
        return QStringLiteral("function");
    case CXCursor_VarDecl:
    case CXCursor_ObjCIvarDecl:
    case CXCursor_VariableRef:
        return QStringLiteral("variable");
    case CXCursor_ParmDecl:
        return QStringLiteral("parameter");
    case CXCursor_ObjCPropertyDecl:
        return QStringLiteral("property");
    case CXCursor_ObjCInstanceMethodDecl:
    case CXCursor_ObjCClassMethodDecl:
    case CXCursor_CXXMethod:
    case CXCursor_Constructor:
    case CXCursor_Destructor:
        return QStringLiteral("method");
    case CXCursor_TypedefDecl:
        return QStringLiteral("type");
    case CXCursor_Namespace:
    case CXCursor_NamespaceAlias:
    case CXCursor_NamespaceRef:
        return QStringLiteral("namespace");
    // libclang gives this kind to results without a declaration, such as keywords and code
    // patterns.
    case CXCursor_NotImplemented:
        return QStringLiteral("snippet");
    default:
        // The preprocessing kinds from directive to inclusion are consecutive values; a kind
        // outside them gives a null string.
        if (cursorKind >= CXCursor_PreprocessingDirective && cursorKind <= CXCursor_InclusionDirective)
            return QStringLiteral("macro");
        return {};
    }
}

// Sorts the chunks into typed text, what follows it and the result type. For int foo(int x) the
// typed text is "foo", the insertion "(<#int x#>)", the type "int" and the display "foo(<#int
// x#>)". Returns null when there is no typed text or the result is not accessible.
CompletionPtr ClangCompletionModule::completionForResult(const Result& result)
{
    std::optional<QString> typed;       // T
    std::optional<QString> firstTyped;  // F
    std::optional<QString> insertion;   // M
    QString informative;                // I
    std::optional<QString> resultType;  // R
    QList<Range> ranges;
    bool beforeTyped = false;           // B: template text came before the typed text
    bool verticalSpace = false;         // V
    // Text added before any typed text marks the item as insertion only, since what the user types
    // is then not its beginning.
    const auto append = [&](const QString& chunk) {
        insertion = insertion.value_or(QString()) + chunk;
        if (!typed)
            beforeTyped = true;
    };
    for (const Chunk& chunk : result.chunks) {
        switch (chunk.kind) {
        case CXCompletionChunk_TypedText:
            if (!typed) {
                ranges.append(Range(informative.size() + insertion.value_or(QString()).size(), chunk.text.size()));
                typed = chunk.text;
                // With template text in front, the insertion has to hold the typed text as well,
                // at its proper place.
                if (beforeTyped)
                    append(chunk.text);
            } else {
                if (!firstTyped)
                    firstTyped = typed;
                // Places a later selector piece within the display. For "setObject:", "<#id#>", a
                // blank and "forKey:", the second piece starts at 10 + 7 = 17; the first piece
                // counts apart because it is not part of the insertion.
                ranges.append(Range(informative.size() + firstTyped->size() + insertion.value_or(QString()).size(),
                    chunk.text.size()));
                *typed += chunk.text;
                append(chunk.text);
            }
            break;
        case CXCompletionChunk_Placeholder:
            append(QStringLiteral("<#") + chunk.text + QStringLiteral("#>"));
            break;
        case CXCompletionChunk_Informative:
            // Informative text after the typed text is dropped; the part before it goes into the
            // identifier and, except for snippets, the display.
            if (!typed)
                informative += chunk.text;
            break;
        case CXCompletionChunk_ResultType:
            resultType = chunk.text;
            break;
        case CXCompletionChunk_VerticalSpace:
            verticalSpace = true;
            append(chunk.text);
            break;
        default:
            append(chunk.text);
            break;
        }
    }
    // Members the completion point cannot reach (private ones of another class, a library's internals).
    if (!typed || result.availability == CXAvailability_NotAccessible)
        return nullptr;
    const QString kind = kindName(result.cursorKind);

    if (insertion && !insertion->isEmpty()) {
        // Trimming would also remove the blank that parts the insertion from the typed text, so it
        // is noted first and put back as a single one.
        const bool leadingSpace = !beforeTyped && startsWithWhitespace(*insertion);
        trimAndNormalizeWhitespaceIncludingNewlines(*insertion, false);
        if (leadingSpace && !insertion->isEmpty())
            insertion->prepend(u' ');
    }
    if (insertion && verticalSpace && (kind == u"function" || kind == u"method")) {
        // The word boundary has no width, so the match is exactly three characters: blank, brace
        // and line break. The replacement moves the brace to a line of its own.
        if (const std::optional<OnigResult> brace = firstMatchOfRegex(*insertion, RegexPattern("\\b \\{\\n")))
            insertion->replace(brace->rangeAt(0).location, 3, QStringLiteral("\n{\n"));
    }
    // Objective-C selector pieces: the colon belongs to what follows the first piece.
    const QString& lastPiece = firstTyped ? *firstTyped : *typed;
    if (lastPiece.endsWith(u':')) {
        firstTyped = lastPiece.chopped(1);
        if (!insertion)
            insertion = QStringLiteral(":");
        else if (!beforeTyped)
            insertion->prepend(u':');
    }

    auto item = std::make_shared<Completion>();
    item->string = *typed;
    item->identifier = informative + *typed;
    // In libclang a smaller number is the likelier result; here the larger one wins, so 50 becomes
    // 950 and 80 becomes 920. Values above 1000 come out negative.
    item->priority = static_cast<short>(static_cast<quint16>(1000 - int(result.priority)));
    item->kind = kind;
    item->dynamic = localKindNames().contains(kind);
    // Stays empty unless the text to insert differs from the string to match, as with selector
    // pieces.
    item->stringForInsertion = firstTyped.value_or(QString());
    item->insertionOnly = beforeTyped;
    item->type = resultType.value_or(QString());
    item->display = (result.cursorKind == CXCursor_NotImplemented ? QString() : informative)
        + firstTyped.value_or(*typed) + insertion.value_or(QString());
    item->stringRangesInDisplay = ranges;
    if (insertion) {
        if (result.cursorKind == CXCursor_NotImplemented) {
            item->display = QStringLiteral("%1 - snippet").arg(*typed);
            // These keep the spacing libclang gives them; laying them out would put a blank before
            // an opening parenthesis, as in "sizeof (".
            static const QSet<QString> keywords { QStringLiteral("@selector"), QStringLiteral("@protocol"),
                QStringLiteral("@encode"), QStringLiteral("@{"), QStringLiteral("sizeof"), QStringLiteral("typeof") };
            if (!keywords.contains(*typed))
                insertion = layOutCodePattern(*insertion);
        } else if (verticalSpace) {
            // A template of several lines shows just its name, and ranges computed for the longer
            // display would no longer fit.
            item->display = *typed;
            item->stringRangesInDisplay.clear();
        }
        item->insertion = *insertion;
    }
    // A parent such as a class template names its arguments in angle brackets: the description is markup.
    if (!result.parent.isEmpty())
        item->description = QStringLiteral("<code>%1</code>").arg(result.parent.toHtmlEscaped());
    return item;
}

// Spreads a one-line pattern over lines in a single pass that edits the text it walks: "(c){s}"
// becomes a blank, "(c) {", a line break, a tab, "s", a line break and "}". Blanks and breaks
// already in place are not doubled.
QString ClangCompletionModule::layOutCodePattern(const QString& text)
{
    QString m = text;
    for (qsizetype i = 0; i < m.size(); ++i) {
        const QChar c = m.at(i);
        if (c == u'(' || c == u'{') {
            if (i == 0 || m.at(i - 1) != u' ') {
                m.insert(i, u' ');
                // Keeps i on the bracket just moved, because the checks below look at its
                // neighbours.
                ++i;
            }
        }
        if (c == u'{' && i < m.size() - 1) {
            if (m.at(i + 1) != u'\n')
                m.insert(i + 1, u'\n');
            if (i + 2 < m.size() && m.at(i + 2) != u'\t')
                m.insert(i + 2, u'\t');
        } else if (c == u'}') {
            if (i == 0 || m.at(i - 1) != u'\n') {
                m.insert(i, u'\n');
                ++i;
            }
            // Whatever follows the brace is set off, so "}else" becomes "} else".
            if (i < m.size() - 1 && m.at(i + 1) != u' ')
                m.insert(i + 1, u' ');
        } else if (c == u')' && i < m.size() - 1 && m.at(i + 1) != u' ') {
            m.insert(i + 1, u' ');
        }
    }
    return m;
}

// The flags are read here because dynamicCompletions is not given the document. A document that is
// no Editor, or one without flags, still gets a context, only without the flags key.
std::optional<QVariantMap> ClangCompletionModule::contextForCompletion(QObject* document)
{
    QVariantMap context;
    if (auto* editor = qobject_cast<Editor*>(document)) {
        const QStringList flags = argumentsArrayWithUnclosedQuote(editor->additionalCompileFlags());
        if (!flags.isEmpty())
            context.insert(CompileFlagsKey, flags);
    }
    return context;
}

std::optional<CompletionEntryList> ClangCompletionModule::dynamicCompletions(Range range, const ScopesProtocol& scopes,
    const QString& filePath, const std::optional<QString>& target, CompletionContext& context)
{
    if (range.location == NotFound || range.location + range.length > scopes.string().length())
        return std::nullopt;
    static const ScopeSelector::Ptr includeString = selector("string.quoted.double.include");
    if (scopes.matchesScopeSelector(*includeString, range)) {
        static const ScopeSelector::Ptr stringContents = selector("string - string.punctuation");
        // Inside a quoted include a header path is wanted, not code. The search ranges leave out
        // the quotation marks, so that these do not count as part of the path.
        PathCompletionModule paths;
        paths.setAllowedFileTypes(QStringList { QStringLiteral("h") });
        paths.setPathSearchRanges(selectedRanges(scopes, stringContents));
        return paths.dynamicCompletions(range, scopes, filePath, target, context);
    }

    QString grammar;
    // The first root grammar that the translation units handle is used; without one there is no
    // answer.
    for (const ScopeName* name : scopes.rootScopeGrammarNamesForKey(SyntaxKey, range)) {
        if (name && ClangTranslationUnits::handlesGrammar(name->text())) {
            grammar = name->text();
            break;
        }
    }
    if (grammar.isEmpty())
        return std::nullopt;
    // The dot after "source.c" matters: "source.c.x" counts as plain C, while "source.c++" does
    // not and gets no preamble.
    const bool plainC = grammar == u"source.c" || grammar.startsWith(QLatin1String("source.c."));
    QStringList flags;
    {
        // The block ends the lock before the completer runs, which can take long.
        std::lock_guard lock(context);
        flags = context.object().values.value(CompileFlagsKey).toStringList();
    }

    QString failure;
    // The completion point is the start of the range and counts in the user's text alone; the
    // preamble is passed separately.
    const std::optional<ClangCompletionAnswer> answer = completer()(
        { textOf(scopes), grammar, filePath, flags, range.location, plainC ? cPreamble() : QString() }, &failure);
    // Reported before the answer is judged, so a failure is recorded even when there is no answer.
    if (!failure.isEmpty())
        setToolFailure(QStringLiteral("libclang"), failure);
    // A cancelled thread may have sent empty text, so its answer says nothing about the document.
    if (!answer || isCurrentThreadCancelled())
        return std::nullopt;
    // Words from the text stand in for clang's results, looked up with the path of the unit in the
    // answer instead of the file's own.
    if (!answer->parsed)
        return WordCompletionModule().dynamicCompletions(range, scopes, answer->unitPath, target, context);
    CompletionList items;
    items.reserve(answer->results.size());
    for (const Result& result : answer->results)
        if (CompletionPtr item = completionForResult(result))
            items.append(std::move(item));
    // Results may all have been dropped as null; no answer is then given instead of an empty
    // entry.
    if (items.isEmpty())
        return std::nullopt;
    return CompletionEntryList { CompletionEntry::withItems(std::move(items)) };
}

std::optional<QString> ClangCompletionModule::expandTemplate(
    const QString& text, Range* replacementRange, const QString& string)
{
    const std::optional<OnigResult> match = firstMatchOfRegex(text, RegexPattern("^(\\s*\\^.*?\\(.*?\\)\\s*)(\\w+)\\s*$"));
    if (!match)
        return std::nullopt;
    const QString block = match->stringAt(1);
    // "^(int a)done" becomes "^(int a) {", the placeholder "done" on an indented line and "}"; for
    // "^(void)done" the empty parameter list is left out and the block starts with "^{".
    const QString head = block == u"^(void)" ? QStringLiteral("^") : block + u' ';
    QString result = QStringLiteral("%1{\n\t<#%2#%3\n}").arg(head, match->stringAt(2).trimmed(), QStringLiteral(">"));
    // Closing brackets that fill the rest of the line are taken into the replacement and ended
    // with a semicolon. With "]]" after the range, "]];" is added and the range grows by 2, so the
    // old brackets are not left behind. If anything else follows on the line, such as a semicolon,
    // nothing is taken.
    if (replacementRange && replacementRange->end() <= string.size()) {
        const Index start = replacementRange->end();
        Index lineEnd = start;
        while (lineEnd < string.size() && string.at(lineEnd) != u'\n' && string.at(lineEnd) != u'\r')
            ++lineEnd;
        Index run = start;
        while (run < lineEnd && string.at(run) == u']')
            ++run;
        if (run > start && run == lineEnd) {
            result += QStringLiteral("%1;").arg(string.mid(start, run - start));
            replacementRange->length += run - start;
        }
    }
    return result;
}

std::optional<bool> ClangCompletionModule::shouldProvideDescriptionForCompletion(const Completion& completion)
{
    return completion.kind == u"function" || completion.kind == u"macro";
}

bool ClangCompletionModule::describeCompletion(
    const Completion& completion, const std::function<void(const QVariant&)>& handler)
{
    // Sections 2 and 3 of the manual hold system calls and library functions. The handler is
    // captured by value, so it is still there if the page arrives after this call returns; without
    // a page it receives an invalid value.
    ManPageController::shared().getManPage(completion.string, QStringLiteral("2:3"),
        [handler](const std::optional<AttributedStringValue>& page) {
            handler(page ? QVariant::fromValue(*page) : QVariant());
        });
    return true;
}

// Relies on the man page having been stored as the item's description: without attributed text
// there is nothing to search. The caller gets the statement, and through insertionRange an empty
// range at which to insert it.
std::optional<QString> ClangCompletionModule::importStatementForCompletion(const Completion& completion,
    const ScopesProtocol& scopes, Range* insertionRange, Range completedRange, bool)
{
    static const ScopeSelector::Ptr cSource = selector("source=source.c");
    if (completion.kind != u"function" || !completion.description.canConvert<AttributedStringValue>()
        || !scopes.matchesScopeSelector(*cSource, completedRange))
        return std::nullopt;
    const QString page = completion.description.value<AttributedStringValue>().string().toQString();
    // Takes the first include directive that stands on a line of its own. Group 1 is the
    // statement, "#include <stdio.h>", and group 2 the header with its brackets, "<stdio.h>".
    const std::optional<OnigResult> found = firstMatchOfRegex(
        page, RegexPattern("(?:^|\\n|\\r)\\s*(#(?:include|import)\\s+(<.*?\\.h>))(?=$|\\n|\\r)"));
    if (!found)
        return std::nullopt;
    const QString statement = found->stringAt(1);
    const QString header = found->stringAt(2);

    const QString& text = scopes.string().toQString();
    std::optional<Range> lastInclude;
    // Quoted includes are looked at only when there are none in angle brackets, so the new line
    // joins the angle-bracket ones if it can. Finding the header among them means that nothing has
    // to be added.
    for (const char* name : { "string.quoted.other.lt-gt.include", "string.quoted.double.include" }) {
        for (const Range& include : selectedRanges(scopes, selector(name))) {
            if (QStringView(text).mid(include.location, include.length) == header)
                return std::nullopt;
            if (!lastInclude || include.location > lastInclude->location)
                lastInclude = include;
        }
        if (lastInclude)
            break;
    }
    if (lastInclude) {
        Index end = lastInclude->end();
        while (end < text.size() && text.at(end) != u'\n' && text.at(end) != u'\r')
            ++end;
        // Steps over the line break to the start of the next line. A carriage return with a line
        // feed counts as one break of two characters, so the statement does not land between them.
        if (end < text.size())
            end += text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n' ? 2 : 1;
        if (insertionRange)
            *insertionRange = Range(end, 0);
        return statement + u'\n';
    }
    // Without any include the statement goes before the first text outside comments, which keeps a
    // leading comment on top; a text with no such part gets it at 0.
    static const ScopeSelector::Ptr outsideComments = selector("-comment");
    const QList<Range> code = selectedRanges(scopes, outsideComments);
    if (insertionRange)
        *insertionRange = Range(code.isEmpty() ? 0 : code.first().location, 0);
    return QStringLiteral("\n%1\n").arg(statement);
}

} // namespace qv
