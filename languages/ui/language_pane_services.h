#pragma once

#include "languages/language_trash.h"
#include "preferences/preferences_alert.h"

#include <QString>

#include <functional>
#include <memory>

class QMenu;
class QWidget;

namespace qv {

// A text field of the pane (the run command, the automatic fixes). The application hands in the
// editor's stand-alone field; plain Qt text widgets serve otherwise.
class LanguagesTextField {
public:
    virtual ~LanguagesTextField() = default;
    virtual QWidget* widget() = 0;
    // What takes the keyboard focus (the widget itself unless it wraps one).
    virtual QWidget* focusWidget() { return widget(); }
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
    // Called after each edit the user makes.
    virtual void setEditedHandler(std::function<void()> handler) = 0;
    // Colours the text with the grammar of that scope name, where the field can.
    virtual void setGrammar(const QString& scopeName) { (void)scopeName; }
    virtual void setEditable(bool editable) = 0;
};
// `multiline`: a field for several lines of text rather than one command line.
using LanguagesTextFieldFactory = std::function<std::unique_ptr<LanguagesTextField>(QWidget* parent, bool multiline)>;

// What the Languages pane's tabs and rows reach outside themselves: questions to the user, the trash,
// documents, the encoding list, other panes. The pane owns one and hands it to its parts; the
// application (or a test) sets what it needs.
struct LanguagePaneServices {
    AlertPresenter alert;
    LanguageTrashFunction trash;
    LanguagesTextFieldFactory textFieldFactory;
    // Opens a file as a document; nothing happens without one.
    std::function<void(const QString& path)> openDocument;
    // Fills an empty menu with the text encodings, each item carrying its encoding number.
    std::function<void(QMenu* menu)> fillEncodingMenu;
    // How a keyboard shortcut in key-equivalent notation is shown; the notation itself without one.
    std::function<QString(const QString& keyEquivalent)> keyEquivalentTitle;
    // Shows the preferences at a settings identifier ("text/diagnostics").
    std::function<void(const QString& identifier)> showPreferences;
};

// The plain fields: a line edit, or a plain-text edit for several lines.
std::unique_ptr<LanguagesTextField> makePlainLanguagesTextField(QWidget* parent, bool multiline);

} // namespace qv
