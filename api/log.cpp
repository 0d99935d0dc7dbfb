// Exported operations of the diagnostic lines' destination.
#include "qor_host/log.h"

#include "transport/console.h"

void set_log_handler(LogHandler handler, void* context) {
    qor::console::setHandler(handler, context);
}

void log_to_console(int level, const char* text) {
    qor::console::writeToConsole(level, text);
}
