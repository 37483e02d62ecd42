#pragma once

#include <functional>

class QObject;
class QThreadPool;

namespace qv {

// True on the thread of the application object (and when there is none, on no thread).
bool isMainThread();

// Queues work to run on the main thread's event loop and returns at once. An exception leaving the work
// is caught and logged. Without an application object the work is dropped with a warning.
void runOnMainThread(std::function<void()> work);

// As above, but the work is dropped when guard has been destroyed by the time it would run.
void runOnMainThread(const QObject* guard, std::function<void()> work);

// For the program's end, on the main thread, once its controllers are gone and while the application
// object still stands: what is still queued for the main thread is destroyed unrun, here. The queued
// calls of closed documents keep their cancelled background work until they go, and destroying them
// waits for that work to end; left to the application object's destructor, they would go after the
// window system, with the application already gone for the threads still ending.
void dropWorkLeftForTheMainThread();

// Runs work on the main thread and waits for it to finish; on the main thread it runs at once.
// Returns false, without having run the work, when the calling BackgroundThread is cancelled while
// waiting: so a main thread that cancels and joins a worker never deadlocks with that worker's call.
// Exceptions are caught and logged as for runOnMainThread.
bool runOnMainThreadAndWait(std::function<void()> work);

// The pool for the program's own work off the main thread: QThreadPool::globalInstance() is left to Qt.
// Qt's raster painting splits a large fill over the global pool and the painting thread waits for every
// part, so a long task of the program's own there held the paint behind it: a document's first word
// count, on every thread of the pool for a tenth of a second, held the paint of the key being typed.
// Like the global pool, it waits for its tasks at the program's exit, and is null from then on.
QThreadPool* backgroundPool();

// Starts task on pool: the task cannot run before the pool has taken it, it is destroyed on the pool's
// thread, and the hand-off is ordered by a lock the thread sanitizer sees (the pool's own are inside Qt).
void startOnThreadPool(QThreadPool& pool, std::function<void()> task);

} // namespace qv
