#pragma once

#include <QList>
#include <QString>

class QAction;
class QMenu;
class QObject;
class QWidget;

namespace qv {

// The responder chain over widgets: the first responder (the focus widget, else the active window),
// its ancestors up to its window, then the application's delegate, then the application object.
// Responders answer actions through the ActionRegistry by selector string. Main thread only.
namespace Responder {

// The object that stands after the window in every chain (the application shell's delegate).
void setApplicationDelegate(QObject* delegate);
QObject* applicationDelegate();

// The first responder of the active window: its focus widget, else the window itself.
QWidget* firstResponder();
// From responder up: it, its ancestor widgets, the application delegate, the application.
QList<QObject*> chain(QObject* responder);
// The first object in responder's chain that responds to selector, or null.
QObject* targetForAction(const QString& selector, QObject* responder);
// Sends selector up the chain from responder; false when nobody responds.
bool tryToPerform(QObject* responder, const QString& selector, QObject* sender);
// Whether selector would reach someone: the explicit target when given, else the first responder's
// chain, and that responder's validator allows it.
bool validateAction(const QString& selector, QObject* target = nullptr);

// Menu items dispatch by selector: triggering sends the action (through the application's funnel) to
// the target, or to the first responder's chain when the target is null.
void setItemAction(QAction* item, const QString& selector, QObject* target = nullptr);
QString itemAction(const QAction* item);
// The item's explicit target, or null for the first responder's chain.
QObject* itemTarget(const QAction* item);
// Whether the item's action would reach someone who allows it: the item's own target or the first
// responder's chain, asked through the item validators (which may retitle, check or hide the item).
bool validateMenuItem(QAction* item);
// Enables each item with a selector only when validateMenuItem answers yes; items without one keep
// their state. Runs now and every time the menu is about to show.
void validateMenuItems(QMenu* menu);
void installMenuValidation(QMenu* menu);

} // namespace Responder

} // namespace qv
