/*
 * Turns Swift text into tokens for declarations and for the identifiers that refer to them. Each
 * Swift range is written to a temporary file, and an outside tool reads it twice: the syntax map
 * yields candidate identifiers by location, the structure tree yields the declarations. The syntax
 * map has to be read first, because each declaration then takes its references out of that shared
 * pool. Declarations are served from last to first, so an inner name takes its uses before an
 * outer name of the same spelling. The tool counts in UTF-8 bytes from the start of the file, so
 * its positions are converted to positions in the whole text before anything is compared.
 */
#include "syntax/tokenizers/swift_tokenizer.h"

#include "foundation/shell_task.h"
#include "foundation/string_words.h"
#include "foundation/utf8_string.h"
#include "platform/paths.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scope_selector_result.h"
#include "syntax/scopes_protocol.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <map>

namespace qv {

namespace {

const QString Kind = QStringLiteral("key.kind");
const QString Substructure = QStringLiteral("key.substructure");
const QString DeclarationVariable = QStringLiteral("source.lang.swift.decl.var");
const QString DeclarationFunction = QStringLiteral("source.lang.swift.decl.function");

// An empty reference means that only the declaration itself gets a token and no uses are looked
// for.
struct KindRule {
    TokenType declaration;
    std::optional<TokenType> reference;
};

// A kind outside the table, such as a static method, gets TokenTypeNone and no references. Its
// name is still taken out of the candidate identifiers by claim, so no other declaration can count
// it as a use.
KindRule ruleForKind(const QString& kind)
{
    static const QHash<QString, KindRule> rules {
        { "source.lang.swift.decl.var.parameter", { TokenTypeParameter, TokenTypeParameterReference } },
        { "source.lang.swift.decl.var.local", { TokenTypeLocalVariable, TokenTypeLocalVariableReference } },
        { "source.lang.swift.decl.var.global", { TokenTypeVariable, TokenTypeVariable } },
        { "source.lang.swift.decl.var.instance", { TokenTypeInstanceVariable, TokenTypeInstanceVariableReference } },
        { "source.lang.swift.decl.function.free", { TokenTypeFunction, TokenTypeFunctionCall } },
        { "source.lang.swift.decl.function.method.instance", { TokenTypeInstanceMethod, TokenTypeMethodCall } },
    };
    return rules.value(kind, KindRule { TokenTypeNone, std::nullopt });
}

// The work over one Swift range.
class SwiftRange {
public:
    // The text and its UTF-8 form are kept as references, so both must outlive this object.
    // m_utf8Start is the range's first byte in the whole text: when the range starts at byte 10,
    // the tool's offset 4 means byte 14.
    SwiftRange(const QString& text, const UTF8String& utf8, Range range)
        : m_text(text)
        , m_utf8(utf8)
        , m_utf8Start(utf8.UTF8RangeFromNSRange(range).location)
    {
    }

    // Fills the pool that claim draws from, so it has to run before readStructure. Without it the
    // declarations still get tokens, but no references.
    void readSyntaxMap(const QJsonDocument& map)
    {
        for (const QJsonValue& value : map.array()) {
            const QJsonObject entry = value.toObject();
            if (entry.value(QStringLiteral("type")).toString() != u"source.lang.swift.syntaxtype.identifier")
                continue;
            // Syntax map entries use plain "offset" and "length" keys, hence the empty prefix;
            // nodes of the structure tree use "key." before them.
            const Range range = nodeRange(entry, QString(), false);
            if (range.isValid() && range.length > 0)
                m_identifiers[range.location] = { range.length, m_text.mid(range.location, range.length) };
        }
    }

    QList<Token> readStructure(const QJsonObject& root)
    {
        // The root is not visited itself. It starts the chain, so a top-level declaration has the
        // root as its parent.
        walk(root, { root });
        QList<Token> tokens;
        // The walk appends an outer declaration before those inside it. Going backwards, a local
        // "x" in a function claims the uses in its own scope first, and a global "x" gets what is
        // left. The tokens therefore come out unsorted.
        for (auto declaration = m_declarations.crbegin(); declaration != m_declarations.crend(); ++declaration)
            claim(*declaration, tokens);
        return tokens;
    }

private:
    using Chain = QList<QJsonObject>;

    static Index integer(const QJsonObject& node, const QString& key)
    {
        // A number that is absent, fractional or of another JSON type reads as 0, which nodeRange
        // takes for "not given" when both offset and length are 0.
        const QJsonValue value = node.value(key);
        return value.isDouble() && value.toDouble() == double(value.toInteger()) ? value.toInteger() : 0;
    }

    // A full ("offset", "length") or name ("nameoffset", "namelength") range of a node, in the whole text;
    // invalid when there is none.
    Range nodeRange(const QJsonObject& node, const QString& prefix, bool name) const
    {
        const Index offset = integer(node, prefix + (name ? QStringLiteral("nameoffset") : QStringLiteral("offset")));
        const Index length = integer(node, prefix + (name ? QStringLiteral("namelength") : QStringLiteral("length")));
        if (offset != 0 || length != 0)
            return convert(offset, length);
        if (!name)
            return Range::invalid();
        // Without a name range of its own, the node's name is searched for as text within its full
        // range. This needs both full-range numbers to be present.
        const QJsonValue nameValue = node.value(prefix + QStringLiteral("name"));
        if (!nameValue.isString() || !node.value(prefix + QStringLiteral("offset")).isDouble()
            || !node.value(prefix + QStringLiteral("length")).isDouble())
            return Range::invalid();
        const Range full = nodeRange(node, prefix, false);
        if (!full.isValid())
            return Range::invalid();
        return rangeOfWord(m_text, nameValue.toString(), full);
    }
    Range nodeRange(const QJsonObject& node, bool name) const { return nodeRange(node, QStringLiteral("key."), name); }

    Range convert(Index offset, Index length) const
    {
        const Index start = m_utf8Start + offset;
        // The upper bound is the end of the whole text, not of the Swift range. Bytes and text
        // positions differ after any non-ASCII character: in "é x" the "x" is at byte 3 but at
        // position 2.
        if (offset < 0 || length < 0 || start + length > m_utf8.utf8Length())
            return Range::invalid();
        return m_utf8.NSRangeFromUTF8Range(Range { start, length });
    }

    // The first occurrence of the name as a whole word in the range.
    static Range rangeOfWord(const QString& text, const QString& word, Range range)
    {
        // After a match that is only part of a word the search moves on by one character. Looking
        // for "id" in "width id" passes over the match at 1 and returns the one at 6.
        for (Index at = text.indexOf(word, range.location); at >= 0 && at + word.size() <= range.end();
             at = text.indexOf(word, at + 1)) {
            if (isWord(text, Range { at, word.size() }))
                return Range { at, word.size() };
        }
        return Range::invalid();
    }

    void removeIdentifiers(Range range)
    {
        // lower_bound skips an identifier that starts before the range but reaches into it, so the
        // one before is checked too. With an identifier at 5 of length 4 and a range from 7, the
        // end 9 is past 7 and it is removed as well.
        auto it = m_identifiers.lower_bound(range.location);
        if (it != m_identifiers.begin() && std::prev(it)->first + std::prev(it)->second.first > range.location)
            --it;
        while (it != m_identifiers.end() && it->first < range.end())
            it = m_identifiers.erase(it);
    }

    // Arrays and objects are followed through all their members, while strings, numbers and other
    // plain values end the recursion.
    void walk(const QJsonValue& value, const Chain& chain)
    {
        if (value.isArray()) {
            for (const QJsonValue& element : value.toArray())
                visit(element, chain);
        } else if (value.isObject()) {
            for (const QJsonValue& member : value.toObject())
                visit(member, chain);
        }
    }

    void visit(const QJsonValue& value, const Chain& chain)
    {
        if (!value.isObject()) {
            walk(value, chain);
            return;
        }
        const QJsonObject node = value.toObject();
        // An object without a kind is not examined, but it still joins the chain below and can
        // thus be the parent that searchRange uses.
        if (node.value(Kind).isString()) {
            const QString kind = node.value(Kind).toString();
            const Range name = nodeRange(node, true);
            if (name.isValid()) {
                if (node.contains(Substructure)) {
                    // A declared function's signature is no reference; a call's name is.
                    const QString declared = node.value(QStringLiteral("key.name")).toString();
                    // For a declared "add(a:)" the text at the name must start with "add(", and
                    // then all identifiers in the signature go. A call named "add" has no
                    // parenthesis in its name, so its identifier stays available as a reference.
                    const qsizetype parenthesis = declared.indexOf(u'(');
                    if (parenthesis > 0
                        && QStringView(m_text).mid(name.location).startsWith(declared.left(parenthesis + 1)))
                        removeIdentifiers(name);
                } else if (kind != u"source.lang.swift.expr.call") {
                    removeIdentifiers(name);
                }
            }
            // The dot is part of the prefix test, so subkinds match but a longer word that merely
            // starts the same does not.
            if (kind == DeclarationVariable || kind == DeclarationFunction
                || kind.startsWith(DeclarationVariable + u'.') || kind.startsWith(DeclarationFunction + u'.'))
                m_declarations.append(chain + Chain { node });
        }
        walk(node, chain + Chain { node });
    }

    // Where the references of a declaration are looked for; invalid for none.
    Range searchRange(const Chain& chain, const QString& kind, Range name) const
    {
        // The last chain element is the declaration itself, so its parent is the one before it.
        const QJsonObject* parent = chain.size() >= 2 ? &chain[chain.size() - 2] : nullptr;
        // The whole text is wide enough here, since m_identifiers holds only names from this
        // object's Swift range.
        if (kind == u"source.lang.swift.decl.var.global")
            return Range { 0, m_text.size() };
        if (kind == u"source.lang.swift.decl.function.free") {
            // The search covers all of the parent, so calls written above the function count too.
            const Range full = parent ? nodeRange(*parent, false) : Range::invalid();
            return full;
        }
        if (kind == u"source.lang.swift.decl.var.instance"
            || kind == u"source.lang.swift.decl.function.method.instance") {
            // The nearest enclosing class or struct bounds the search. Members of an enum or
            // extension with neither around it get no references.
            for (qsizetype i = chain.size() - 2; i >= 0; --i) {
                const QString enclosing = chain[i].value(Kind).toString();
                if (enclosing == u"source.lang.swift.decl.class" || enclosing == u"source.lang.swift.decl.struct")
                    return nodeRange(chain[i], false);
            }
            return Range::invalid();
        }
        // Parameters and locals: from the name to the end of the parent.
        if (!parent)
            return Range::invalid();
        const Range parentFull = nodeRange(*parent, false);
        Index start = name.end();
        const Index end = parentFull.isValid() ? parentFull.end() : m_text.size();
        if (kind == u"source.lang.swift.decl.var.local")
            start = startAfterCondition(*parent, name, start);
        if (start >= end)
            return Range::invalid();
        return Range { start, end - start };
    }

    // A local bound in a condition is not the outer name on the right of its binding.
    Index startAfterCondition(const QJsonObject& parent, Range name, Index start) const
    {
        // Only the first condition expression decides, since both ways through the loop body
        // return. A name that ends at or after the end of the condition keeps its start unchanged.
        for (const QJsonValue& value : parent.value(QStringLiteral("key.elements")).toArray()) {
            const QJsonObject element = value.toObject();
            if (element.value(Kind).toString() != u"source.lang.swift.structure.elem.condition_expr")
                continue;
            const Range condition = nodeRange(element, false);
            if (!condition.isValid() || name.end() >= condition.end())
                return start;
            QList<Range> parts;
            for (const QJsonValue& child : parent.value(Substructure).toArray())
                if (const Range full = nodeRange(child.toObject(), false); full.isValid())
                    parts.append(full);
            // The binding ends at the first comma outside the parent's child nodes, or with the
            // condition. In "if let x = f(x, 1), x > 0", with the call as a child node, its comma
            // is passed over: the "x" in the call is left for an outer name, and the one after the
            // second comma belongs to the local.
            for (Index at = condition.location; at < condition.end(); ++at) {
                if (m_text.at(at) != u',')
                    continue;
                const bool inside = std::any_of(
                    parts.cbegin(), parts.cend(), [at](Range part) { return part.location <= at && at < part.end(); });
                if (!inside)
                    return at + 1;
            }
            return condition.end();
        }
        return start;
    }

    void claim(const Chain& chain, QList<Token>& tokens)
    {
        const QJsonObject& node = chain.back();
        Range name = nodeRange(node, true);
        if (!name.isValid())
            return;
        // A function's name range can include its signature: "add(a: Int)" of length 11 is cut to
        // "add" of length 3. Looking from the second character on keeps the name from becoming
        // empty.
        const qsizetype parenthesis = m_text.indexOf(u'(', name.location + 1);
        if (parenthesis >= 0 && parenthesis < name.end())
            name.length = parenthesis - name.location;
        // The declaration's own name must leave the pool before the search below, or it could be
        // reported as a reference to itself.
        removeIdentifiers(name);
        const QString kind = node.value(Kind).toString();
        const KindRule rule = ruleForKind(kind);
        // Location and length in the whole text make the identifier, for example "5-3".
        // Declarations at different places thus stay apart even when they are spelled alike.
        const QString identifier = QStringLiteral("%1-%2").arg(name.location).arg(name.length);
        tokens.append(Token { rule.declaration, std::nullopt, identifier, name });
        if (!rule.reference)
            return;
        const Range search = searchRange(chain, kind, name);
        if (!search.isValid() || search.length <= 0)
            return;
        const QString nameText = m_text.mid(name.location, name.length);
        auto it = m_identifiers.lower_bound(search.location);
        if (it != m_identifiers.begin() && std::prev(it)->first + std::prev(it)->second.first > search.location)
            --it;
        while (it != m_identifiers.end() && it->first < search.end()) {
            if (it->second.second == nameText && it->second.first == name.length) {
                tokens.append(
                    Token { *rule.reference, std::nullopt, identifier, Range { it->first, it->second.first } });
                // Each identifier is handed out once. Erasing it keeps an outer declaration,
                // served later, from claiming the same use.
                it = m_identifiers.erase(it);
            } else {
                ++it;
            }
        }
    }

    const QString& m_text;
    const UTF8String& m_utf8;
    Index m_utf8Start;
    std::map<Index, std::pair<Index, QString>> m_identifiers; // by location: length and text
    QList<Chain> m_declarations;
};

ScopeSelector::Ptr swiftSelector()
{
    // Compiled on the first call and shared by all later ones; the language makes this
    // initialization happen once even with several threads.
    static const ScopeSelector::Ptr selector
        = ScopeSelector::compile(QStringLiteral("source.swift"), QStringLiteral("syntax"));
    return selector;
}

ShellTaskResult runTool(const QString& tool, const QString& request, const QString& file, double timeoutSeconds)
{
    ShellTaskResult result;
    // The result is copied into a local variable and returned right after, so this depends on the
    // callback running before executeTask returns.
    ShellTask::executeTask(tool, { request, QStringLiteral("--file"), file }, std::nullopt, QByteArray(), nullptr,
        timeoutSeconds, ShellTask::Option::RawOutput | ShellTask::Option::KillWhenCancelled,
        [&result](const ShellTaskResult& finished) { result = finished; });
    return result;
}

} // namespace

SwiftTokenizer::SwiftTokenizer()
    : SwiftTokenizer(installedToolPath())
{
}

SwiftTokenizer::SwiftTokenizer(QString toolPath)
    : m_toolPath(std::move(toolPath))
{
}

QString SwiftTokenizer::installedToolPath()
{
    // A bundled tool wins over one on the PATH, but only if it is an executable file. When neither
    // exists, findExecutable returns an empty string, which generateTokensForDocument checks.
    const QFileInfo bundled(Paths::sharedSupportFolder() + QStringLiteral("/Developer/bin/sourcekitten"));
    if (bundled.isFile() && bundled.isExecutable())
        return bundled.absoluteFilePath();
    return QStandardPaths::findExecutable(QStringLiteral("sourcekitten"));
}

ScopeSelector::Ptr SwiftTokenizer::tokenizerScopeSelectorForDocument(const TokenizableDocument&) const
{
    return swiftSelector();
}

std::optional<QList<Token>> SwiftTokenizer::tokensForText(const ScopesProtocol& snapshot, double timeoutSeconds) const
{
    QList<Token> tokens;
    const QString text = snapshot.string().toQString();
    const auto swift = snapshot.applyScopeSelector(*swiftSelector(), Range { 0, text.size() });
    // Text without Swift is a success with no tokens, unlike the nullopt returned when a file
    // cannot be written.
    if (!swift)
        return tokens;
    const UTF8String utf8(text);
    const Result<QString> folder = Paths::privateTemporaryFolder();
    for (const Range range : swift->ranges()) {
        // The editor's text, as it is now, in a file only this user can read; gone after the two runs.
        QTemporaryFile file(folder ? *folder + QStringLiteral("/swift-XXXXXX.swift") : QString());
        const QByteArray bytes = text.mid(range.location, range.length).toUtf8();
        // The tool opens the file by name while this handle is still open, so the buffered bytes
        // have to be flushed first. A failure here also drops the tokens of earlier ranges.
        if (!folder || !file.open() || file.write(bytes) != bytes.size() || !file.flush())
            return std::nullopt;
        SwiftRange work(text, utf8, range);
        const ShellTaskResult syntax = runTool(m_toolPath, QStringLiteral("syntax"), file.fileName(), timeoutSeconds);
        const ShellTaskResult structure
            = runTool(m_toolPath, QStringLiteral("structure"), file.fileName(), timeoutSeconds);
        // A failed syntax run costs only the references. A failed structure run, checked below,
        // costs all tokens of this range but leaves those of the other ranges.
        if (syntax.status == 0 && !syntax.notStarted) {
            const QJsonDocument map = QJsonDocument::fromJson(syntax.outputData);
            if (map.isArray())
                work.readSyntaxMap(map);
        }
        if (structure.status != 0 || structure.notStarted)
            continue;
        const QJsonDocument tree = QJsonDocument::fromJson(structure.outputData);
        if (tree.isObject())
            tokens += work.readStructure(tree.object());
    }
    // Each declaration was appended together with its references, last declaration first, so order
    // by location has to be made here.
    std::stable_sort(tokens.begin(), tokens.end(),
        [](const Token& a, const Token& b) { return a.range.location < b.range.location; });
    return tokens;
}

void SwiftTokenizer::generateTokensForDocument(TokenizableDocument& document, CompletionHandler completionHandler)
{
    if (m_toolPath.isEmpty()) {
        completionHandler(std::nullopt, std::nullopt, false);
        return;
    }
    // The job holds a bare pointer to this tokenizer, which therefore has to stay alive until the
    // work is done. It reads a snapshot of the text, not the document.
    performJob(
        document, [this](const ImmutableScopedTextStorage& snapshot) { return tokensForText(snapshot); },
        std::move(completionHandler));
}

} // namespace qv
