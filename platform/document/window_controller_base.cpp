/*
 * Connects one top-level window and its documents to the stored session and to the saved frame. An
 * event filter on the window turns moves, resizes, activation and closing into frame writes,
 * invalidations and signals, while document signals mark the session as changed. WindowRestoration
 * sets and clears the back pointer used for this, and without it the invalidations do nothing.
 * Documents are held through QPointer, so the controller does not own them and they may be
 * destroyed first.
 */
#include "platform/document/window_controller_base.h"

#include "platform/document/document_base.h"
#include "platform/document/window_restoration.h"
#include "platform/user_defaults.h"

#include <QEvent>
#include <QWidget>

namespace qv {

// The window must not be null, as it is dereferenced at once. The argument has been moved from by
// then, so the body has to use m_window.
WindowControllerBase::WindowControllerBase(std::unique_ptr<QWidget> window, QObject* parent)
    : QObject(parent)
    , m_window(std::move(window))
{
    m_window->installEventFilter(this);
}

WindowControllerBase::~WindowControllerBase()
{
    // Unregisters a window that was destroyed without being closed. After a close, the restoration
    // has already cleared this pointer.
    if (m_restoration)
        m_restoration->removeWindowController(this);
}

QList<DocumentBase*> WindowControllerBase::documents() const
{
    QList<DocumentBase*> list;
    // A destroyed document leaves a null entry in m_documents, which is skipped here so that
    // callers get live pointers.
    for (const auto& document : m_documents) {
        if (document)
            list.append(document);
    }
    return list;
}

void WindowControllerBase::addDocument(DocumentBase* document)
{
    // Refusing a document already present also keeps its signals from being connected twice.
    if (!document || documents().contains(document))
        return;
    m_documents.append(document);
    // What restoration stores of a document (its file, its autosave file, its name) changes with these.
    connect(document, &DocumentBase::filePathChanged, this, [this, document] {
        // Must come first: it starts the timer, and saveIfInvalidated() writes nothing unless the
        // timer is running.
        invalidateRestorableState();
        // Unsaved changes that moved with their file (a rename) are found under the new name after a crash
        // right after it.
        if (m_restoration && !document->autosavedContentsPath().isEmpty())
            m_restoration->saveIfInvalidated();
    });
    connect(document, &DocumentBase::displayNameChanged, this, &WindowControllerBase::invalidateRestorableState);
    connect(document, &DocumentBase::autosaved, this, &WindowControllerBase::invalidateRestorableState);
    connect(document, &DocumentBase::autosavedContentsPathChanged, this,
        &WindowControllerBase::invalidateRestorableState);
    connect(document, &DocumentBase::editedChanged, this, &WindowControllerBase::invalidateRestorableState);
    // The stored windows name an autosave file before it exists: a crash right after the write finds it.
    connect(document, &DocumentBase::willWriteAutosave, this, [this] {
        if (m_restoration)
            m_restoration->saveIfInvalidated();
    });
    // The first document added becomes the one shown. Later ones join the list without replacing
    // it.
    if (!m_document)
        m_document = document;
    invalidateRestorableState();
}

void WindowControllerBase::removeDocument(DocumentBase* document)
{
    // With a null argument this drops the entries of destroyed documents, since a cleared QPointer
    // equals null.
    m_documents.removeAll(document);
    if (document)
        disconnect(document, nullptr, this, nullptr);
    // Removing the shown document falls back to the last in the list: with A, B, C and B shown, C
    // is next. Removing another one leaves the shown document alone.
    if (m_document == document)
        m_document = m_documents.isEmpty() ? nullptr : m_documents.constLast().data();
    invalidateRestorableState();
}

void WindowControllerBase::setDocument(DocumentBase* document)
{
    // Adds a document not yet listed. If it is the first, addDocument() has already made it
    // current and the check below returns. Null is not added, but it does clear the current
    // document.
    addDocument(document);
    if (m_document == document)
        return;
    m_document = document;
    invalidateRestorableState();
}

void WindowControllerBase::setFrameAutosaveName(const QString& name, UserDefaults* settings)
{
    m_frameAutosaveName = name;
    m_frameSettings = settings ? settings : &UserDefaults::standard();
    // An empty name restores nothing and also turns off storing in saveFrame().
    if (!name.isEmpty())
        setFrameFromString(m_frameSettings->stringForKey(QStringLiteral("NSWindow Frame ") + name));
}

QString WindowControllerBase::stringWithSavedFrame() const
{
    const QRect frame = m_window->geometry();
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

bool WindowControllerBase::setFrameFromString(const QString& frame)
{
    const std::optional<QRect> rect = frameFromString(frame);
    if (!rect)
        return false;
    m_window->setGeometry(*rect);
    return true;
}

// Position may be negative, but width and height must be at least 1: "-10 5 300 200" is accepted,
// "40 50 300" is not. Repeated spaces are skipped.
std::optional<QRect> WindowControllerBase::frameFromString(const QString& frame)
{
    const QStringList parts = frame.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

void WindowControllerBase::saveFrame()
{
    if (!m_frameAutosaveName.isEmpty() && m_frameSettings)
        m_frameSettings->setObject(stringWithSavedFrame(), QStringLiteral("NSWindow Frame ") + m_frameAutosaveName);
}

void WindowControllerBase::invalidateRestorableState()
{
    if (m_restoration)
        m_restoration->invalidate();
}

// Sets the pointer without registering anything. WindowRestoration calls it from
// addWindowController() and removeWindowController(), which keep the activation order in step.
void WindowControllerBase::setRestoration(WindowRestoration* restoration)
{
    m_restoration = restoration;
}

void WindowControllerBase::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool WindowControllerBase::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.get()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            saveFrame();
            invalidateRestorableState(); // the stored session keeps the frame too
            break;
        case QEvent::WindowActivate:
            Q_EMIT windowActivated();
            break;
        case QEvent::Close:
            // Stores the final frame, then announces the close, on which WindowRestoration drops
            // this window from the session.
            saveFrame();
            Q_EMIT windowClosed();
            break;
        default:
            break;
        }
    }
    // The base implementation returns false, so the window still receives each event seen here.
    return QObject::eventFilter(watched, event);
}

} // namespace qv
