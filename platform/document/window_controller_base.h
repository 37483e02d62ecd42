#pragma once

#include "platform/document/document_base.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class QWidget;

namespace qv {

class UserDefaults;
class WindowRestoration;

// Owns one top-level window and knows the documents it shows. Its frame can be kept under a name in the
// user's settings ("NSWindow Frame <name>", "x y width height"), and it gives window restoration a state
// dictionary of its own making.
class WindowControllerBase : public QObject {
    Q_OBJECT
public:
    explicit WindowControllerBase(std::unique_ptr<QWidget> window, QObject* parent = nullptr);
    ~WindowControllerBase() override;

    QWidget* window() const { return m_window.get(); }

    QList<DocumentBase*> documents() const;
    void addDocument(DocumentBase* document);
    void removeDocument(DocumentBase* document);
    // The document shown (the active tab).
    DocumentBase* document() const { return m_document; }
    void setDocument(DocumentBase* document);

    // Restores the frame stored under name (when there is one) and from then on stores it on each move
    // and resize. settings defaults to UserDefaults::standard().
    void setFrameAutosaveName(const QString& name, UserDefaults* settings = nullptr);
    QString frameAutosaveName() const { return m_frameAutosaveName; }
    // The frame as stored: "x y width height".
    QString stringWithSavedFrame() const;
    bool setFrameFromString(const QString& frame);
    // The frame a stored string names; none for a string that is not four integers with a positive size.
    static std::optional<QRect> frameFromString(const QString& frame);

    // What restoration stores for this window; the program's controller fills it.
    virtual QVariantMap restorableState() const { return {}; }
    // Tells restoration that restorableState() changed.
    void invalidateRestorableState();
    void setRestoration(WindowRestoration* restoration);

    void showWindow();

Q_SIGNALS:
    void windowActivated();
    void windowClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void saveFrame();

    std::unique_ptr<QWidget> m_window;
    QList<QPointer<DocumentBase>> m_documents;
    QPointer<DocumentBase> m_document;
    QString m_frameAutosaveName;
    QPointer<UserDefaults> m_frameSettings;
    QPointer<WindowRestoration> m_restoration;
};

} // namespace qv
