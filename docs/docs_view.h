#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QKeyEvent;

namespace qv {

// What the documentation panel's view asks of the panel's controller.
class DocsViewController {
public:
    virtual ~DocsViewController() = default;
    // The view changed between the light and the dark appearance (also its first one in a window).
    virtual void effectiveAppearanceDidChange() = 0;
    virtual void zoomIn() = 0;
    virtual void zoomOut() = 0;
};

// The documentation panel's root view: a plain palette background behind everything, the controller
// told once of each change of appearance, and Ctrl with "+", "=", "-" or "_" turned into zoom while the
// focus is inside the panel (ahead of the main menu's items with those keys). Main thread only.
class DocsView : public QWidget {
    Q_OBJECT
public:
    explicit DocsView(QWidget* parent = nullptr);
    ~DocsView() override;

    void setDocumentationController(DocsViewController* controller) { m_controller = controller; }
    // The zoom keys; true when the key was one and the focus is inside the view.
    bool performKeyEquivalent(const QKeyEvent& event);
    // The panel's width when first shown beside the editor.
    QSize sizeHint() const override { return { 380, 600 }; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Zoom { None, In, Out };
    static Zoom zoomOfKey(const QKeyEvent& event);
    bool holdsFocus() const;
    void checkAppearance();

    DocsViewController* m_controller = nullptr;
    std::optional<bool> m_lastEffectiveAppearance; // dark or not, as last reported
};

} // namespace qv
