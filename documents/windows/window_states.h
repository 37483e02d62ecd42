#pragma once

#include <QList>
#include <QVariantList>
#include <QVariantMap>

namespace qv {

class Document;
class DocumentController;
class WindowController;
class WindowRegistry;

// Document windows as they are stored across a relaunch: each window's tabs (file or autosaved untitled
// text, selection, indentation, a changed run command), its window number and place front to back, its
// sidebar, its back history and full screen. restore() reopens the files and puts each document back
// into its window and place; a file that is gone is skipped. Main thread only.
namespace WindowStates {

// The state of one window; windowOrder counts the document windows in front of it.
QVariantMap restorableWindowState(const WindowController& controller, int windowOrder);
// Every document window's state, in the registry's order.
QVariantList sessionState(const WindowRegistry& registry);
// Reopens the windows of the states; answers false when a tab found no document to reopen.
bool restore(const QVariantList& states, DocumentController& documents);
// Gives a window the number, frame, sidebar and back history of a stored state: the window the launch
// opens for its new document when no stored window came back takes the front one's.
void applyWindowState(WindowController& controller, const QVariantMap& state, WindowRegistry& registry);
// The autosave files of the autosave folder that no open document claims (a crash came before the
// stored windows named them): each one newer than its document's file, or whose file is gone, or of an
// untitled document, opens as that edited document in a window; one older than its document's file (the
// file was saved since) goes to the trash. Answers the documents opened.
QList<Document*> reopenUnclaimedAutosaves(DocumentController& documents);

} // namespace WindowStates

} // namespace qv
