#include "transport/console.h"

#include <iostream>

namespace qor::console {

void errorLine(const std::string& line) {
    std::cerr << (line + '\n') << std::flush;
}

void outputLine(const std::string& line) {
    std::cout << (line + '\n') << std::flush;
}

}  // namespace qor::console
