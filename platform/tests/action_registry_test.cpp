/*
 * Tests that an action counts as valid only if someone has registered it, whatever the validators
 * say, and that observers are told of registrations. The registry tests use a registry of their
 * own, while the Responder test goes through the shared one, as the code under test does.
 */
#include "platform/action_registry.h"
#include "platform/responder.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ActionRegistry, AnActionNobodyAnswersIsNeverValid)
{
    ActionRegistry registry;
    // Registered for the base class and asked of a QPushButton below, so the lookup must also
    // climb the class hierarchy.
    registry.registerAction(&QAbstractButton::staticMetaObject, "answered:", [](QObject*, QObject*) { });
    // A validator that allows everything does not make an unregistered action valid.
    registry.setValidator(&QAbstractButton::staticMetaObject, [](QObject*, const QString&) { return true; });
    registry.setItemValidator(&QAbstractButton::staticMetaObject, [](QObject*, QAction*) { return true; });
    QPushButton button;
    QAction item;
    const struct Case {
        const char* selector;
        bool valid;
    } cases[] = {
        { "answered:", true },
        { "unanswered:", false },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.selector);
        EXPECT_EQ(registry.validate(&button, QString::fromLatin1(row.selector)), row.valid);
        EXPECT_EQ(registry.validateItem(&button, &item, QString::fromLatin1(row.selector)), row.valid);
    }
}

TEST(ActionRegistry, ObserversHearOfEveryLaterRegistration)
{
    ActionRegistry registry;
    registry.registerAction(&QPushButton::staticMetaObject, "before:", [](QObject*, QObject*) { });
    QStringList heard;
    registry.addRegistrationObserver([&](const QMetaObject* cls, const QString& selector) {
        // Recorded before the nested registration, which calls this observer again; the other way
        // round "second:" would come first in the list.
        heard.append(QString::fromLatin1(cls->className()) + ' ' + selector);
        // An observer may register in turn.
        if (selector == QLatin1String("first:"))
            registry.registerAction(&QCheckBox::staticMetaObject, "second:", [](QObject*, QObject*) { });
    });
    registry.registerAction(&QPushButton::staticMetaObject, "first:", [](QObject*, QObject*) { });
    // "before:" is missing because it was registered before the observer was added.
    EXPECT_EQ(heard, QStringList({ "QPushButton first:", "QCheckBox second:" }));
}

TEST(Responder, AMenuItemWhoseActionNobodyAnswersIsDisabled)
{
    QAction answered;
    QAction unanswered;
    QPushButton target;
    // This stays in the process-wide registry after the test, hence a selector that other tests
    // are unlikely to use.
    ActionRegistry::shared().registerAction(
        &QPushButton::staticMetaObject, "responderTestAnswered:", [](QObject*, QObject*) { });
    // An explicit target keeps the result independent of which widget has the focus.
    Responder::setItemAction(&answered, "responderTestAnswered:", &target);
    Responder::setItemAction(&unanswered, "responderTestUnanswered:", &target);
    EXPECT_TRUE(Responder::validateMenuItem(&answered));
    EXPECT_FALSE(Responder::validateMenuItem(&unanswered));
    EXPECT_TRUE(Responder::validateAction("responderTestAnswered:", &target));
    EXPECT_FALSE(Responder::validateAction("responderTestUnanswered:", &target));
}

} // namespace
} // namespace qv
