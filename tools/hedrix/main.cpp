// hedrix: prints the extra source files and framework flags that compiling one C, C++ or Objective-C file
// needs, for the language scripts of a run.
#include "tools/hedrix/hedrix.h"

#include <iostream>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = qv::tools::hedrix::run(arguments, argc > 0 ? argv[0] : "hedrix", std::cout);
    std::cout.flush();
    return std::cout ? status : 1;
}
