/*
 * Builds Java completions from the scopes of a document: groups of instance and static members for
 * its classes, the locals at the caret, class names and constructors. JavaDocumentReader makes one
 * pass and stores the current target and the target lookup in the module, which holds its lock
 * meanwhile. The classes and packages around the caret go into the CompletionContext, where
 * filteredDynamicCompletions later reads them to hide members by access level. The module also
 * writes import statements for library candidates and lists the source files that a document can
 * draw on.
 */
#include "completion/modules/java_completion_module.h"

#include "completion/support/completion_text_functions.h"
#include "documents/document_controller.h"
#include "foundation/regex_scanner.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes_protocol.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace qv {

namespace {

const QString SyntaxKey = QStringLiteral("syntax");
// This leaves out the scope that ConstructorScope names, so members and constructors are not
// offered at the same position.
const QString MemberScope
    = QStringLiteral("source.java - (string | comment | entity.name | meta.import.java | meta.quorvel.constructor.incomplete.java)");
const QString ConstructorScope = QStringLiteral("meta.quorvel.constructor.incomplete.java");
const QString CurrentClassesKey = QStringLiteral("currentClasses");
const QString CurrentPackagesKey = QStringLiteral("currentPackages");
// 1 stands for no modifier, 2 for protected and 3 for private. Public members carry no entry,
// which reads back as 0 and leaves them visible everywhere.
const QString AccessLevelKey = QStringLiteral("accessLevelModifier");

// Scopes whose contents belong to a nested declaration: child enumerations do not descend into them.
const QStringList BlockScopes {
    QStringLiteral("meta.block.java"),
    QStringLiteral("meta.class.java"),
    QStringLiteral("meta.class.body.java"),
    QStringLiteral("meta.enum.java"),
    QStringLiteral("meta.record.java"),
    QStringLiteral("meta.method.java"),
    QStringLiteral("meta.method.body.java"),
    QStringLiteral("storage.type.generic.java"),
    QStringLiteral("meta.inner-class.java"),
};

bool lies(Range inner, Range outer) { return inner.location >= outer.location && inner.end() <= outer.end(); }

bool hasAncestor(const Scope& scope, QStringView prefix)
{
    for (const ScopeName* name : scope.ancestors())
        if (name && Scope::scopeNameMatchesScopePrefix(name->text(), prefix))
            return true;
    return false;
}

// Escaping matters for names with a "$", which Java allows and a pattern would read as an anchor.
QString escapedWord(const QString& name) { return QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(name)); }

// Every whole-word occurrence of each name becomes its token "___<letter><index>___".
QString withTokens(QString text, const QStringList& names, QChar letter)
{
    // With the names K and V and the letter X, "Map<K, V>" becomes "Map<___X0___, ___X1___>". The
    // underscores are word characters, so a later name cannot match inside a token already placed.
    for (qsizetype i = 0; i < names.size(); ++i)
        text.replace(QRegularExpression(escapedWord(names.at(i))), QStringLiteral("___%1%2___").arg(letter).arg(i));
    return text;
}

// The two lists run parallel, and the index of a name is the number in its token, so the names
// must be in the same order as in the call of withTokens.
QVariantMap placeholderDefaultsFor(const QStringList& names)
{
    QStringList internal;
    for (qsizetype i = 0; i < names.size(); ++i)
        internal.append(QStringLiteral("Object"));
    return { { QStringLiteral("internal"), internal }, { QStringLiteral("display"), names } };
}

CompletionPtr item(const QString& string, const QString& type, const QString& kind, const QString& insertion = {})
{
    auto completion = std::make_shared<Completion>();
    completion->string = string;
    completion->type = type;
    completion->kind = kind;
    completion->insertion = insertion;
    completion->dynamic = true;
    return completion;
}

bool isJavaIdentifier(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_$][A-Za-z0-9_$]*$"));
    return pattern.match(text).hasMatch();
}

} // namespace

// One run over the scopes of a document (or an included file): its classes, members and the locals at
// the caret.
class JavaDocumentReader {
public:
    JavaDocumentReader(JavaCompletionModule& module, const ScopesProtocol& scopes, Range range, CompletionContext& context)
        : m_module(module)
        , m_scopes(scopes)
        , m_context(context)
        , m_text(scopes.string().substringWithRange(Range(0, scopes.string().length())))
    {
        // A range reaching past the text is cut to it: in 100 characters, 98 with length 5 becomes
        // 98 with length 2, and a start beyond 100 becomes an empty range at 100.
        const Index length = m_text.size();
        if (range.location > length)
            range = Range(length, 0);
        if (range.end() > length)
            range.length = length - range.location;
        m_range = range;
    }

    CompletionEntryList run();

private:
    struct Declaration {
        CompletionList items;
        bool isStatic = false;
    };

    // Looks at all matches and keeps the one that starts first, so the enumeration order does not
    // matter; null when there is none.
    ScopePtr firstChild(const Scope& parent, const QString& name) const
    {
        ScopePtr found;
        m_scopes.enumerateChildScopesForKey(SyntaxKey, parent, name, BlockScopes, [&](const ScopePtr& scope, bool& stop) {
            if (!found || scope->range().location < found->range().location)
                found = scope;
            stop = false;
        });
        return found;
    }
    QList<ScopePtr> children(const Scope& parent, const QString& name) const
    {
        QList<ScopePtr> found;
        m_scopes.enumerateChildScopesForKey(SyntaxKey, parent, name, BlockScopes, [&](const ScopePtr& scope, bool&) {
            found.append(scope);
        });
        std::sort(found.begin(), found.end(), [](const ScopePtr& a, const ScopePtr& b) { return a->range().location < b->range().location; });
        return found;
    }
    QString textOf(const ScopePtr& scope) const { return m_text.mid(scope->range().location, scope->range().length); }
    Index lineEnd(Index from) const
    {
        const qsizetype end = m_text.indexOf(u'\n', from);
        return end < 0 ? m_text.size() : end;
    }
    // An empty caret has to be strictly inside: for a class from 10 to 50, 11 counts but 10 and 50
    // do not. A selection may touch both edges.
    bool containsCaret(Range r) const
    {
        if (m_range.length > 0)
            return r.location <= m_range.location && r.end() >= m_range.end();
        return r.location < m_range.location && m_range.location < r.end();
    }

    std::optional<Declaration> readDeclaration(const ScopePtr& type, const QString& kind, bool parameter);
    void readMethod(const ScopePtr& method, const QString& className, const QString& classTemplate,
        CompletionList& instanceItems, CompletionList& staticItems, CompletionList& constructors);
    CompletionList localVariables();

    JavaCompletionModule& m_module;
    const ScopesProtocol& m_scopes;
    CompletionContext& m_context;
    QString m_text;
    Range m_range;
    // Set when the caret stands in a name being declared; if that happens while the classes are
    // read, run gives up and returns no completions.
    bool m_declaration = false;
    bool m_inMethod = false;
    bool m_inInstanceMethod = false;
    // Start positions of the types already read as fields, so that localVariables does not offer
    // those fields as locals too.
    QSet<Index> m_fieldTypes;
};

// Reads the names declared after a type from the rest of its line. "List<String>[] a, b = x;" with
// the scope on List gives a and b, both of type "List<String>[]". Returns nullopt when no names
// with a terminator follow on that line, or when the caret is in the names.
std::optional<JavaDocumentReader::Declaration> JavaDocumentReader::readDeclaration(
    const ScopePtr& type, const QString& kind, bool parameter)
{
    const Range r = type->range();
    const Index end = lineEnd(r.end());
    const QString raw = m_text.mid(r.end(), end - r.end());
    qsizetype lead = 0;
    while (lead < raw.size() && raw.at(lead).isSpace())
        ++lead;
    const QString rest = raw.trimmed();
    QStringList arguments;
    qsizetype genericEnd = 0;
    if (!splitGenericArguments(rest, nullptr, &arguments, &genericEnd, true))
        return std::nullopt;
    const QString generic = rest.left(genericEnd);
    QString brackets;
    RegexScanner scanner(rest.mid(genericEnd));
    scanner.scanPattern(QStringLiteral("^((?:\\[\\])*)"), &brackets, 1);
    // A parameter ends at its comma, since the next one has a type of its own; in a field or local
    // the comma separates names of the same type.
    const QString pattern = parameter ? QStringLiteral("^\\s*([\\w]+?)\\s*(=|;|\\)|:|,)")
                                      : QStringLiteral("^\\s*([\\w\\s,]+?)\\s*(=|;|\\)|:)");
    QString names;
    Range namesRange;
    const Index afterBrackets = scanner.scanLocation();
    if (!scanner.scanPattern(pattern, &names, 1, &namesRange))
        return std::nullopt;
    // With int at 20 to 23 in "int count;" there is one leading space and no generic or bracket
    // part, so the names span 24 to 29, and a caret at either edge is still in them.
    const Index namesStart = r.end() + lead + genericEnd + afterBrackets;
    const Index namesEnd = r.end() + lead + genericEnd + namesRange.end();
    if (m_range.location >= namesStart && m_range.end() <= namesEnd) {
        m_declaration = true;
        return std::nullopt;
    }
    Index lineStart = 0;
    m_scopes.string().getLineStart(&lineStart, nullptr, nullptr, Range(r.location, 0));
    Declaration declaration;
    // The modifiers stand before the type's scope, so the line is searched up to the type; "static
    // final " matches, with other words allowed after static.
    declaration.isStatic = RegexScanner::scanPattern(
        QStringLiteral("static(\\s+\\w+)*\\s+$"), m_text, Range(lineStart, r.location - lineStart), nullptr, 0);
    const QString declaredType = textOf(type) + generic + brackets;
    for (const QString& piece : names.split(u',')) {
        const QString name = piece.trimmed();
        if (name.isEmpty() || name.contains(QRegularExpression(QStringLiteral("\\s"))))
            continue;
        declaration.items.append(item(name, declaredType, kind));
    }
    return declaration;
}

// Parses a method from its first line and files it under constructors, static or instance items.
// The caret flags are set before the signature is parsed, so a method that is then dropped still
// counts as surrounding the caret.
void JavaDocumentReader::readMethod(const ScopePtr& method, const QString& className, const QString& classTemplate,
    CompletionList& instanceItems, CompletionList& staticItems, CompletionList& constructors)
{
    const Range r = method->range();
    const Index firstLineEnd = lineEnd(r.location);
    // A signature with the caret on its line may be half typed, so this method is neither offered
    // nor recorded as surrounding the caret.
    if (m_range.location >= r.location && m_range.end() <= firstLineEnd)
        return;
    RegexScanner scanner(m_text.mid(r.location, firstLineEnd - r.location));
    QString modifierText;
    scanner.scanPattern(QStringLiteral("^\\s*((static|public|private|protected|final|native|synchronized|abstract|threadsafe|transient|default)\\s+)*\\s*"),
        &modifierText, 0);
    // The grammar leaves the modifiers written before a method's type outside the method: read them from its line.
    Index lineStart = 0;
    m_scopes.string().getLineStart(&lineStart, nullptr, nullptr, Range(r.location, 0));
    QString before;
    RegexScanner::scanPattern(QStringLiteral("((static|public|private|protected|final|native|synchronized|abstract|threadsafe|transient|default)\\s+)*$"),
        m_text, Range(lineStart, r.location - lineStart), &before, 0);
    const QStringList modifiers
        = QString(before + u' ' + modifierText).split(QRegularExpression(QStringLiteral("\\W+")), Qt::SkipEmptyParts);
    const bool isStatic = modifiers.contains(QLatin1String("static"));
    if (m_range.location >= r.location && m_range.end() <= r.end()) {
        m_inMethod = true;
        if (!isStatic)
            m_inInstanceMethod = true;
    }
    QStringList typeParameters;
    qsizetype genericEnd = 0;
    if (!splitGenericArguments(scanner.remainingString(), nullptr, &typeParameters, &genericEnd, true))
        return;
    scanner.setScanLocation(scanner.scanLocation() + genericEnd);
    QStringList parameterNames;
    for (const QString& parameter : typeParameters) {
        QString name;
        if (RegexScanner::scanPattern(QStringLiteral("^(\\w+)\\s*"), parameter, &name, 1))
            parameterNames.append(name);
    }
    QString returnType;
    // The scanner holds just the first line, so a return type reaching beyond it must not move the
    // scan position.
    if (const ScopePtr type = firstChild(*method, QStringLiteral("meta.method.return-type.java"));
        type && type->range().end() <= firstLineEnd && type->range().location >= r.location) {
        returnType = textOf(type).trimmed();
        scanner.setScanLocation(type->range().end() - r.location);
    }
    QString name;
    QString parameters;
    // The list runs to the first ")" on the line; a method whose first line has none does not
    // match and is left out.
    if (!scanner.scanPattern(QStringLiteral("^\\s*(\\w+)(?=\\s*\\()"), &name, 1)
        || !scanner.scanPattern(QStringLiteral("^(\\([^\\n]*?\\))"), &parameters, 1))
        return;
    QVariantMap extraData;
    if (!parameterNames.isEmpty()) {
        extraData.insert(QStringLiteral("itemPlaceholderDefaults"), placeholderDefaultsFor(parameterNames));
        // Done before run puts in the P tokens for the class's parameters, so a method's own T is
        // no longer found when the class has a T as well, in line with shadowing in Java.
        returnType = withTokens(returnType, parameterNames, u'X');
        parameters = withTokens(parameters, parameterNames, u'X');
    }
    if (modifiers.contains(QLatin1String("private")))
        extraData.insert(AccessLevelKey, 3);
    else if (modifiers.contains(QLatin1String("protected")))
        extraData.insert(AccessLevelKey, 2);
    else if (!modifiers.contains(QLatin1String("public")))
        extraData.insert(AccessLevelKey, 1);
    // Start 1 and length size - 2 leave out the parentheses: "(int a)" has 7 characters, and the 5
    // from index 1 are "int a". The pattern above guarantees both parentheses, so the length is at
    // least 0.
    const QString insertion = parameterListTemplate(parameters, 1, parameters.size() - 2, u',', u'<', u'>', std::nullopt,
        QStringLiteral("(%1)"), QStringLiteral(", "));
    // A constructor is known by its name, and has to be dealt with before the next check, as it
    // has no return type.
    if (name == className) {
        CompletionPtr constructor = item(name, {}, QStringLiteral("method"), classTemplate + insertion);
        constructor->extraData = extraData;
        constructors.append(constructor);
        return;
    }
    if (returnType.isEmpty())
        return;
    CompletionPtr completion = item(name, returnType, QStringLiteral("method"), insertion);
    completion->extraData = extraData;
    completion->hasPlaceholders = !parameterNames.isEmpty();
    (isStatic ? staticItems : instanceItems).append(completion);
}

// Collects the types before the caret, from the scopes around it and from code outside the block
// scopes, and reads a declaration after each. The one closest to the caret comes first, which lets
// run keep it when several share a name. Needs m_fieldTypes as filled by the class loop in run.
CompletionList JavaDocumentReader::localVariables()
{
    QList<ScopePtr> enclosing;
    m_scopes.enumerateScopesForKey(SyntaxKey, QStringView(), Range(m_range.location, 0), [&](const ScopePtr& scope, Index, bool&) {
        const Range r = scope->range();
        if (r.location < m_range.location && m_range.location <= r.end())
            enclosing.append(scope);
    });
    std::stable_sort(enclosing.begin(), enclosing.end(),
        [](const ScopePtr& a, const ScopePtr& b) { return a->ancestors().size() > b->ancestors().size(); });
    QHash<Index, ScopePtr> types;
    const auto take = [&](const ScopePtr& type) {
        if (type->range().location < m_range.end() && !m_fieldTypes.contains(type->range().location))
            types.insert(type->range().location, type);
    };
    for (const ScopePtr& scope : enclosing)
        m_scopes.enumerateChildScopesForKey(SyntaxKey, *scope, QStringLiteral("storage.type"), BlockScopes,
            [&](const ScopePtr& type, bool&) { take(type); });
    m_scopes.enumerateScopesForKey(SyntaxKey, QStringLiteral("storage.type"), Range(0, m_range.end()),
        [&](const ScopePtr& type, Index, bool&) {
            // Skips types inside a block scope, since the pass above covers those around the
            // caret. What remains are types with no such ancestor, as in a fragment without a
            // class.
            const ScopeNameList& ancestors = type->ancestors();
            for (qsizetype i = 1; i < ancestors.size(); ++i)
                for (const QString& block : BlockScopes)
                    if (Scope::scopeNameMatchesScopePrefix(ancestors.at(i)->text(), block))
                        return;
            take(type);
        });
    QList<ScopePtr> sorted = types.values();
    std::sort(sorted.begin(), sorted.end(), [](const ScopePtr& a, const ScopePtr& b) { return a->range().location > b->range().location; });
    CompletionList items;
    // readDeclaration raises the flag when the caret is in a local's name; that drops this one
    // declaration and is not meant for the whole reader.
    const bool flagBefore = m_declaration;
    for (const ScopePtr& type : sorted) {
        const bool parameter = hasAncestor(*type, u"meta.method.identifier.java");
        if (const std::optional<Declaration> declaration = readDeclaration(type, QStringLiteral("variable"), parameter))
            items += declaration->items;
    }
    m_declaration = flagBefore;
    return items;
}

// Works in a fixed order: package, classes with their members, the group for nested classes,
// locals, then the module's targets. The class loop finds the class and method around the caret
// and the field types, all of which later steps use.
CompletionEntryList JavaDocumentReader::run()
{
    std::optional<QString> package;
    m_scopes.enumerateScopesForKey(SyntaxKey, QStringLiteral("storage.modifier.package.java"), [&](const ScopePtr& scope, Index, bool& stop) {
        package = textOf(scope).trimmed();
        stop = true;
    });

    QList<ScopePtr> classes;
    for (const QString& name : { QStringLiteral("meta.class.java"), QStringLiteral("meta.enum.java") })
        m_scopes.enumerateScopesForKey(SyntaxKey, name, [&](const ScopePtr& scope, Index, bool&) { classes.append(scope); });
    // Outer classes come before the ones inside them, so the last class found to hold the caret is
    // the innermost.
    std::stable_sort(classes.begin(), classes.end(), [](const ScopePtr& a, const ScopePtr& b) {
        if (a->ancestors().size() != b->ancestors().size())
            return a->ancestors().size() < b->ancestors().size();
        return a->range().location < b->range().location;
    });

    QList<CompletionEntryGroup> classGroups;
    CompletionList classNames;
    CompletionList constructors;
    QStringList enclosingClasses;
    std::optional<QString> innermost;
    std::optional<QString> rememberedSuperclass;
    for (const ScopePtr& cls : classes) {
        const bool isEnum = Scope::scopeNameMatchesScopePrefix(cls->name()->text(), u"meta.enum.java");
        const ScopePtr nameScope
            = firstChild(*cls, isEnum ? QStringLiteral("entity.name.type.enum.java") : QStringLiteral("entity.name.type.class.java"));
        if (!nameScope)
            continue;
        if (lies(m_range, nameScope->range())) {
            m_declaration = true;
            continue;
        }
        const QString name = textOf(nameScope).trimmed();
        QStringList typeParameters;
        {
            QStringList arguments;
            const QString after = m_text.mid(nameScope->range().end(), lineEnd(nameScope->range().end()) - nameScope->range().end()).trimmed();
            if (splitGenericArguments(after, nullptr, &arguments, nullptr, true))
                for (const QString& argument : arguments) {
                    QString parameter;
                    if (RegexScanner::scanPattern(QStringLiteral("^(\\w+)\\s*"), argument, &parameter, 1))
                        typeParameters.append(parameter);
                }
        }
        // Each class gives two groups. For Foo extends Bar in package p, the target p.Foo includes
        // p.Foo+, Bar and Bar+, and the target p.Foo+ for the statics includes Bar+.
        CompletionEntryGroup instance;
        CompletionEntryGroup statics;
        if (!typeParameters.isEmpty()) {
            instance.placeholderDefaults = placeholderDefaultsFor(typeParameters);
            statics.placeholderDefaults = instance.placeholderDefaults;
        }
        const QString fullName = package ? *package + u'.' + name : name;
        instance.target = fullName;
        const bool hasCaret = containsCaret(cls->range());
        if (hasCaret) {
            // The lists in the context are added to, not replaced, and filteredDynamicCompletions
            // reads them under the same lock.
            std::lock_guard lock(m_context);
            QVariantMap& values = m_context.object().values;
            QStringList current = values.value(CurrentClassesKey).toStringList();
            if (!current.contains(fullName))
                values.insert(CurrentClassesKey, current << fullName);
            QStringList packages = values.value(CurrentPackagesKey).toStringList();
            if (package && !packages.contains(*package))
                values.insert(CurrentPackagesKey, packages << *package);
        }
        statics.target = fullName + u'+';
        instance.include.append(*statics.target);
        if (hasCaret) {
            // With the caret in C inside B inside A, the enclosing classes end up as A and B, and
            // innermost as C.
            if (innermost)
                enclosingClasses.append(*innermost);
            innermost = name;
        }
        QString kind = isEnum ? QStringLiteral("enum") : QString();
        if (!isEnum) {
            if (const ScopePtr identifier = firstChild(*cls, QStringLiteral("meta.class.identifier.java")))
                RegexScanner::scanPattern(QStringLiteral("(class|interface|enum)\\b"), textOf(identifier), &kind, 1);
        }
        if (kind.isEmpty())
            continue;
        QString classTemplate;
        {
            CompletionPtr className = item(name, {}, kind);
            if (!typeParameters.isEmpty()) {
                QStringList fields;
                for (const QString& parameter : typeParameters)
                    fields.append(QStringLiteral("<#%1#>").arg(parameter));
                // For Map<K,V> the class name gets one placeholder for each parameter,
                // "<<#K#>,<#V#>>", while the template for constructors has a single one,
                // "<<#K,V#>>".
                className->insertion = u'<' + fields.join(u',') + u'>';
                classTemplate = QStringLiteral("<<#%1#>>").arg(typeParameters.join(u','));
            }
            classNames.append(className);
        }
        QStringList supertypes;
        QStringList interfaces;
        for (const ScopePtr& inherited : children(*cls, QStringLiteral("entity.other.inherited-class.java"))) {
            const QString written = textOf(inherited).section(u'<', 0, 0).remove(QRegularExpression(QStringLiteral("\\s")));
            if (hasAncestor(*inherited, u"meta.definition.class.implemented.interfaces.java"))
                interfaces.append(written);
            else if (hasAncestor(*inherited, u"meta.definition.class.inherited.classes.java"))
                supertypes.append(written);
        }
        // An interface may extend several others: the first stays as the supertype and the rest
        // join the interfaces, which leaves one superclass as for a class.
        if (kind == QLatin1String("interface") && supertypes.size() > 1) {
            interfaces = supertypes.mid(1) + interfaces;
            supertypes = supertypes.mid(0, 1);
        }
        const QString superclass = !supertypes.isEmpty() ? supertypes.first()
            : kind == QLatin1String("enum")              ? QStringLiteral("Enum")
                                                         : QStringLiteral("Object");
        instance.include.append(superclass);
        statics.include.append(superclass + u'+');
        for (const QString& interface : std::as_const(interfaces)) {
            instance.include.append(interface);
            statics.include.append(interface + u'+');
        }
        if (hasCaret)
            rememberedSuperclass = superclass;

        // An enum's members are read from its own scope; a class without a body scope falls back
        // to the same.
        const ScopePtr body = isEnum ? cls : firstChild(*cls, QStringLiteral("meta.class.body.java"));
        const Scope& members = body ? *body : *cls;
        CompletionList instanceItems;
        CompletionList staticItems;
        CompletionList explicitConstructors;
        for (const ScopePtr& type : children(members, QStringLiteral("storage.type"))) {
            // A caret inside a field's type or at its end counts as a declaration in progress; one
            // right before the type does not.
            if (lies(m_range, type->range()) && m_range.location > type->range().location) {
                m_declaration = true;
                continue;
            }
            const std::optional<Declaration> declaration = readDeclaration(type, QStringLiteral("field"), false);
            if (!declaration)
                continue;
            m_fieldTypes.insert(type->range().location);
            (declaration->isStatic ? staticItems : instanceItems) += declaration->items;
        }
        for (const ScopePtr& method : children(members, QStringLiteral("meta.method.java")))
            readMethod(method, name, classTemplate, instanceItems, staticItems, explicitConstructors);
        // Without a written constructor the implicit one with no arguments is offered. Written
        // ones carry the defaults that belong to the P tokens put in below.
        if (explicitConstructors.isEmpty())
            constructors.append(item(name, {}, QStringLiteral("method"), classTemplate + QStringLiteral("()")));
        else
            for (const CompletionPtr& constructor : std::as_const(explicitConstructors))
                if (!typeParameters.isEmpty())
                    constructor->extraData.insert(QStringLiteral("placeholderDefaults"), instance.placeholderDefaults);
        if (kind == QLatin1String("enum")) {
            for (const ScopePtr& constant : children(members, QStringLiteral("constant.other.enum.java"))) {
                if (lies(m_range, constant->range())) {
                    m_declaration = true;
                    continue;
                }
                staticItems.append(item(textOf(constant).trimmed(), {}, QStringLiteral("constant")));
            }
        }
        // Returning here leaves the module's current target and lookup as they were.
        if (m_declaration)
            return {};
        for (CompletionList* list : { &instanceItems, &staticItems, &explicitConstructors })
            for (const CompletionPtr& member : *list) {
                member->type = withTokens(member->type, typeParameters, u'P');
                member->insertion = withTokens(member->insertion, typeParameters, u'P');
            }
        constructors += explicitConstructors;
        instance.items = instanceItems;
        statics.items = staticItems;
        instance.include += statics.include;
        classGroups.append(instance);
        classGroups.append(statics);
    }
    // A caret in the name of the last class read: a name being declared offers nothing.
    if (m_declaration)
        return {};

    const bool nested = !enclosingClasses.isEmpty();
    if (nested) {
        CompletionEntryGroup group;
        // A caret in a nested class gets a target of its own, marked with "!": for Inner inside
        // Outer, !Inner includes Outer and Inner, so the members of both are within reach.
        group.target = u'!' + *innermost;
        group.include = enclosingClasses;
        group.include.append(*innermost);
        classGroups.append(group);
    }
    CompletionList locals = localVariables();
    if (m_inInstanceMethod && innermost) {
        locals.append(item(QStringLiteral("this"), *innermost, QStringLiteral("variable")));
        if (rememberedSuperclass)
            locals.append(item(QStringLiteral("super"), *rememberedSuperclass, QStringLiteral("variable")));
    }
    // The stable sort keeps equal names in the order localVariables gave, and unique keeps the
    // first, so the declaration nearest to the caret wins.
    std::stable_sort(locals.begin(), locals.end(), [](const CompletionPtr& a, const CompletionPtr& b) { return a->string < b->string; });
    locals.erase(std::unique(locals.begin(), locals.end(), [](const CompletionPtr& a, const CompletionPtr& b) { return a->string == b->string; }),
        locals.end());

    // There is no current target outside a class. Static suppression is on in a nested class and
    // also when no method was found to hold the caret.
    m_module.m_currentTarget = !innermost ? std::nullopt : std::optional<QString>(nested ? u'!' + *innermost : *innermost);
    m_module.m_currentTargetSuppressStatic = nested || !m_inMethod;
    // Between beginDynamicCompletionGrouping and endDynamicCompletionGrouping the lookup gathers
    // the classes of several readings; outside, each reading starts afresh.
    if (!m_module.m_grouped || !m_module.m_dynamicTargetLookup)
        m_module.m_dynamicTargetLookup = QHash<QString, QString>();
    for (const CompletionEntryGroup& group : std::as_const(classGroups))
        if (group.target)
            if (const std::optional<QString> key = JavaCompletionModule::targetLookupKeyForFullTarget(*group.target))
                m_module.m_dynamicTargetLookup->insert(*key, *group.target);
    // The targets of this document are in the lookup by now, so the included names come second;
    // one that cannot be resolved stays as written.
    for (CompletionEntryGroup& group : classGroups)
        for (QString& included : group.include)
            included = m_module.fullTargetWithString(included, &m_scopes).value_or(included);

    CompletionEntryList lists;
    if (!locals.isEmpty())
        lists.append(CompletionEntry::withItems(locals, MemberScope));
    if (!classGroups.isEmpty())
        lists.append(CompletionEntry::withGroups(classGroups, MemberScope));
    if (!classNames.isEmpty())
        lists.append(CompletionEntry::withItems(classNames, MemberScope));
    if (!constructors.isEmpty())
        lists.append(CompletionEntry::withItems(constructors, ConstructorScope));
    return lists;
}

std::optional<CompletionEntryList> JavaCompletionModule::dynamicCompletions(Range range, const ScopesProtocol& scopes,
    const QString&, const std::optional<QString>&, CompletionContext& context)
{
    // Held for the whole reading, because the reader writes the module's targets. run takes the
    // context's lock while this one is held, so code that needs both has to take them in this
    // order.
    std::lock_guard lock(m_lock);
    // Include names are resolved against the library lists, so these are read before the first document.
    if (!m_hasTargetLookup)
        createTargetLookupWithArray(allTargetsWithContext(context));
    return JavaDocumentReader(*this, scopes, range, context).run();
}

// Removes members according to their access level and the classes and packages noted for the
// caret. nullopt means that no target was given or that nothing had to go, so there is no new
// list.
std::optional<CompletionEntryList> JavaCompletionModule::filteredDynamicCompletions(
    const CompletionEntryList& entries, const std::optional<QString>& target, CompletionContext& context)
{
    if (!target)
        return std::nullopt;
    QStringList classes;
    QStringList packages;
    {
        std::lock_guard lock(context);
        classes = context.object().values.value(CurrentClassesKey).toStringList();
        packages = context.object().values.value(CurrentPackagesKey).toStringList();
    }
    QStringList include;
    // Finds the include list of the target's group, needed for protected members; the first entry
    // that has the target decides. Sorted entries are asked for an index, unsorted ones searched.
    for (const CompletionEntryPtr& entry : entries) {
        const qsizetype index = entry->isProcessed() ? entry->firstGroupWithTarget(*target) : -1;
        if (entry->isSorted() && index >= 0) {
            include = entry->groups().at(index).include;
            break;
        }
        if (!entry->isSorted() && entry->isProcessed()) {
            const auto& groups = entry->groups();
            const auto found = std::find_if(groups.begin(), groups.end(), [&](const CompletionEntryGroup& g) { return g.target == target; });
            if (found != groups.end()) {
                include = found->include;
                break;
            }
        }
    }
    const auto visible = [&](const Completion& completion, const QString& owner) {
        switch (completion.extraData.value(AccessLevelKey).toInt()) {
        case 1:
            return packages.contains(owner) || classes.contains(owner);
        case 2:
            return packages.contains(owner) || include.contains(owner);
        case 3:
            return classes.contains(owner);
        default:
            return true;
        }
    };
    bool changed = false;
    CompletionEntryList filtered;
    for (const CompletionEntryPtr& entry : entries) {
        if (!entry->isProcessed()) {
            filtered.append(entry);
            continue;
        }
        // The copy of the groups is thinned out and the entry itself stays untouched; a new entry
        // is built just when something was removed.
        QList<CompletionEntryGroup> groups = entry->groups();
        bool entryChanged = false;
        for (CompletionEntryGroup& group : groups) {
            if (!group.target)
                continue;
            const qsizetype before = group.items.size();
            group.items.removeIf([&](const CompletionPtr& c) { return !visible(*c, *group.target); });
            entryChanged |= group.items.size() != before;
        }
        if (entryChanged) {
            filtered.append(CompletionEntry::withGroups(groups, entry->scope()));
            changed = true;
        } else {
            filtered.append(entry);
        }
    }
    if (!changed)
        return std::nullopt;
    return filtered;
}

void JavaCompletionModule::beginDynamicCompletionGrouping()
{
    std::lock_guard lock(m_lock);
    m_grouped = true;
    m_dynamicTargetLookup = QHash<QString, QString>();
}

void JavaCompletionModule::endDynamicCompletionGrouping()
{
    std::lock_guard lock(m_lock);
    m_grouped = false;
}

QStringList JavaCompletionModule::importStatementsWithScopes(const ScopesProtocol* scopes) const
{
    if (m_cachedImportStatements)
        return *m_cachedImportStatements;
    QStringList names;
    if (!scopes)
        return names;
    const QString text = scopes->string().substringWithRange(Range(0, scopes->string().length()));
    scopes->enumerateScopesForKey(SyntaxKey, QStringLiteral("storage.modifier.import.java"), [&](const ScopePtr& scope, Index, bool& stop) {
        const Range r = scope->range();
        // An import that reaches the end of the text discards the whole list and ends the search.
        if (r.end() >= text.size()) {
            names.clear();
            stop = true;
            return;
        }
        names.append(text.mid(r.location, r.length).trimmed());
    });
    return names;
}

// Writes the import for a library candidate and finds its place. For java.util.List the statement
// is "import java.util.*;", put after the last import, else after the package line, else at the
// start of the text.
std::optional<QString> JavaCompletionModule::importStatementForCompletion(const Completion& completion,
    const ScopesProtocol& scopes, Range* insertionRange, Range completedRange, bool)
{
    if (!scopes.matchesScopeSelector(*ScopeSelector::compile(QStringLiteral("s:source.java"), SyntaxKey), completedRange))
        return std::nullopt;
    QString library = completion.extraData.value(QStringLiteral("library")).toString();
    // java.lang needs no import, a name without a dot has no package, and dynamic items were read
    // from source text.
    if (library.isEmpty() || library.startsWith(QLatin1String("java.lang.")) || !library.contains(u'.') || completion.dynamic)
        return std::nullopt;
    if (library.endsWith(u'+'))
        library.chop(1);
    for (QString name : importStatementsWithScopes(&scopes)) {
        const qsizetype star = name.indexOf(u'*');
        // Cutting at the star leaves "java.util.", whose final dot marks a package import. A plain
        // "java.util.Map" covers itself and java.util.Map.Entry, but not java.util.MapX, where the
        // next character is no dot.
        if (star >= 0)
            name = name.left(star);
        if (!library.startsWith(name))
            continue;
        if (name.endsWith(u'.') || library.size() == name.size() || library.at(name.size()) == u'.')
            return std::nullopt;
    }
    QStringList package;
    bool dropped = false;
    for (const QString& component : library.split(u'.')) {
        // The first component not starting with a lowercase letter is taken as a class, and the
        // package before it is imported with a star.
        if (component.isEmpty() || !component.at(0).isLower()) {
            dropped = true;
            break;
        }
        package.append(component);
    }
    QString statement = QStringLiteral("import %1%2;\n").arg(package.join(u'.'), dropped ? QStringLiteral(".*") : QString());

    const QString text = scopes.string().substringWithRange(Range(0, scopes.string().length()));
    std::optional<Range> anchor;
    scopes.enumerateScopesForKey(SyntaxKey, QStringLiteral("meta.import.java"), [&](const ScopePtr& scope, Index, bool&) {
        if (!anchor || scope->range().end() > anchor->end())
            anchor = scope->range();
    });
    if (!anchor) {
        scopes.enumerateScopesForKey(SyntaxKey, QStringLiteral("meta.package.java"), [&](const ScopePtr& scope, Index, bool& stop) {
            anchor = scope->range();
            stop = true;
        });
        // Keeps an empty line between the package and the first import.
        if (anchor)
            statement.prepend(u'\n');
    }
    Index at = 0;
    if (anchor) {
        const Index end = anchor->end();
        if (end > text.size())
            return std::nullopt;
        // The scope may include its newline, end with the text, or stop before the newline. For
        // "import a.B;" at 0 to 11 with the newline at 11, the statement goes in at 12; at the end
        // of the text it brings its own newline first.
        if (end > 0 && text.at(end - 1) == u'\n') {
            at = end;
        } else if (end == text.size()) {
            at = end;
            statement.prepend(u'\n');
        } else {
            at = end + 1;
        }
    }
    if (at < text.size() && text.at(at) != u'\n')
        statement.append(u'\n');
    if (insertionRange)
        *insertionRange = Range(at, 0);
    return statement;
}

// Lists the files whose classes the document can name: those of its own package's folder and those
// it imports. The document's own file may be among them. A document without a path has no folder
// to start from.
std::optional<QStringList> JavaCompletionModule::includedFilePaths(const ScopesProtocol& scopes, const QString& filePath, Range)
{
    if (filePath.isEmpty())
        return std::nullopt;
    const QString folder = QFileInfo(filePath).path();
    QString package;
    scopes.enumerateScopesForKey(SyntaxKey, QStringLiteral("storage.modifier.package.java"), [&](const ScopePtr& scope, Index, bool& stop) {
        package = scopes.string().substringWithRange(scope->range()).trimmed();
        stop = true;
    });
    QStringList paths;
    const auto javaFilesIn = [&](const QString& directory) {
        const QDir dir(directory);
        for (const QString& name : dir.entryList({ QStringLiteral("*.java") }, QDir::Files | QDir::Hidden, QDir::Name))
            paths.append(dir.filePath(name));
    };
    std::optional<QString> sourceRoot;
    if (!package.isEmpty()) {
        const QString relative = QString(package).replace(u'.', u'/');
        // The folder must end in the package's path for a source root to be known: "/src/a/b" with
        // package a.b has 8 characters, and taking off 3 and the slash leaves "/src". Without a
        // root, imports are looked up from the document's folder.
        if (!relative.isEmpty() && (folder == relative || folder.endsWith(u'/' + relative))) {
            sourceRoot = folder.left(folder.size() - relative.size() - 1);
            javaFilesIn(folder);
        }
    } else if (!DocumentController::isInAutosaveFolder(filePath)) {
        javaFilesIn(folder);
    }
    for (const QString& import : importStatementsWithScopes(&scopes)) {
        if (import.startsWith(QLatin1String("java.")) || import.startsWith(QLatin1String("javax.")))
            continue;
        QStringList components = import.split(u'.');
        const QString last = components.takeLast();
        // Only names made of identifiers become paths: nothing outside the source root is named.
        if (components.isEmpty() || !std::all_of(components.begin(), components.end(), isJavaIdentifier)
            || (last != QLatin1String("*") && !isJavaIdentifier(last)))
            continue;
        if (components.join(u'.') == package)
            continue;
        const QString directory = (sourceRoot ? *sourceRoot : folder) + u'/' + components.join(u'/');
        if (last == QLatin1String("*")) {
            javaFilesIn(directory);
        } else {
            const QString path = directory + u'/' + last + QStringLiteral(".java");
            if (QFileInfo(path).isFile())
                paths.append(path);
        }
    }
    return paths;
}

} // namespace qv
