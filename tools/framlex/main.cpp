// framlex: turns the text that lldb prints (variables, backtraces) into JSON for the debugger scripts.
#include "tools/framlex/framlex.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status
        = qv::tools::framlex::run(arguments, argc > 0 ? argv[0] : "framlex", std::cin, std::cout, std::cerr);
    std::cout.flush();
    return std::cout ? status : 1;
}
