/*
 * Supplies the symbol tests with predictable scopes and with the settings that turn them into
 * symbols. The parser cuts the requested range into lines and matches each one alone, so no state
 * passes between lines and just the root scope spans more than one. The scope names it emits have
 * to agree with those in the settings, which find a symbol, its title and its parameters by them.
 */
#pragma once

#include "foundation/utf8_string.h"
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scopes.h"
#include "syntax/scopes_parser.h"

#include <QRegularExpression>
#include <QString>
#include <QVariantMap>

namespace qv::test {

// A line-based parser of a made-up language "source.mini":
//   class Name {          meta.class > entity.name.class ("struct" too)
//   func name(a, b) {     meta.function > entity.name.function, variable.parameter (also with a C-style
//                         return type in place of "func")
//   // text               comment.line, with TODO, FIXME and CHANGED as storage.type.class.<word>
//   ## Heading            meta.toc-list (a section; only the fallback settings list it)
// Every parse also gets the root scope over its range.
class MiniLanguageParser : public ScopesParser {
public:
    std::unique_ptr<Scopes> parseString(const UTF8String& utf8, const QString&, Range range, const QList<ScopePtr>&,
        QList<ScopePtr>* succeeding, const std::optional<QVariantMap>&, const AssertionHandler&) override
    {
        // Positions in this copy start at 0, so range.location is added back before a scope is
        // stored: with a range at 100, a line found at 14 is stored at 114.
        const QString text = utf8.toQString(range);
        auto scopes = std::make_unique<Scopes>();
        scopes->beginEditing();
        const ScopeName* root = name("source.mini");
        scopes->addScope(Scope::scopeWithName(root, range, {}));
        qsizetype start = 0;
        while (start < text.size()) {
            // A last line without a line end runs to the end of the text. After a final line end
            // start equals the size, so no empty line is parsed, and an empty range gets the root
            // scope alone.
            qsizetype end = text.indexOf(u'\n', start);
            if (end < 0)
                end = text.size();
            parseLine(*scopes, QStringView(text).mid(start, end - start), range.location + start, root);
            start = end + 1;
        }
        scopes->endEditing();
        // The language has no constructs that stay open past a line, so nothing is handed on to
        // the text after the range.
        if (succeeding)
            succeeding->clear();
        return scopes;
    }

private:
    static const ScopeName* name(const char* text) { return ScopeName::scopeNameWithUTF8(text); }

    static void parseLine(Scopes& scopes, QStringView line, Index offset, const ScopeName* root)
    {
        static const QRegularExpression classLine(QStringLiteral("^\\s*(?:class|struct)\\s+(\\w+)"));
        static const QRegularExpression funcLine(QStringLiteral("^\\s*(?:func|[\\w:<>*&]+)\\s+(\\w+)\\(([^)]*)\\)"));
        static const QRegularExpression parameter(QStringLiteral("\\w+"));
        static const QRegularExpression mark(QStringLiteral("\\b(TODO|FIXME|CHANGED)\\b"));
        const auto add = [&](const char* scopeName, qsizetype from, qsizetype length, ScopeNameList ancestors) {
            scopes.addScope(Scope::scopeWithName(name(scopeName), { offset + from, length }, std::move(ancestors)));
        };
        // Comments are tested first and end the work on the line, so a class or function that
        // shares its line with "//" gets no scope.
        const qsizetype comment = line.indexOf(u"//");
        if (comment >= 0) {
            const ScopeName* commentName = name("comment.line.mini");
            add("comment.line.mini", comment, line.size() - comment, { root });
            const QString commentText = line.mid(comment).toString();
            for (auto it = mark.globalMatch(commentText); it.hasNext();) {
                const auto match = it.next();
                const QByteArray scope = "storage.type.class." + match.captured(1).toLower().toUtf8();
                add(scope.constData(), comment + match.capturedStart(1), match.capturedLength(1),
                    { root, commentName });
            }
            return;
        }
        if (line.startsWith(u"## ")) {
            add("meta.toc-list.mini", 3, line.size() - 3, { root });
            return;
        }
        const QString lineText = line.toString();
        // The class pattern has to be tried first: "class" also passes as a return type, so "class
        // K(a)" fits both patterns.
        if (const auto match = classLine.match(lineText); match.hasMatch()) {
            const ScopeName* meta = name("meta.class.mini");
            add("meta.class.mini", 0, line.size(), { root });
            add("entity.name.class.mini", match.capturedStart(1), match.capturedLength(1), { root, meta });
        } else if (const auto match = funcLine.match(lineText); match.hasMatch()) {
            const ScopeName* meta = name("meta.function.mini");
            // The scope covers the header line without its line end and leaves out the body, so
            // typing in the body does not change its length.
            add("meta.function.mini", 0, line.size(), { root });
            add("entity.name.function.mini", match.capturedStart(1), match.capturedLength(1), { root, meta });
            // Positions in the parameter list are added to the list's own start. In "  func
            // area(w, h) {" the list starts at 12 and "h" is at 3 in it, which gives 15.
            for (auto it = parameter.globalMatch(match.captured(2)); it.hasNext();) {
                const auto p = it.next();
                add("variable.parameter.mini", match.capturedStart(2) + p.capturedStart(), p.capturedLength(),
                    { root, meta });
            }
        }
    }
};

// The grammar support of the made-up language: classes and functions, both "greedy" 2.
inline QVariantMap miniLanguageSupport()
{
    // The parameter entries build the title from the scopes: "area" with "w" and "h" becomes
    // "area(w, h)", and a function without parameters still gets "()".
    return QVariantMap {
        { QStringLiteral("scope"), QStringLiteral("source.mini") },
        { QStringLiteral("symbolList"),
            QVariantList {
                QVariantMap { { QStringLiteral("scope"), QStringLiteral("meta.class") },
                    { QStringLiteral("titleScope"), QStringLiteral("entity.name.class") },
                    { QStringLiteral("kind"), QStringLiteral("class") }, { QStringLiteral("greedy"), 2 } },
                QVariantMap { { QStringLiteral("scope"), QStringLiteral("meta.function") },
                    { QStringLiteral("titleScope"), QStringLiteral("entity.name.function") },
                    { QStringLiteral("parameterScope"), QStringLiteral("variable.parameter") },
                    { QStringLiteral("parameterBegin"), QStringLiteral("(") },
                    { QStringLiteral("parameterGlue"), QStringLiteral(", ") },
                    { QStringLiteral("parameterEnd"), QStringLiteral(")") },
                    { QStringLiteral("kind"), QStringLiteral("method") }, { QStringLiteral("greedy"), 2 } },
            } },
    };
}

} // namespace qv::test
