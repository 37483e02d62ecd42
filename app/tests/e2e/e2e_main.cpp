#include "app/tests/e2e/e2e_program.h"
#include "run/run_helper.h"
#include "testsupport/test_environment.h"

#include <QFile>
#include <QTemporaryDir>

#include <optional>

// Each run starts the program in a home of its own (or in QV_E2E_HOME): settings, data, caches and the single-instance
// socket go there, and the shipped resources are the build's copy. The login shell asked for the PATH
// reads a profile of the harness's that hands on the tests' own PATH, not the account's profile: a slow
// one of the machine's would hold up every run and lint that waits for the PATH.
int main(int argc, char** argv)
{
    qv::test::setEnvironmentDefaults();
    // A start of a test that restarts the program (after a kill) uses the home the test gives it, and
    // makes no folder of its own that the kill would leave behind.
    const QString givenHome = qEnvironmentVariable("QV_E2E_HOME");
    std::optional<QTemporaryDir> home;
    if (givenHome.isEmpty() && !home.emplace().isValid())
        return 2;
    qv::test::useThrowAwayHome(givenHome.isEmpty() ? home->path() : givenHome, true);
    QTemporaryDir shellHome;
    QFile profile(shellHome.path() + QStringLiteral("/.profile"));
    if (!shellHome.isValid() || !profile.open(QIODevice::WriteOnly))
        return 2;
    QByteArray path = qgetenv("PATH");
    path.replace('\'', "'\\''");
    profile.write("export PATH='" + path + "'\n");
    profile.close();
    qv::RunHelper::setLoginShell(qv::LoginShell { qv::LoginShell::current().program, shellHome.path() });
    return qv::e2e::runEndToEndTests(argc, argv);
}
