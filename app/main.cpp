#include "app/app_delegate.h"
#include "app/application.h"
#include "app/document_layer.h"
#include "app/main_menu.h"
#include "app/termination.h"
#include "keybindings/command_registry.h"
#include "keybindings/key_bindings.h"
#include "languages/language_controller.h"
#include "languages/template_controller.h"
#include "platform/user_defaults.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <memory>

namespace {

void installKeyBindings(qv::MainMenu& menu)
{
    qv::KeyBindings& bindings = qv::KeyBindings::shared();
    bindings.menuPaths().setMainMenu(menu.rootMenu());
    for (int tab = 1; tab <= 10; ++tab)
        bindings.registry().registerSelector(QStringLiteral("selectTab%1:").arg(tab), qv::CommandOption::Bindable);
    bindings.installInApplication();
}

QList<QVariantMap> languageEntries()
{
    QList<QVariantMap> entries;
    for (const qv::LanguageRef& language : qv::LanguageController::shared().languages()) {
        if (!language)
            continue;
        entries.append({ { QStringLiteral("Name"), language->name() }, { QStringLiteral("uuid"), language->uuid() },
            { QStringLiteral("FileExtensions"), language->fileExtensions() },
            { QStringLiteral("Enabled"), language->isEnabled() } });
    }
    return entries;
}

void fillTemplateMenu(QMenu* menu)
{
    menu->clear();
    qv::TemplateController& templates = qv::TemplateController::shared();
    std::unique_ptr<QMenu> fresh = templates.templateMenu(
        [&templates](const QVariant& reference) { templates.templateMenuItemClicked(reference); });
    for (QAction* item : fresh->actions()) {
        fresh->removeAction(item);
        item->setParent(menu);
        menu->addAction(item);
    }
}

// For the start-up benchmark: ends the program after the first paint of any widget.
class QuitAfterFirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_done = false;
};

} // namespace

int main(int argc, char** argv)
{
    qv::Termination::installSignalHandlers();
    qv::Application app(argc, argv);
    qv::Termination::connectSignalsToApplication();

    qv::AppDelegate delegate(qv::UserDefaults::standard());
    app.setDelegate(&delegate);
    delegate.setKeyBindingsInstaller([&delegate] { installKeyBindings(delegate.mainMenu()); });
    delegate.setLanguagesSource(languageEntries);
    delegate.setWelcomeDocumentOpener([](const QVariantMap& reference) {
        qv::TemplateController::shared().newUntitledDocumentWithTemplateContainingUUID(reference);
    });
    QObject::connect(&delegate, &qv::AppDelegate::templateMenuNeedsUpdate, &delegate, fillTemplateMenu);
    QObject::connect(
        &app, &QCoreApplication::aboutToQuit, &delegate, [&delegate] { delegate.applicationWillTerminate(); });
    auto documents = std::make_unique<qv::DocumentLayer>(delegate);
    app.setTerminationReview(
        [&documents](std::function<void(bool)> reply) { documents->reviewForQuit(std::move(reply)); });
    app.finishLaunching();

    QuitAfterFirstPaint quitAfterFirstPaint;
    if (qEnvironmentVariableIsSet("QV_QUIT_AFTER_FIRST_PAINT"))
        app.installEventFilter(&quitAfterFirstPaint);
    QStringList paths = QCoreApplication::arguments();
    paths.removeFirst();
    documents->openPaths(paths);
    const int result = app.exec();
    documents.reset();
    app.setDelegate(nullptr);
    return result;
}
