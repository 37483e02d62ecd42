/*
 * Turns a stretch of text into named scopes without a real grammar. parseString lays a root scope
 * over the whole range and passes the text to one of two walkers, chosen by the grammar's name;
 * both go line by line and add scopes along with the names of the scopes around them, outermost
 * first. The walkers index the extracted text from 0 and add the range's location to get document
 * positions. No parse state is kept from one call to the next.
 */
#pragma once

// A small line-based parser for tests of the editor's structure queries. Grammars "source.<name>":
// strings in double or single quotes (Python's triple double quotes too) with begin and end punctuation,
// "#" comments to the line's end, numeric literals; a string that is not closed runs to its line's end.
// Grammar "indentation.test": "if" opens a level, "else" is a checkpoint of it, "end" closes it.

#include "foundation/utf8_string.h"
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scopes.h"
#include "syntax/scopes_parser.h"

#include <QRegularExpression>

namespace qv::testing {

class LineGrammarParser : public ScopesParser {
public:
    // Each range is parsed on its own: the scopes passed in are not read and the succeeding list
    // is emptied, so a string or block left open does not run on into the next range.
    std::unique_ptr<Scopes> parseString(const UTF8String& utf8, const QString& grammar, Range range,
        const QList<ScopePtr>&, QList<ScopePtr>* succeeding, const std::optional<QVariantMap>&,
        const AssertionHandler&) override
    {
        const QString text = utf8.toQString(range);
        auto scopes = std::make_unique<Scopes>();
        scopes->beginEditing();
        const ScopeName* root = ScopeName::scopeNameWithString(grammar);
        scopes->addScope(Scope::scopeWithName(root, range, {}));
        if (grammar == QLatin1String("indentation.test"))
            addBlocks(*scopes, text, range.location, root);
        else
            addSource(*scopes, text, range.location, root, grammar.section(u'.', 1));
        scopes->endEditing();
        if (succeeding)
            succeeding->clear();
        return scopes;
    }

private:
    static const ScopeName* name(const QString& s) { return ScopeName::scopeNameWithString(s); }

    static void addSource(
        Scopes& scopes, const QString& text, Index offset, const ScopeName* root, const QString& suffix)
    {
        qsizetype lineStart = 0;
        // The <= lets an empty text, or the empty line after a final newline, through once; the
        // break at the text's end stops the loop.
        while (lineStart <= text.size()) {
            qsizetype lineEnd = text.indexOf(u'\n', lineStart);
            if (lineEnd < 0)
                lineEnd = text.size();
            addLine(scopes, QStringView(text).mid(lineStart, lineEnd - lineStart), offset + lineStart, root, suffix);
            if (lineEnd >= text.size())
                break;
            lineStart = lineEnd + 1;
        }
    }

    // Scans from left to right and jumps over each string whole, so a # or digit inside one starts
    // nothing: in x = "a#1" # 2 the string is {4, 5} and the comment {10, 3}. The line comes
    // without its newline, which therefore belongs to no scope but the root.
    static void addLine(Scopes& scopes, QStringView line, Index at, const ScopeName* root, const QString& suffix)
    {
        static const QRegularExpression number(QStringLiteral("\\b\\d+(\\.\\d+)?([eE][+-]?\\d+)?"));
        qsizetype i = 0;
        while (i < line.size()) {
            const QChar c = line[i];
            if (c == u'#') {
                const ScopeName* comment = name(QStringLiteral("comment.line.number-sign.") + suffix);
                scopes.addScope(Scope::scopeWithName(comment, { at + i, line.size() - i }, { root }));
                scopes.addScope(Scope::scopeWithName(name(QStringLiteral("punctuation.definition.comment.") + suffix),
                    { at + i, 1 }, { root, comment }));
                return;
            }
            if (c == u'"' || c == u'\'') {
                // Tested before a lone quote mark is accepted, or three quotes would read as an
                // empty string and the start of another.
                const bool triple = suffix == QLatin1String("python") && line.mid(i).startsWith(u"\"\"\"");
                const QString delimiter = triple ? QStringLiteral("\"\"\"") : QString(c);
                const qsizetype close = line.indexOf(delimiter, i + delimiter.size());
                // An unclosed string such as "ab gets length 3 and begin punctuation, but no end
                // punctuation.
                const qsizetype end = close < 0 ? line.size() : close + delimiter.size();
                const ScopeName* string = name(
                    (triple ? QStringLiteral("string.quoted.docstring.") : QStringLiteral("string.quoted.double."))
                    + suffix);
                scopes.addScope(Scope::scopeWithName(string, { at + i, end - i }, { root }));
                scopes.addScope(
                    Scope::scopeWithName(name(QStringLiteral("punctuation.definition.string.begin.") + suffix),
                        { at + i, delimiter.size() }, { root, string }));
                if (close >= 0)
                    scopes.addScope(
                        Scope::scopeWithName(name(QStringLiteral("punctuation.definition.string.end.") + suffix),
                            { at + close, delimiter.size() }, { root, string }));
                i = end;
                continue;
            }
            if (c.isDigit() && (i == 0 || !line[i - 1].isLetterOrNumber())) {
                // The whole line goes in with an offset, so that \b can see the character before
                // i. In _12 it finds no word boundary after the underscore, and the scan moves on
                // by one.
                const QRegularExpressionMatch m = number.match(
                    line.toString(), i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
                if (m.hasMatch()) {
                    scopes.addScope(Scope::scopeWithName(
                        name(QStringLiteral("constant.numeric.") + suffix), Range(at + i, m.capturedLength()), { root }));
                    i += m.capturedLength();
                    continue;
                }
            }
            ++i;
        }
    }

    // Words "if", "else" and "end" at the start of a line's contents.
    static void addBlocks(Scopes& scopes, const QString& text, Index offset, const ScopeName* root)
    {
        // An "if" whose "end" has not come yet. Scopes are added when the "end" is met, so an "if"
        // left open leaves none.
        struct Open {
            Index start;
            Range begin;
            QList<Range> checkpoints;
        };
        QList<Open> stack;
        qsizetype lineStart = 0;
        while (lineStart < text.size()) {
            qsizetype lineEnd = text.indexOf(u'\n', lineStart);
            if (lineEnd < 0)
                lineEnd = text.size();
            const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
            qsizetype k = 0;
            while (k < line.size() && line[k].isSpace())
                ++k;
            const QStringView word = line.mid(k).split(u' ').first();
            const Range wordRange(offset + lineStart + k, word.size());
            if (word == u"if") {
                stack.append({ wordRange.location, wordRange, {} });
            } else if (word == u"else" && !stack.isEmpty()) {
                stack.last().checkpoints.append(wordRange);
            } else if (word == u"end" && !stack.isEmpty()) {
                // Once the closed block is popped, the stack holds just the blocks around it, so
                // its size is the nesting depth: a block inside one other gets the root and one
                // indentation.level as its outer names.
                const Open open = stack.takeLast();
                QList<const ScopeName*> outer { root };
                for (qsizetype d = 0; d < stack.size(); ++d)
                    outer.append(name(QStringLiteral("indentation.level")));
                const ScopeName* level = name(QStringLiteral("indentation.level"));
                // Runs from the start of "if" to the end of "end": for the three lines "if a", "
                // x" and "end" the level is {0, 12}, its begin {0, 2} and its end {9, 3}.
                scopes.addScope(Scope::scopeWithName(level, { open.start, wordRange.end() - open.start }, outer));
                QList<const ScopeName*> inner = outer;
                inner.append(level);
                scopes.addScope(Scope::scopeWithName(name(QStringLiteral("indentation.begin")), open.begin, inner));
                for (Range c : open.checkpoints)
                    scopes.addScope(Scope::scopeWithName(name(QStringLiteral("indentation.checkpoint")), c, inner));
                scopes.addScope(Scope::scopeWithName(name(QStringLiteral("indentation.end")), wordRange, inner));
            }
            lineStart = lineEnd + 1;
        }
    }
};

} // namespace qv::testing
