/*
 * Lets the C test program drive one scriptable FakeController, held in a file-level pointer, and
 * call the library's C++ motion functions. fake_start must run before the other fake_* calls,
 * which dereference that pointer, and fake_stop destroys it. The reference_* functions build the
 * MoveCmd from the C function's scalar arguments and call the C++ form, so both frames can be
 * compared.
 */
#include "tests/c/fake_peer.h"

#include <cstring>
#include <memory>
#include <string>

#include "qor_host/connection.h"
#include "qor_host/motion.h"
#include "qor_host/queue_motion.h"
#include "tests/support/fake_controller.h"

namespace {
std::unique_ptr<qor::test::FakeController> fake;

// Exactly 7 values are copied from pos, so pos must hold at least 7 doubles.
MoveCmd move(int coord, double velocity, double acc, double dec, const double* pos) {
    MoveCmd cmd;
    cmd.targetPosValue.assign(pos, pos + 7);
    cmd.coord = coord;
    cmd.velocity = velocity;
    cmd.acc = acc;
    cmd.dec = dec;
    return cmd;
}
}  // namespace

void fake_start(char* port) {
    fake = std::make_unique<qor::test::FakeController>();
    // The write is capped at 16 bytes, the size of the caller's buffer, and is always
    // NUL-terminated.
    std::snprintf(port, 16, "%s", fake->port().c_str());
}

void fake_stop(void) { fake.reset(); }

void fake_reply(unsigned code, unsigned reply_code, const char* json) { fake->reply(code, reply_code, json); }

size_t fake_frame_count(void) { return fake->received().size(); }

int fake_frame(size_t index, char* payload, size_t size) {
    // Waiting for index + 1 frames means frame number index (from 0) has arrived. On timeout the
    // payload buffer is not touched.
    if (!fake->waitForFrames(index + 1)) return -1;
    const qor::test::Frame frame = fake->received()[index];
    // A payload longer than size - 1 bytes is cut there.
    std::snprintf(payload, size, "%s", frame.payload.c_str());
    return static_cast<int>(frame.code);
}

int reference_movej(int handle, int coord, double velocity, double acc, double dec, const double* pos) {
    return robot_movej(handle, move(coord, velocity, acc, dec, pos));
}
int reference_movel(int handle, int coord, double velocity, double acc, double dec, const double* pos) {
    return robot_movel(handle, move(coord, velocity, acc, dec, pos));
}
int reference_queue_push_moveJ(int handle, int coord, double velocity, double acc, double dec, const double* pos) {
    return queue_motion_push_back_moveJ(handle, move(coord, velocity, acc, dec, pos));
}
int reference_queue_push_moveL(int handle, int coord, double velocity, double acc, double dec, const double* pos) {
    return queue_motion_push_back_moveL(handle, move(coord, velocity, acc, dec, pos));
}
int reference_queue_push_dout(int handle, int port, bool value) {
    return queue_motion_push_back_dout(handle, port, value);
}
int reference_queue_send(int handle, int size) { return queue_motion_send_to_controller(handle, size); }
int reference_queue_set_status(int handle, bool status) { return queue_motion_set_status(handle, status); }
void reference_disconnect(int handle) { disconnect_robot(handle); }
