#pragma once

#include "platform/application_base.h"

#include <QRect>

#include <functional>
#include <optional>

namespace qv {

class AppDelegate;

// The program's application object: every event and action passes its funnel (ApplicationBase); it
// saves a crash report for anything a handler throws, runs the launch in order, and answers the
// application-level commands (quit, bring all windows to the front with an optional resize).
class Application : public ApplicationBase {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    static Application* instance();
    AppDelegate* appDelegate() const;

    // The launch: the unexpected-quit check (first, before anything reads the support folder or the
    // settings), then the delegate's steps before and after.
    void finishLaunching();

    // Raises every window; with Ctrl, Alt or Meta held also resizes and centres the active window on
    // its screen (X11 only: other platforms do not let a program place its windows).
    void arrangeInFront(Qt::KeyboardModifiers modifiers);
    // The frame arrangeInFront gives a window on a screen of that size, or nothing without Ctrl, Alt or
    // Meta: 1380 × 840 on screens above 1440 × 900 (unless Shift is held), else three quarters of the
    // screen; centred horizontally, and its top edge as far below the screen's top as on a 900-high one.
    static std::optional<QRect> arrangedFrame(const QSize& screen, Qt::KeyboardModifiers modifiers);

    // Quits after the review says so; without one, each window closes and reviews its documents.
    using TerminationReview = std::function<void(std::function<void(bool)> reply)>;
    void setTerminationReview(TerminationReview review) { m_terminationReview = std::move(review); }
    void terminate();

private:
    TerminationReview m_terminationReview;
};

} // namespace qv
