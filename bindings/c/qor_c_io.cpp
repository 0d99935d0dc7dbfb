// C functions of the digital IO family. Port values travel as doubles.
#include <string>

#include "api/request.h"
#include "bindings/c/c_conversions.h"
#include "qor_host/io.h"
#include "qor_host/qor_c.h"

using qor::c::copyOut;
using qor::c::shielded;

int set_digital_output_c(int handle, int port, int value) {
    return shielded([&] { return set_digital_output(handle, port, value); });
}

namespace {
constexpr std::size_t kMaxPorts = QOR_C_MAX_DIGITAL_PORTS;

// Reads the port values with `read`; only the values of a reply reach the caller's array. A
// reply of more ports than a controller has is not believed, and the caller's array, sized
// for that many, is left alone.
template <class Read>
int readPorts(double* values, Read read) {
    if (!values) return PARAM_ERR;
    return shielded([&] {
        std::vector<int> ports;
        const int rc = read(ports);
        if (ports.size() > kMaxPorts) {
            const std::string why = "the reply holds " + std::to_string(ports.size()) + " port values, more than the " +
                                    std::to_string(kMaxPorts) + " a controller has";
            return qor::api::reportException(why.c_str());
        }
        copyOut(ports, values, kMaxPorts);
        return rc;
    });
}
}  // namespace

int get_digital_output_c(int handle, double* values) {
    return readPorts(values, [handle](std::vector<int>& ports) { return get_digital_output(handle, ports); });
}

int get_digital_input_c(int handle, double* values) {
    return readPorts(values, [handle](std::vector<int>& ports) { return get_digital_input(handle, ports); });
}
