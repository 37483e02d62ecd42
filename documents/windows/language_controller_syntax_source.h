#pragma once

#include "documents/windows/syntax_pop_up_source.h"

namespace qv {

// The syntax pop-up's languages from the program's language store and its grammars from the grammar
// registry. Choosing an item sends "languageMenuItemClicked:" (the uuid as the item's data) or
// "syntaxMenuItemClicked:" along the responder chain.
class LanguageControllerSyntaxSource final : public SyntaxPopUpSource {
public:
    inline static const QString LanguageChosenAction = QStringLiteral("languageMenuItemClicked:");
    inline static const QString GroupAction = QStringLiteral("languageSubmenuAction:");

    static const LanguageControllerSyntaxSource& shared();

    std::unique_ptr<QMenu> makeLanguageMenu() const override;
    QString languageName(const QString& uuid) const override;
    QString languageGrammar(const QString& uuid) const override;
    QString grammarName(const QString& scopeName) const override;
    void installGrammarMenu(QMenu* menu, QObject* importTarget) const override;
    // Sends "editLanguageConfiguration:" to the application's delegate.
    void editLanguageConfiguration() const override;
};

} // namespace qv
