/*
 * Builds syntax tokens for C-family text from the cursors of a libclang translation unit. The
 * grammar, path and flags are copied from the document into a job, which then works on a text
 * snapshot: it borrows a unit, scans the main file and returns tokens ordered by location. The
 * scan steps through byte offsets and turns the name pieces of the cursors found there, and of
 * their descendants, into tokens. A use is followed to its declaration, whose key goes into the
 * identifier, so both get the same one. Cursors and file handles must not be used after the unit
 * is released.
 */
#include "syntax/tokenizers/clang_tokenizer.h"

#include "foundation/shell_words.h"
#include "foundation/utf8_string.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/tokenizers/clang_translation_units.h"
#include "syntax/tokenizers/libclang.h"

#include <QHash>
#include <QSet>

namespace qv {

namespace {

// Bounds the walk in resolve(). That walk notices a cursor that refers to itself, but not a longer
// cycle such as A to B to A, which would otherwise run forever.
constexpr int MaximumResolvingRounds = 15;

QString stringOf(CXString text)
{
    // The C string belongs to the CXString, so it is copied into a QString before the dispose
    // call. This uses up the argument: a caller must not touch it afterwards.
    const QString result = QString::fromUtf8(libclang().clang_getCString(text));
    libclang().clang_disposeString(text);
    return result;
}

// The spelling location of a source location: its file and byte offset.
std::pair<CXFile, unsigned> spellingOf(CXSourceLocation location)
{
    CXFile file = nullptr;
    unsigned offset = 0;
    libclang().clang_getSpellingLocation(location, &file, nullptr, nullptr, &offset);
    return { file, offset };
}

// A cursor's key: the key text itself, unique within one job.
QString keyOf(CXCursor cursor)
{
    // Joins cursor hash, byte offset and file handle, the last in hexadecimal. The handle is a
    // pointer of the current unit, so keys from two parses cannot be compared.
    const auto [file, offset] = spellingOf(libclang().clang_getCursorLocation(cursor));
    return QStringLiteral("%1,%2,%3").arg(libclang().clang_hashCursor(cursor)).arg(offset).arg(quintptr(file), 0, 16);
}

// Turns the type of a declaration into the type of a use of it. Types with no separate use form,
// such as namespaces, members and labels, come back unchanged, and so does TokenTypeNone.
TokenType referenceType(TokenType type)
{
    switch (type) {
    case TokenTypeLocalVariable:
        return TokenTypeLocalVariableReference;
    case TokenTypeParameter:
        return TokenTypeParameterReference;
    case TokenTypeFunction:
        return TokenTypeFunctionCall;
    case TokenTypeInstanceMethod:
    case TokenTypeClassMethod:
        return TokenTypeMethodCall;
    case TokenTypeClass:
        return TokenTypeClassReference;
    case TokenTypeProtocol:
        return TokenTypeProtocolReference;
    case TokenTypeType:
        return TokenTypeTypeReference;
    case TokenTypeInstanceVariable:
        return TokenTypeInstanceVariableReference;
    case TokenTypeMacroDefinition:
        return TokenTypeMacroExpansion;
    default:
        return type;
    }
}

// Rejects pieces made of punctuation alone. A piece such as "operator+" passes because of its
// letters, while "[" does not.
bool hasWordCharacter(const QString& text)
{
    for (const QChar c : text)
        if (c.isLetterOrNumber() || c == u'_' || c.isMark())
            return true;
    return false;
}

// One scan of a translation unit's main file.
class Scan {
public:
    Scan(CXTranslationUnit unit, CXFile mainFile, const UTF8String& text)
        : m_unit(unit)
        , m_mainFile(mainFile)
        , m_text(text)
    {
    }

    QList<Token> run()
    {
        // Offsets here are UTF-8 bytes, as libclang counts them, not QString positions.
        const unsigned end = unsigned(m_text.utf8Length());
        unsigned start = 0;
        while (start < end) {
            CXCursor cursor = libclang().clang_getNullCursor();
            unsigned offset = start;
            for (; offset < end; ++offset) {
                // Probes byte by byte until libclang gives a cursor outside its range of invalid
                // kinds. If the rest of the text has none, the offset reaches the end and the scan
                // stops.
                cursor = libclang().clang_getCursor(
                    m_unit, libclang().clang_getLocationForOffset(m_unit, m_mainFile, offset));
                const CXCursorKind kind = libclang().clang_getCursorKind(cursor);
                if (kind < CXCursor_FirstInvalid || kind > CXCursor_LastInvalid)
                    break;
            }
            if (offset >= end)
                break;
            const unsigned extentEnd
                = spellingOf(libclang().clang_getRangeEnd(libclang().clang_getCursorExtent(cursor))).second;
            // Piece counts belong to one top-level cursor and its descendants. Left in place, they
            // could make a later cursor with the same key start in the middle of its name.
            m_pieces.clear();
            // clang_visitChildren reports the descendants but not the cursor itself, so that one
            // is visited first.
            visit(cursor);
            libclang().clang_visitChildren(cursor, &Scan::visitChild, this);
            // Always forward, whatever extent libclang reports.
            start = std::max(extentEnd, offset) + 1;
        }
        return m_tokens;
    }

private:
    // libclang takes a plain function pointer, so the Scan travels as client data. Recursion goes
    // on whatever visit() decided: a cursor that gives no token can still have children that do.
    static CXChildVisitResult visitChild(CXCursor cursor, CXCursor, CXClientData data)
    {
        static_cast<Scan*>(data)->visit(cursor);
        return CXChildVisit_Recurse;
    }

    // Makes tokens from the name pieces of one cursor; an Objective-C selector can have several.
    // m_pieces remembers the next piece for a key, so when a visit returns early, the next cursor
    // with the same key carries on after the pieces already taken. Reaching the end of the pieces
    // sets the count back to 0.
    void visit(CXCursor cursor)
    {
        const QString key = keyOf(cursor);
        const int visitedKind = libclang().clang_getCursorKind(cursor);
        for (unsigned piece = m_pieces.value(key);; ++piece) {
            const CXSourceRange name = libclang().clang_Cursor_getSpellingNameRange(cursor, piece, 0);
            if (libclang().clang_equalRanges(name, libclang().clang_getNullRange()))
                break;
            const auto [file, startOffset] = spellingOf(libclang().clang_getRangeStart(name));
            // A name spelled in another file, such as a header, has no place in this text. The
            // visit ends before the piece is counted.
            if (file && !libclang().clang_File_isEqual(file, m_mainFile))
                return;
            // Counted before the checks below, so that an early return from them does not offer
            // the same piece again.
            m_pieces.insert(key, piece + 1);
            if (!file)
                continue;
            const unsigned endOffset = spellingOf(libclang().clang_getRangeEnd(name)).second;
            // Reversed offsets would wrap around in the unsigned subtraction below, and an end
            // beyond the buffer would read outside the text.
            if (endOffset < startOffset || Index(endOffset) > m_text.utf8Length())
                continue;
            // Converts bytes to QString units. In the text "é" x, with its quotes, the x is at
            // byte 5 but at position 4, because é takes two bytes and one unit.
            const Range range
                = m_text.NSRangeFromUTF8Range(Range { Index(startOffset), Index(endOffset - startOffset) });
            if (!range.isValid())
                continue;
            bool checkParent = false;
            TokenType type = ClangTokenizer::tokenTypeForCursorKind(visitedKind, &checkParent);
            if (type == TokenTypeNone && !checkParent)
                continue;
            Token token;
            token.range = range;
            QString text
                = m_text
                      .substringWithRangeUTF8Range(range, Range { Index(startOffset), Index(endOffset - startOffset) })
                      .toQString();
            // A piece that ends in a parenthesis covers a whole call. For an unexposed expression
            // it is cut back to the callee: "foo(1)" becomes "foo" with length 3 at the same
            // location. For other kinds the visit ends here.
            if (!text.isEmpty() && text.endsWith(u')')) {
                const qsizetype parenthesis = text.indexOf(u'(');
                if (visitedKind != CXCursor_UnexposedExpr || parenthesis < 0)
                    return;
                text.truncate(parenthesis);
                token.range.length = parenthesis;
            }
            CXCursor declaration = cursor;
            // On success, declaration is the last cursor reached, and type is filled in if the
            // kind alone did not give one.
            if (checkParent && !resolve(visitedKind, text, type, declaration))
                return;
            if (type == TokenTypeNone)
                continue;
            // For variables and parameters the identifier uses the declaration one step from the
            // visited cursor, not the place where resolve() stopped. CXCursor_VariableRef depends
            // on this step, since its kind does not ask for resolving.
            if (type == TokenTypeLocalVariableReference || type == TokenTypeParameterReference) {
                const CXCursor referenced = libclang().clang_getCursorReferenced(cursor);
                if (!libclang().clang_Cursor_isNull(referenced))
                    declaration = referenced;
            }
            if (!hasWordCharacter(text))
                continue;
            token.type = type;
            // The name followed by the declaration's key. For a declaration that is its own key,
            // so a use that resolves to it produces the same string.
            token.identifier = text + u'.' + keyOf(declaration);
            // The same name can be reached through more than one cursor. The set drops the
            // repeats, while the list keeps the order of discovery.
            if (!m_seen.contains(token)) {
                m_seen.insert(token);
                m_tokens.append(token);
            }
        }
        m_pieces.insert(key, 0);
    }

    // Follows the references from the cursor; false drops the token and leaves the visited cursor.
    bool resolve(int visitedKind, const QString& text, TokenType& type, CXCursor& current)
    {
        bool checkParent = true;
        for (int round = 0; checkParent && round < MaximumResolvingRounds; ++round) {
            // Cleared in each round because tokenTypeForCursorKind() can set the flag but does not
            // clear it. The walk goes on only while the kind just reached is itself a reference.
            checkParent = false;
            CXCursor referenced = libclang().clang_getCursorReferenced(current);
            if (libclang().clang_Cursor_isNull(referenced)) {
                // An unexposed expression may refer to nothing even though it names a variable.
                // Its semantic parent is used instead if that is a variable declaration spelled
                // like the text; otherwise the walk ends with what it has.
                if (visitedKind != CXCursor_UnexposedExpr)
                    break;
                const CXCursor parent = libclang().clang_getCursorSemanticParent(current);
                if (libclang().clang_Cursor_isNull(parent) || libclang().clang_getCursorKind(parent) != CXCursor_VarDecl
                    || stringOf(libclang().clang_getCursorSpelling(parent)) != text)
                    break;
                referenced = parent;
            }
            // A declaration refers to itself, so there is nothing further to follow.
            if (libclang().clang_equalCursors(referenced, current))
                break;
            current = referenced;
            const int kind = libclang().clang_getCursorKind(current);
            // Here the piece is the opening bracket of a message, not a part of the method's name.
            if ((kind == CXCursor_ObjCInstanceMethodDecl || kind == CXCursor_ObjCClassMethodDecl) && text == u"[")
                return false;
            const TokenType resolved = ClangTokenizer::tokenTypeForCursorKind(kind, &checkParent);
            // The first known type wins. A type given by the visited kind, such as a function
            // call, is kept, and the walk then serves to find the declaration.
            if (type == TokenTypeNone)
                type = referenceType(resolved);
        }
        return true;
    }

    CXTranslationUnit m_unit;
    CXFile m_mainFile;
    // A reference, so the text must outlive the Scan.
    const UTF8String& m_text;
    QHash<QString, unsigned> m_pieces; // per top-level cursor: the next name piece of each cursor
    QList<Token> m_tokens;
    QSet<Token> m_seen;
};

} // namespace

ScopeSelector::Ptr ClangTokenizer::tokenizerScopeSelectorForDocument(const TokenizableDocument&) const
{
    return ClangTranslationUnits::handledScopeSelector();
}

TokenType ClangTokenizer::tokenTypeForCursorKind(int kind, bool* checkParent)
{
    // Marks a kind whose target has to be looked up. A null checkParent is accepted and leaves
    // just the type.
    auto check = [&](TokenType type) {
        if (checkParent)
            *checkParent = true;
        return type;
    };
    switch (kind) {
    case CXCursor_StructDecl:
    case CXCursor_UnionDecl:
    case CXCursor_EnumDecl:
    case CXCursor_EnumConstantDecl:
    case CXCursor_TypedefDecl:
    case CXCursor_TemplateTypeParameter:
    case CXCursor_TypeAliasDecl:
    case CXCursor_TypeAliasTemplateDecl:
        return TokenTypeType;
    case CXCursor_ClassDecl:
    case CXCursor_ObjCInterfaceDecl:
    case CXCursor_ObjCCategoryDecl:
    case CXCursor_ObjCImplementationDecl:
    case CXCursor_ObjCCategoryImplDecl:
        return TokenTypeClass;
    case CXCursor_FieldDecl:
    case CXCursor_NonTypeTemplateParameter:
    case CXCursor_TemplateTemplateParameter:
    case CXCursor_FunctionTemplate:
    case CXCursor_BlockExpr:
        return TokenTypeMember;
    case CXCursor_FunctionDecl:
        return TokenTypeFunction;
    // Holds for variables at file scope too, because the cursor kind does not tell them apart.
    case CXCursor_VarDecl:
        return TokenTypeLocalVariable;
    case CXCursor_ParmDecl:
        return TokenTypeParameter;
    case CXCursor_ObjCProtocolDecl:
        return TokenTypeProtocol;
    case CXCursor_ObjCPropertyDecl:
    case CXCursor_ObjCIvarDecl:
        return TokenTypeInstanceVariable;
    case CXCursor_ObjCInstanceMethodDecl:
    case CXCursor_CXXMethod:
    case CXCursor_Constructor:
    case CXCursor_Destructor:
        return TokenTypeInstanceMethod;
    case CXCursor_ObjCClassMethodDecl:
        return TokenTypeClassMethod;
    case CXCursor_Namespace:
    case CXCursor_NamespaceAlias:
        return TokenTypeNamespace;
    case CXCursor_NamespaceRef:
        return check(TokenTypeNamespace);
    case CXCursor_ObjCSynthesizeDecl:
    case CXCursor_ObjCDynamicDecl:
        return TokenTypeInstanceVariableReference;
    case CXCursor_ObjCSuperClassRef:
    case CXCursor_TemplateRef:
    case CXCursor_MemberRef:
    case CXCursor_OverloadedDeclRef:
    case CXCursor_UnexposedExpr:
    case CXCursor_DeclRefExpr:
    case CXCursor_MemberRefExpr:
        // The kind says nothing about what is named, so the type comes entirely from the
        // referenced cursor.
        return check(TokenTypeNone);
    case CXCursor_ObjCProtocolRef:
        return check(TokenTypeProtocolReference);
    case CXCursor_ObjCClassRef:
        return check(TokenTypeClassReference);
    case CXCursor_TypeRef:
        return check(TokenTypeTypeReference);
    case CXCursor_LabelRef:
        return check(TokenTypeLabel);
    case CXCursor_VariableRef:
        return TokenTypeLocalVariableReference;
    case CXCursor_CallExpr:
        return check(TokenTypeFunctionCall);
    case CXCursor_ObjCMessageExpr:
        return check(TokenTypeMethodCall);
    case CXCursor_LabelStmt:
        return TokenTypeLabel;
    case CXCursor_PreprocessingDirective:
        return TokenTypePreprocessorDirective;
    case CXCursor_MacroDefinition:
        return TokenTypeMacroDefinition;
    case CXCursor_MacroExpansion:
        return TokenTypeMacroExpansion;
    // Statements, literals and other kinds give no token of their own.
    default:
        return TokenTypeNone;
    }
}

std::optional<QList<Token>> ClangTokenizer::tokensForText(const UTF8String& text, const Job& job)
{
    std::optional<QList<Token>> tokens;
    // The block runs on this thread before the call returns, so it can fill the local result by
    // reference. The result stays nullopt if no unit comes.
    ClangTranslationUnits::shared()->translationUnitWithString(text, job.grammarName, job.filePath, job.compileFlags,
        [&](CXTranslationUnit unit, const QString& path, const ClangTranslationUnits::Release& release) {
            // A unit of another owner's making: libclang is loaded already.
            if (!unit || !Libclang::get())
                return;
            // Looked up by the path handed to the block, which can differ from the job's path: a
            // bare file name is moved into the temporary folder.
            const CXFile mainFile = libclang().clang_getFile(unit, path.toUtf8().constData());
            if (mainFile)
                tokens = Scan(unit, mainFile, text).run();
            else
                tokens = QList<Token>();
            // Given back before sorting, since tokens hold ranges and strings but no cursors.
            release();
        });
    // The scan finds names in cursor order, not text order. A stable sort keeps tokens at the same
    // location in the order they were found.
    if (tokens)
        std::stable_sort(tokens->begin(), tokens->end(),
            [](const Token& a, const Token& b) { return a.range.location < b.range.location; });
    return tokens;
}

void ClangTokenizer::generateTokensForDocument(TokenizableDocument& document, CompletionHandler completionHandler)
{
    const QString grammar = document.grammarName();
    if (!ClangTranslationUnits::handlesGrammar(grammar)) {
        completionHandler(std::nullopt, std::nullopt, false);
        return;
    }
    Job job { grammar, document.filePath(), argumentsArrayWithUnclosedQuote(document.additionalCompileFlags()) };
    if (job.filePath.isEmpty())
        job.filePath = document.fullDisplayName();
    // libclang needs some name for the unsaved text. The path is tried first, then the display
    // name, and last the document's address in hexadecimal.
    if (job.filePath.isEmpty())
        job.filePath = QStringLiteral("%1").arg(quintptr(&document), 0, 16);
    // The closure owns a copy of the job and does not touch the document, so it can run after this
    // method has returned.
    performJob(
        document,
        [job](const ImmutableScopedTextStorage& snapshot) {
            return tokensForText(UTF8String(snapshot.string().toQString()), job);
        },
        std::move(completionHandler));
}

} // namespace qv
