#include "platform/text/key_binding_table.h"

#include "platform/event.h"

namespace qv {

namespace {

QString key(const char* modifiers, char16_t character)
{
    return QString::fromLatin1(modifiers) + QChar(character);
}

} // namespace

const QMap<QString, QString>& standardKeyBindings()
{
    static const QMap<QString, QString> table = [] {
        using namespace FunctionKey;
        QMap<QString, QString> t;
        const struct {
            char16_t character;
            const char* plain;
            const char* word; // with Command (Ctrl)
        } arrows[] = {
            { LeftArrow, "moveLeft:", "moveWordLeft:" },
            { RightArrow, "moveRight:", "moveWordRight:" },
            { UpArrow, "moveUp:", "moveToBeginningOfParagraph:" },
            { DownArrow, "moveDown:", "moveToEndOfParagraph:" },
        };
        for (const auto& arrow : arrows) {
            const QString plain = QString::fromLatin1(arrow.plain);
            const QString word = QString::fromLatin1(arrow.word);
            const QString modify = QStringLiteral("AndModifySelection:");
            t.insert(key("", arrow.character), plain);
            t.insert(key("$", arrow.character), plain.chopped(1) + modify);
            t.insert(key("@", arrow.character), word);
            t.insert(key("@$", arrow.character), word.chopped(1) + modify);
        }
        t.insert(key("", Home), QStringLiteral("moveToBeginningOfLine:"));
        t.insert(key("", End), QStringLiteral("moveToEndOfLine:"));
        t.insert(key("$", Home), QStringLiteral("moveToBeginningOfLineAndModifySelection:"));
        t.insert(key("$", End), QStringLiteral("moveToEndOfLineAndModifySelection:"));
        t.insert(key("@", Home), QStringLiteral("moveToBeginningOfDocument:"));
        t.insert(key("@", End), QStringLiteral("moveToEndOfDocument:"));
        t.insert(key("@$", Home), QStringLiteral("moveToBeginningOfDocumentAndModifySelection:"));
        t.insert(key("@$", End), QStringLiteral("moveToEndOfDocumentAndModifySelection:"));
        t.insert(key("", PageUp), QStringLiteral("pageUp:"));
        t.insert(key("", PageDown), QStringLiteral("pageDown:"));
        t.insert(key("$", PageUp), QStringLiteral("pageUpAndModifySelection:"));
        t.insert(key("$", PageDown), QStringLiteral("pageDownAndModifySelection:"));
        t.insert(key("", Backspace), QStringLiteral("deleteBackward:"));
        t.insert(key("$", Backspace), QStringLiteral("deleteBackward:"));
        t.insert(key("", Delete), QStringLiteral("deleteForward:"));
        t.insert(key("@", Backspace), QStringLiteral("deleteWordBackward:"));
        t.insert(key("@", Delete), QStringLiteral("deleteWordForward:"));
        t.insert(key("", u'\r'), QStringLiteral("insertNewline:"));
        t.insert(key("$", u'\r'), QStringLiteral("insertNewline:"));
        t.insert(key("", Enter), QStringLiteral("insertNewline:"));
        t.insert(key("", u'\t'), QStringLiteral("insertTab:"));
        t.insert(key("$", Backtab), QStringLiteral("insertBacktab:"));
        t.insert(key("", Backtab), QStringLiteral("insertBacktab:"));
        t.insert(key("", Escape), QStringLiteral("cancelOperation:"));
        t.insert(QStringLiteral("@a"), QStringLiteral("selectAll:"));
        t.insert(QStringLiteral("@c"), QStringLiteral("copy:"));
        t.insert(QStringLiteral("@x"), QStringLiteral("cut:"));
        t.insert(QStringLiteral("@v"), QStringLiteral("paste:"));
        t.insert(key("$", Delete), QStringLiteral("cut:"));
        t.insert(key("@", Insert), QStringLiteral("copy:"));
        t.insert(key("$", Insert), QStringLiteral("paste:"));
        return t;
    }();
    return table;
}

QString standardSelectorForEvent(const Event& event)
{
    if (event.type() != EventType::KeyDown)
        return {};
    const auto& table = standardKeyBindings();
    const auto it = table.constFind(event.keyEquivalentString());
    return it == table.constEnd() ? QString() : *it;
}

} // namespace qv
