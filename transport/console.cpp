#include "transport/console.h"

#include <iostream>
#include <mutex>
#include <utility>

namespace qor::console {
namespace {

struct Installed {
    LogHandler handler = nullptr;
    void* context = nullptr;
};

// Never destroyed: I/O threads of connections a host left open may still log while static
// objects are torn down.
std::mutex& handlerMutex = *new std::mutex;
Installed& installed = *new Installed;

void emit(int level, const std::string& line) {
    Installed current;
    {
        std::lock_guard<std::mutex> lock(handlerMutex);
        current = installed;
    }
    // Called outside the lock: a handler may block (the Python bridge waits for the
    // interpreter) while another thread installs a handler.
    if (current.handler) {
        try {
            current.handler(level, line.c_str(), current.context);
        } catch (...) {
            // A handler that throws loses its line; the library carries on.
        }
        return;
    }
    writeToConsole(level, line.c_str());
}

}  // namespace

void writeToConsole(int level, const char* text) {
    std::ostream& stream = level >= LOG_ERROR ? std::cerr : std::cout;
    stream << (std::string(text ? text : "") + '\n') << std::flush;
}

void setHandler(LogHandler handler, void* context) {
    std::lock_guard<std::mutex> lock(handlerMutex);
    installed.handler = handler;
    installed.context = handler ? context : nullptr;
}

void errorLine(const std::string& line) {
    emit(LOG_ERROR, line);
}

void outputLine(const std::string& line) {
    emit(LOG_WARNING, line);
}

std::string hexCode(unsigned code) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (int shift = 12; shift >= 0; shift -= 4) text += digits[(code >> shift) & 0xF];
    return text;
}
}  // namespace qor::console
