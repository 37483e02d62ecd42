// sorbel: tells the Java language scripts which class of a source file holds main, its package, or the class
// declared at a line.
#include "tools/sorbel/sorbel.h"

#include <iostream>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = qv::tools::sorbel::run(arguments, std::cout);
    std::cout.flush();
    return std::cout ? status : 1;
}
