#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace qv {

class Document;
class WindowController;

// Closes tabs and windows by closing their documents: one tab (Ctrl+Alt+Meta held: without the save
// question), all tabs but one, and a whole window, with one alert when several documents have unsaved
// changes and then a review of them one after the other, rightmost first. The window itself goes when its
// last tab goes. Each question and close that follows a user action waits for the next pass of the event
// loop. Main thread only.
class WindowCloser : public QObject {
    Q_OBJECT
public:
    enum class AlertAnswer { Review, Cancel, Discard };
    // The alert over the window about several documents with unsaved changes.
    using Alert
        = std::function<AlertAnswer(WindowController& window, const QString& message, const QString& informative)>;

    explicit WindowCloser(QObject* parent = nullptr);

    void setAlert(Alert alert) { m_alert = std::move(alert); }
    void setKeyboardModifiers(std::function<Qt::KeyboardModifiers()> modifiers) { m_modifiers = std::move(modifiers); }

    // The tab of the document: its close button, a menu item, Ctrl+W.
    void closeTab(WindowController& window, Document* document);
    void closeSelectedTab(WindowController& window);
    void closeSelectedTabWithoutSaving(WindowController& window);
    void closeOtherTabsThanSelected(WindowController& window);
    void closeAllDocumentsExcept(WindowController& window, Document* kept);
    void closeWindow(WindowController& window);

    static QString closeWindowMessage(qsizetype count);
    static QString closeOthersMessage(qsizetype count);

private:
    struct Review {
        QPointer<WindowController> window;
        QList<QPointer<Document>> unsaved;
    };
    void askToClose(WindowController& window, const QList<Document*>& unsaved, const QList<Document*>& saved,
        const QString& message);
    void startReview(WindowController& window, const QList<Document*>& unsaved);
    void reviewNext(const QPointer<WindowController>& window);

    Alert m_alert;
    std::function<Qt::KeyboardModifiers()> m_modifiers;
    // The tab selected before a background tab was closed, per window.
    QHash<const WindowController*, QPointer<Document>> m_closeContext;
    QHash<const WindowController*, Review> m_reviews;
};

} // namespace qv
