#include "tools/common/environment.h"
#include "tools/tracolin/context.h"
#include "tools/tracolin/dispatch.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    qv::tracolin::Context context;
    context.input = &std::cin;
    context.arguments.assign(argv, argv + argc);
    context.environment = [](const std::string& name) { return qv::tools::environmentVariable(name); };
    context.currentDirectory = qv::tools::currentDirectory();
    std::ios::sync_with_stdio(false);
    try {
        return qv::tracolin::run(context, std::cout);
    } catch (const std::exception&) {
        // The scripts that call us read standard output only; an answer they can parse beats a crash.
        std::cout << "[]";
        return 0;
    }
}
