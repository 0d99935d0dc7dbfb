/* The C functions, called from C against the scriptable fake controller: each returns what its
 * C++ form returns and sends exactly what its C++ form sends; null pointers are refused; output
 * arrays receive what the C++ form produced and nothing else. */
#include <stdio.h>
#include <string.h>

#include "qor_host/qor_c.h"
#include "tests/c/fake_peer.h"

static char fake_port[16];
static int passed = 0;
static int failed = 0;

#define CHECK(condition)                                                    \
    do {                                                                    \
        if (condition) {                                                    \
            ++passed;                                                       \
        } else {                                                            \
            ++failed;                                                       \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
        }                                                                   \
    } while (0)

enum { kUnknownHandle = 999, kPayload = 4096 };

static const double kTarget[7] = {10.5, -20.25, 30, 40, 50, 60, 0.125};

/* The payload and code of the next frame the fake receives. */
static int next_frame(char* payload) {
    static size_t index = 0;
    return fake_frame(index++, payload, kPayload);
}

/* Sends through the C function, then through the C++ form: both frames must be equal. */
static void expect_same_frames(const char* what, int c_result, int cpp_result) {
    char c_payload[kPayload];
    char cpp_payload[kPayload];
    const int c_code = next_frame(c_payload);
    const int cpp_code = next_frame(cpp_payload);
    CHECK(c_result == cpp_result);
    CHECK(c_code > 0 && c_code == cpp_code);
    CHECK(strcmp(c_payload, cpp_payload) == 0);
    if (c_code != cpp_code || strcmp(c_payload, cpp_payload) != 0) {
        fprintf(stderr, "  %s: C sent 0x%X %s  C++ sent 0x%X %s\n", what, c_code, c_payload, cpp_code, cpp_payload);
    }
}

static void unknown_handle(void) {
    double pos[7] = {1, 1, 1, 1, 1, 1, 1};
    double values[4] = {7, 7, 7, 7};
    int state = 42;
    int i;

    /* Positions are always sized and filled, so the fill values reach the caller. */
    CHECK(get_current_position_c(kUnknownHandle, 0, pos) == -2);
    for (i = 0; i < 7; ++i) CHECK(pos[i] == -2147483648.0);
    /* Port values come only from a reply: nothing is written. */
    CHECK(get_digital_output_c(kUnknownHandle, values) == -2);
    CHECK(get_digital_input_c(kUnknownHandle, values) == -2);
    for (i = 0; i < 4; ++i) CHECK(values[i] == 7);
    CHECK(get_servo_state_c(kUnknownHandle, &state) == -2);
    CHECK(state == 42);
    CHECK(set_digital_output_c(kUnknownHandle, 1, 1) == -2);
    CHECK(queue_motion_push_back_moveJ_c(kUnknownHandle, 0, 10, 10, 10, pos) == -2);
    CHECK(queue_motion_send_to_controller_c(kUnknownHandle, 0) == -2);
}

static void null_pointers(int handle) {
    double pos[7] = {0};
    const size_t before = fake_frame_count();
    CHECK(connect_robot_c(NULL, "6001") == -3);
    CHECK(connect_robot_c("127.0.0.1", NULL) == -3);
    CHECK(get_servo_state_c(handle, NULL) == -3);
    CHECK(get_robot_running_state_c(handle, NULL) == -3);
    CHECK(get_current_position_c(handle, 0, NULL) == -3);
    CHECK(get_current_extra_position_c(handle, NULL) == -3);
    CHECK(get_origin_coord_to_target_coord_c(handle, 0, NULL, 1, pos) == -3);
    CHECK(get_origin_coord_to_target_coord_c(handle, 0, pos, 1, NULL) == -3);
    CHECK(robot_movej_c(handle, 0, 10, 10, 10, NULL) == -3);
    CHECK(robot_movel_c(handle, 0, 10, 10, 10, NULL) == -3);
    CHECK(get_digital_output_c(handle, NULL) == -3);
    CHECK(get_digital_input_c(handle, NULL) == -3);
    CHECK(queue_motion_push_back_moveJ_c(handle, 0, 10, 10, 10, NULL) == -3);
    CHECK(queue_motion_push_back_moveL_c(handle, 0, 10, 10, 10, NULL) == -3);
    CHECK(fake_frame_count() == before); /* nothing was sent */
}

static void replies(int handle) {
    double values[64];
    double pos[7];
    int state = -1;
    int i;

    fake_reply(0x2002, 0x2003, "{\"state\":3}");
    CHECK(get_servo_state_c(handle, &state) == 0);
    CHECK(state == 3);
    fake_reply(0x3D02, 0x3D03, "{\"status\":1}");
    CHECK(get_robot_running_state_c(handle, &state) == 0);
    CHECK(state == 1);
    fake_reply(0x3602, 0x3603, "{\"status\":[1,0,1]}");
    for (i = 0; i < 64; ++i) values[i] = -1;
    CHECK(get_digital_output_c(handle, values) == 0);
    CHECK(values[0] == 1.0 && values[1] == 0.0 && values[2] == 1.0 && values[3] == -1);
    fake_reply(0x2F07, 0x2F08, "{\"pos\":[1,2,3,4,5,6,7]}");
    CHECK(get_current_position_c(handle, 1, pos) == 0);
    for (i = 0; i < 7; ++i) CHECK(pos[i] == i + 1);
}

/* A reply of `count` port values, each `count` % 2. */
static const char* ports_reply(int count) {
    static char json[16384];
    size_t used = 0;
    int i;
    used += (size_t)snprintf(json + used, sizeof json - used, "{\"status\":[");
    for (i = 0; i < count; ++i) used += (size_t)snprintf(json + used, sizeof json - used, "%s%d", i ? "," : "", count % 2);
    snprintf(json + used, sizeof json - used, "]}");
    return json;
}

/* The port reads write at most QOR_C_MAX_DIGITAL_PORTS values, however many a reply holds: a
 * longer reply is refused (-5) and the caller's array, sized by the bound, is left alone. The
 * array is exactly that large, so a write past it is a stack overflow the address checker sees.
 * The coordinate conversion writes its 7 values only when the controller answered. Returns
 * the handle to go on with. */
static int bounded_outputs(int handle) {
    static const int counts[] = {64, 65, 100, 2000};
    static const unsigned requests[] = {0x3602, 0x3605};
    static const unsigned reply_codes[] = {0x3603, 0x3606};
    double origin[7] = {1, 2, 3, 4, 5, 6, 7};
    double target[7] = {9, 9, 9, 9, 9, 9, 9};
    size_t c;
    size_t r;
    int i;

    for (r = 0; r < 2; ++r) {
        for (c = 0; c < sizeof counts / sizeof counts[0]; ++c) {
            double values[QOR_C_MAX_DIGITAL_PORTS];
            const int fits = counts[c] <= QOR_C_MAX_DIGITAL_PORTS;
            int rc;
            for (i = 0; i < QOR_C_MAX_DIGITAL_PORTS; ++i) values[i] = -1;
            fake_reply(requests[r], reply_codes[r], ports_reply(counts[c]));
            rc = r == 0 ? get_digital_output_c(handle, values) : get_digital_input_c(handle, values);
            CHECK(rc == (fits ? 0 : -5));
            for (i = 0; i < QOR_C_MAX_DIGITAL_PORTS; ++i) CHECK(values[i] == (fits ? counts[c] % 2 : -1));
            if (rc != (fits ? 0 : -5)) fprintf(stderr, "  %d ports from 0x%X: %d\n", counts[c], requests[r], rc);
        }
    }

    /* No reply to the conversion: -1, nothing written. */
    CHECK(get_origin_coord_to_target_coord_c(handle, 0, origin, 1, target) == -1);
    for (i = 0; i < 7; ++i) CHECK(target[i] == 9);
    /* The connection now owes a reply of that code and would drop the next one as that
     * reply: go on with a new connection. */
    reference_disconnect(handle);
    handle = connect_robot_c("127.0.0.1", fake_port);
    CHECK(handle > 0);
    fake_reply(0x2A12, 0x2A13, "{\"pos\":[1,1,0,0,0,0,0,10,20,30,40,50,60,70,80]}");
    CHECK(get_origin_coord_to_target_coord_c(handle, 0, origin, 1, target) == 0);
    for (i = 0; i < 7; ++i) CHECK(target[i] == 10.0 * (i + 1));
    return handle;
}

static void same_requests(int handle) {
    int rc;
    rc = robot_movej_c(handle, 1, 20, 30, 40, (double*)kTarget);
    expect_same_frames("movej", rc, reference_movej(handle, 1, 20, 30, 40, kTarget));
    rc = robot_movel_c(handle, 2, 150.5, 30, 40, (double*)kTarget);
    expect_same_frames("movel", rc, reference_movel(handle, 2, 150.5, 30, 40, kTarget));
    rc = set_digital_output_c(handle, 3, 1);
    CHECK(rc == 0);

    /* A queue of a joint move, a linear move and an output, sent in one batch, is the same
     * batch as the one the C++ forms build. */
    CHECK(queue_motion_push_back_moveJ_c(handle, 0, 20, 30, 40, (double*)kTarget) == 0);
    CHECK(queue_motion_push_back_moveL_c(handle, 1, 200, 30, 40, (double*)kTarget) == 0);
    CHECK(queue_motion_push_back_dout_c(handle, 2, 1) == 0);
    rc = queue_motion_send_to_controller_c(handle, 3);
    CHECK(reference_queue_push_moveJ(handle, 0, 20, 30, 40, kTarget) == 0);
    CHECK(reference_queue_push_moveL(handle, 1, 200, 30, 40, kTarget) == 0);
    CHECK(reference_queue_push_dout(handle, 2, 1) == 0);
    {
        char output[kPayload];
        CHECK(next_frame(output) == 0x3601); /* the set_digital_output_c request */
    }
    expect_same_frames("queue batch", rc, reference_queue_send(handle, 3));
    /* The checks of the C++ forms hold: a joint move at velocity 150 is refused. */
    CHECK(queue_motion_push_back_moveJ_c(handle, 0, 150, 30, 40, (double*)kTarget) == -3);
    CHECK(queue_motion_send_to_controller_c(handle, 1) == -3); /* the queue is empty */

    rc = queue_motion_suspend_c(handle);
    CHECK(rc == 0);
    rc = queue_motion_restart_c(handle);
    CHECK(rc == 0);
    rc = queue_motion_stop_not_power_off_c(handle);
    CHECK(rc == 0);
    {
        char payload[kPayload];
        CHECK(next_frame(payload) == 0x50B7);
        CHECK(next_frame(payload) == 0x50B8);
        CHECK(next_frame(payload) == 0x50BA);
    }
    fake_reply(0x50B1, 0x50B3, "{\"open\":true}");
    rc = queue_motion_set_status_c(handle, true);
    CHECK(rc == 0);
    expect_same_frames("queue mode", rc, reference_queue_set_status(handle, true));
}

int main(void) {
    int handle;

    unknown_handle();
    fake_start(fake_port);
    handle = connect_robot_c("127.0.0.1", fake_port);
    CHECK(handle > 0);
    if (handle > 0) {
        same_requests(handle);
        null_pointers(handle);
        replies(handle);
        handle = bounded_outputs(handle);
        if (handle > 0) reference_disconnect(handle);
    }
    fake_stop();
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
