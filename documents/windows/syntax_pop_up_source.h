#pragma once

#include <QString>

#include <memory>

class QMenu;
class QObject;

namespace qv {

// The languages and grammars behind a window's syntax pop-up. Main thread only.
class SyntaxPopUpSource {
public:
    // Item tag of the language menu's "Plain Text".
    static constexpr int PlainTextTag = 1;
    // Property of an item that opens a group of languages (its submenu holds them).
    static constexpr const char* LanguageGroupProperty = "languageSubmenu";

    virtual ~SyntaxPopUpSource() = default;

    // A new language menu: "Plain Text" (tag 1), a separator, then the enabled languages, each item with
    // the language's uuid as data; grouped languages sit in submenus whose item has LanguageGroupProperty.
    virtual std::unique_ptr<QMenu> makeLanguageMenu() const = 0;
    // The language's "Name"; empty for an unknown uuid.
    virtual QString languageName(const QString& uuid) const = 0;
    // The language's "Grammar"; empty when it has none.
    virtual QString languageGrammar(const QString& uuid) const = 0;
    // The grammar's display name, looked up without loading it.
    virtual QString grammarName(const QString& scopeName) const = 0;
    // Makes the menu fill itself with the grammars whenever it opens; its import item acts on the
    // import target (a document), which need not be on the responder chain when the item is chosen.
    virtual void installGrammarMenu(QMenu* menu, QObject* importTarget) const
    {
        (void)menu;
        (void)importTarget;
    }
    // The "Edit Languages..." command.
    virtual void editLanguageConfiguration() const { }
};

} // namespace qv
