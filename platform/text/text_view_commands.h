/*
 * Supplies one table of command names that a caller expands with a macro of its own, so that
 * declarations, registrations or lookups built from it cannot drift apart. The caller passes the
 * name of a two-argument macro as X, and the preprocessor applies it to each pair: the first
 * argument is a bare identifier, the second a string literal. The movement list holds plain moves
 * first, then the same moves in the same order with the AndModifySelection suffix, so a new move
 * normally needs an entry in both halves. Nothing here generates code or needs an include until a
 * list is expanded.
 */
#pragma once

// The text view's standard commands as (method, selector) pairs. Each becomes a virtual
// `void method(QObject* sender)` of TextView registered under its selector.
#define QV_TEXT_VIEW_MOVE_COMMANDS(X)                                                                    \
    X(moveForward, "moveForward:")                                                                      \
    X(moveBackward, "moveBackward:")                                                                    \
    X(moveLeft, "moveLeft:")                                                                            \
    X(moveRight, "moveRight:")                                                                          \
    X(moveUp, "moveUp:")                                                                                \
    X(moveDown, "moveDown:")                                                                            \
    X(moveWordForward, "moveWordForward:")                                                              \
    X(moveWordBackward, "moveWordBackward:")                                                            \
    X(moveWordLeft, "moveWordLeft:")                                                                    \
    X(moveWordRight, "moveWordRight:")                                                                  \
    X(moveToBeginningOfLine, "moveToBeginningOfLine:")                                                  \
    X(moveToEndOfLine, "moveToEndOfLine:")                                                              \
    X(moveToLeftEndOfLine, "moveToLeftEndOfLine:")                                                      \
    X(moveToRightEndOfLine, "moveToRightEndOfLine:")                                                    \
    X(moveToBeginningOfParagraph, "moveToBeginningOfParagraph:")                                        \
    X(moveToEndOfParagraph, "moveToEndOfParagraph:")                                                    \
    X(moveToBeginningOfDocument, "moveToBeginningOfDocument:")                                          \
    X(moveToEndOfDocument, "moveToEndOfDocument:")                                                      \
    X(pageUp, "pageUp:")                                                                                \
    X(pageDown, "pageDown:")                                                                            \
    X(moveForwardAndModifySelection, "moveForwardAndModifySelection:")                                  \
    X(moveBackwardAndModifySelection, "moveBackwardAndModifySelection:")                                \
    X(moveLeftAndModifySelection, "moveLeftAndModifySelection:")                                        \
    X(moveRightAndModifySelection, "moveRightAndModifySelection:")                                      \
    X(moveUpAndModifySelection, "moveUpAndModifySelection:")                                            \
    X(moveDownAndModifySelection, "moveDownAndModifySelection:")                                        \
    X(moveWordForwardAndModifySelection, "moveWordForwardAndModifySelection:")                          \
    X(moveWordBackwardAndModifySelection, "moveWordBackwardAndModifySelection:")                        \
    X(moveWordLeftAndModifySelection, "moveWordLeftAndModifySelection:")                                \
    X(moveWordRightAndModifySelection, "moveWordRightAndModifySelection:")                              \
    X(moveToBeginningOfLineAndModifySelection, "moveToBeginningOfLineAndModifySelection:")              \
    X(moveToEndOfLineAndModifySelection, "moveToEndOfLineAndModifySelection:")                          \
    X(moveToLeftEndOfLineAndModifySelection, "moveToLeftEndOfLineAndModifySelection:")                  \
    X(moveToRightEndOfLineAndModifySelection, "moveToRightEndOfLineAndModifySelection:")                \
    X(moveToBeginningOfParagraphAndModifySelection, "moveToBeginningOfParagraphAndModifySelection:")    \
    X(moveToEndOfParagraphAndModifySelection, "moveToEndOfParagraphAndModifySelection:")                \
    X(moveToBeginningOfDocumentAndModifySelection, "moveToBeginningOfDocumentAndModifySelection:")      \
    X(moveToEndOfDocumentAndModifySelection, "moveToEndOfDocumentAndModifySelection:")                  \
    X(pageUpAndModifySelection, "pageUpAndModifySelection:")                                            \
    X(pageDownAndModifySelection, "pageDownAndModifySelection:")

// Commands that select, insert, delete, change text, scroll or use the clipboard; none of them
// appears in the movement list. The method name and selector are separate arguments because they
// can differ: deleteSelection pairs with "delete:", since delete is a C++ keyword and cannot name
// a method. In the other entries the selector is the method name plus a colon, which in
// Objective-C marks the single sender argument. Each line but the last must end in a backslash. A
// // comment inside the list would swallow the entries after it, because lines are joined before
// comments are removed.
#define QV_TEXT_VIEW_EDIT_COMMANDS(X)                                                                    \
    X(selectAll, "selectAll:")                                                                          \
    X(selectLine, "selectLine:")                                                                        \
    X(selectWord, "selectWord:")                                                                        \
    X(selectParagraph, "selectParagraph:")                                                              \
    X(insertNewline, "insertNewline:")                                                                  \
    X(insertLineBreak, "insertLineBreak:")                                                              \
    X(insertParagraphSeparator, "insertParagraphSeparator:")                                            \
    X(insertContainerBreak, "insertContainerBreak:")                                                    \
    X(insertNewlineIgnoringFieldEditor, "insertNewlineIgnoringFieldEditor:")                            \
    X(insertTab, "insertTab:")                                                                          \
    X(insertBacktab, "insertBacktab:")                                                                  \
    X(insertTabIgnoringFieldEditor, "insertTabIgnoringFieldEditor:")                                    \
    X(insertSingleQuoteIgnoringSubstitution, "insertSingleQuoteIgnoringSubstitution:")                  \
    X(insertDoubleQuoteIgnoringSubstitution, "insertDoubleQuoteIgnoringSubstitution:")                  \
    X(indent, "indent:")                                                                                \
    X(deleteBackward, "deleteBackward:")                                                                \
    X(deleteForward, "deleteForward:")                                                                  \
    X(deleteWordBackward, "deleteWordBackward:")                                                        \
    X(deleteWordForward, "deleteWordForward:")                                                          \
    X(deleteBackwardByDecomposingPreviousCharacter, "deleteBackwardByDecomposingPreviousCharacter:")    \
    X(deleteToBeginningOfLine, "deleteToBeginningOfLine:")                                              \
    X(deleteToEndOfLine, "deleteToEndOfLine:")                                                          \
    X(deleteToBeginningOfParagraph, "deleteToBeginningOfParagraph:")                                    \
    X(deleteToEndOfParagraph, "deleteToEndOfParagraph:")                                                \
    X(transpose, "transpose:")                                                                          \
    X(transposeWords, "transposeWords:")                                                                \
    X(changeCaseOfLetter, "changeCaseOfLetter:")                                                        \
    X(uppercaseWord, "uppercaseWord:")                                                                  \
    X(lowercaseWord, "lowercaseWord:")                                                                  \
    X(capitalizeWord, "capitalizeWord:")                                                                \
    X(scrollPageUp, "scrollPageUp:")                                                                    \
    X(scrollPageDown, "scrollPageDown:")                                                                \
    X(scrollLineUp, "scrollLineUp:")                                                                    \
    X(scrollLineDown, "scrollLineDown:")                                                                \
    X(scrollToBeginningOfDocument, "scrollToBeginningOfDocument:")                                      \
    X(scrollToEndOfDocument, "scrollToEndOfDocument:")                                                  \
    X(centerSelectionInVisibleArea, "centerSelectionInVisibleArea:")                                    \
    X(copy, "copy:")                                                                                    \
    X(cut, "cut:")                                                                                      \
    X(paste, "paste:")                                                                                  \
    X(deleteSelection, "delete:")                                                                       \
    X(cancelOperation, "cancelOperation:")                                                              \
    X(complete, "complete:")                                                                            \
    X(noop, "noop:")

// Hands the same X to both lists, movement commands first, so one expansion covers the whole set.
// Nothing is put between entries, so X must bring its own terminator. For example, with X(m, s)
// defined as `virtual void m(QObject* sender);`, the first entry gives `virtual void
// moveForward(QObject* sender);` and the copy entry gives `virtual void copy(QObject* sender);`,
// with the selector ignored. An X that ends in a comma leaves a trailing one, which an array
// initializer accepts but a function's argument list does not. A name must stay unique across both
// lists, as a class cannot declare the same member function twice.
#define QV_TEXT_VIEW_COMMANDS(X) QV_TEXT_VIEW_MOVE_COMMANDS(X) QV_TEXT_VIEW_EDIT_COMMANDS(X)
