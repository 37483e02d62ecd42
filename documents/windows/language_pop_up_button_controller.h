#pragma once

#include "documents/windows/window_controller.h"
#include "platform/observer_token.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QPushButton>

namespace qv {

class Document;
class SyntaxPopUpSource;

// The toolbar's syntax pop-up: a button with a menu that opens under it.
class SyntaxPopUpButton : public QPushButton {
    Q_OBJECT
public:
    explicit SyntaxPopUpButton(QWidget* parent = nullptr);

    QMenu* popUpMenu() const { return m_menu; }
    // Opens the menu under the button (byMouse: for a mouse press); returns at once.
    void popUp(bool byMouse);

Q_SIGNALS:
    void willPopUp(bool byMouse);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QMenu* m_menu = nullptr;
};

// Drives a window's syntax pop-up. Closed, its menu holds one item that names the current document's
// language (or "Plain Text", or "Syntax: " and the grammar). Just before it opens, the full menu is built:
// the languages, "Syntax Mode" with the grammars, "Edit Languages...", with the current choice selected,
// and when the grammar was chosen by hand, "Syntax Mode" (or "Plain Text") marked mixed. Opened with the
// mouse, the current choice's submenu opens at once. Main thread only.
class LanguagePopUpButtonController : public QObject {
    Q_OBJECT
public:
    static constexpr int MinimumWidth = 200;
    static constexpr int WidthMargin = 30;
    static constexpr int SyntaxModeTag = 2;
    // Property set on the item whose state is mixed.
    static constexpr const char* MixedStateProperty = "mixedState";
    inline static const QString PlainTextScope = QStringLiteral("text.plain");

    LanguagePopUpButtonController(
        WindowController* windowController, SyntaxPopUpButton* popUp, const SyntaxPopUpSource* source);
    ~LanguagePopUpButtonController() override;

    SyntaxPopUpButton* popUp() const { return m_popUp; }
    QMenu* menu() const;
    QString title() const;
    // The item of the current choice in the full menu; null when none.
    QAction* selectedItem() const { return m_selected; }
    bool isMenuOpen() const { return m_openMenu; }
    // The submenu that the last opening opened at once; null when none.
    QMenu* openedSubmenu() const { return m_openedSubmenu; }

    // Brings the closed pop-up's single item up to date (nothing while the menu is open).
    void updateTitle();
    // Rebuilds the full menu; with willTrack and byMouse, also opens the current choice's submenu.
    void updateAndWillTrack(bool willTrack, bool byMouse = false);
    // Opens the pop-up as from the keyboard.
    void selectLanguage();
    void windowControllerWillDealloc();

private:
    void documentChanged(Document* document);
    void menuDidClose();

    QPointer<WindowController> m_windowController;
    QPointer<SyntaxPopUpButton> m_popUp;
    const SyntaxPopUpSource* m_source = nullptr;
    QPointer<Document> m_document;
    QPointer<QAction> m_selected;
    QPointer<QMenu> m_openedSubmenu;
    bool m_openMenu = false;
    QMetaObject::Connection m_documentConnection;
    QMetaObject::Connection m_languageConnection;
    ObserverToken m_languagesObserver;
};

} // namespace qv
