// The library's queries fed arbitrary replies through a real connection. A peer inside the
// process answers every request frame with the input's reply text under the request code + 1
// (the reply code of nearly every query) and under a second code taken from the input, so the
// reply reader of each query (the records of every family, the laser-cutting conversion, the
// lists and texts) meets arbitrary, type-confused and deeply nested JSON; the frames pass the
// connection's own reader on the way.
//
// Input: query (1 byte, an index into kQueries), second reply code (2), then the reply text.
// Checked: every query returns one of the library's result codes; nothing escapes or crashes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "qor_host/qor_host.h"
#include "transport/frame_codec.h"

namespace {

// A value for each argument of a query: robot and index arguments 1, a variable name, and
// default records for the outputs.
template <class T>
T argument() {
    if constexpr (std::is_same_v<T, bool>) {
        return false;
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return static_cast<T>(1);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return "P001";
    } else {
        return T{};
    }
}

using Query = int (*)(SOCKETFD);

// A query called with argument() for each of its parameters.
template <auto Function, class... Args>
int callWith(SOCKETFD handle, int (*)(SOCKETFD, Args...)) {
    std::tuple<std::decay_t<Args>...> args{argument<std::decay_t<Args>>()...};
    return std::apply([&](auto&... a) { return Function(handle, a...); }, args);
}
template <auto Function>
int call(SOCKETFD handle) {
    return callWith<Function>(handle, Function);
}

int controllerIdText(SOCKETFD handle) {
    char id[64] = {};
    const int rc = get_controller_id_robot(handle, 1, id, sizeof id);
    QOR_FUZZ_CHECK(id[sizeof id - 1] == '\0');
    return rc;
}
int controllerId(SOCKETFD handle) {
    std::string id;
    return get_controller_id_robot(handle, 1, id);
}
int coordToCoord(SOCKETFD handle) {
    std::vector<double> target;
    return get_origin_coord_to_target_coord_robot(handle, 1, 0, std::vector<double>(7, 0.0), 1, target);
}

const Query kQueries[] = {
    &call<conveyor_belt_get_basic_paramters_robot>,
    &call<conveyor_belt_get_identification_paramters_robot>,
    &call<conveyor_belt_get_sensor_paramters_robot>,
    &call<conveyor_belt_get_track_range_paramters_robot>,
    &call<conveyor_belt_get_wait_point_paramters_robot>,
    &call<static_cast<int (*)(SOCKETFD, int, bool&)>(get_teachbox_connection_status_robot)>,
    &controllerId,
    &controllerIdText,
    &call<static_cast<int (*)(SOCKETFD, int, std::vector<char>&)>(get_controller_id_csharp_robot)>,
    &call<get_sensor_data_robot>,
    &call<get_static_search_position_robot>,
    &call<get_curretn_motor_torque_robot>,
    &call<get_curretn_motor_speed_robot>,
    &call<get_curretn_motor_payload_robot>,
    &call<get_curretn_line_speed_and_joint_speed_robot>,
    &call<get_tool_hand_number_robot>,
    &call<get_tool_hand_param_robot>,
    &call<get_user_coord_number_robot>,
    &call<get_user_coord_para_robot>,
    &call<get_global_position_robot>,
    &call<get_global_sync_position_robot>,
    &call<get_global_variant_robot>,
    &call<get_digital_output>,
    &call<get_digital_input>,
    &call<get_analog_output>,
    &call<get_analog_input>,
    &call<get_force_digital_input>,
    &call<get_error_msg_of_digital_input>,
    &call<get_error_msg_of_digital_output>,
    &call<job_get_command_total_lines_robot>,
    &call<job_get_command_content_by_line_robot>,
    &call<static_cast<int (*)(SOCKETFD, int, std::string&)>(job_get_current_file_robot)>,
    &call<job_get_current_file_csharp_robot>,
    &call<job_get_current_line_robot>,
    &call<get_single_cycle_robot>,
    &call<get_four_point_robot>,
    &coordToCoord,
    &call<get_robot_dh_param_robot>,
    &call<get_robot_joint_param_robot>,
    &call<laser_cutting_get_global_parameter_robot>,
    &call<laser_cutting_get_craft_parameter_robot>,
    &call<laser_cutting_get_io_parameter_robot>,
    &call<laser_cutting_get_analog_parameter_robot>,
    &call<queue_motion_get_status_robot>,
    &call<get_remote_param>,
    &call<get_remote_function>,
    &call<get_remote_status_tips>,
    &call<get_remote_program>,
    &call<get_hard_enable_port>,
    &call<get_current_position_robot>,
    &call<get_current_extra_position_robot>,
    &call<get_robot_running_state_robot>,
    &call<get_speed_robot>,
    &call<get_current_coord_robot>,
    &call<get_current_mode_robot>,
    &call<get_robot_type_robot>,
    &call<get_teach_type_robot>,
    &call<get_servo_state_robot>,
    &call<get_track_record_status_robot>,
    &call<vision_get_basic_parameter_robot>,
    &call<vision_get_range_robot>,
    &call<vision_get_position_parameter_robot>,
    &call<vision_get_calibrate_data_robot>,
    &call<weld_get_config_robot>,
    &call<weld_get_feed_wire_status_robot>,
    &call<weld_get_wave_weld_param_robot>,
    &call<weld_get_monitor_status_robot>,
};

void checkNotification(int, const char* data, int) { QOR_FUZZ_CHECK(data != nullptr); }

// The peer: one loopback connection, each request frame answered with the frames of the
// current script.
class Peer {
public:
    Peer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QOR_FUZZ_CHECK(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        QOR_FUZZ_CHECK(::listen(listener_, 1) == 0);
        QOR_FUZZ_CHECK(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
        thread_.detach();  // lives as long as the process
    }

    std::string port() const { return std::to_string(port_); }

    void script(unsigned extraCode, const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        extraCode_ = extraCode;
        payload_ = text + "\n";  // the receiver drops the last byte
    }

private:
    // libFuzzer's timers interrupt blocking calls of any thread: those are simply repeated.
    bool readAll(int fd, char* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::read(fd, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    void serve() {
        int fd = -1;
        do {
            fd = ::accept(listener_, nullptr, nullptr);
        } while (fd < 0 && errno == EINTR);
        std::vector<char> header(qor::frame::kHeaderSize), body;
        while (readAll(fd, header.data(), header.size())) {
            const unsigned length = qor::frame::readU16(header.data() + 2);
            const unsigned code = qor::frame::readU16(header.data() + 4);
            body.resize(length + qor::frame::kCrcSize);
            if (!readAll(fd, body.data(), body.size())) break;
            std::string frames;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                frames = assemblySendMessage(static_cast<Strategy>((code + 1) & 0xFFFF), payload_);
                if (extraCode_ != ((code + 1) & 0xFFFF)) frames += assemblySendMessage(static_cast<Strategy>(extraCode_), payload_);
            }
            for (std::size_t sent = 0; sent < frames.size();) {
                const ssize_t n = ::send(fd, frames.data() + sent, frames.size() - sent, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return;
                sent += static_cast<std::size_t>(n);
            }
        }
        ::close(fd);
    }

    int listener_ = -1;
    unsigned short port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    unsigned extraCode_ = 0;
    std::string payload_ = "{}\n";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Peer& peer = *new Peer;  // its thread serves until the process ends
    static const SOCKETFD handle = [] {
        const SOCKETFD h = connect_robot("127.0.0.1", peer.port());
        QOR_FUZZ_CHECK(h > 0);
        Timeouts waits;
        waits.replyMs = 100;  // a query whose reply code is not the request code + 1 waits this long
        waits.pollCount = 1;
        QOR_FUZZ_CHECK(set_timeouts(h, waits) == SUCCESS);
        QOR_FUZZ_CHECK(set_receive_error_or_warnning_message_callback(h, &checkNotification) == SUCCESS);
        std::atexit([] { disconnect_robot(handle); });  // before the registry goes
        return h;
    }();
    qor::fuzz::Bytes input(data, size);
    const Query query = kQueries[input.u8() % std::size(kQueries)];
    const unsigned extraCode = input.u16();
    const std::string text = input.take(qor::frame::kMaxPayload - 1);
    peer.script(extraCode, text);
    const int rc = query(handle);
    QOR_FUZZ_CHECK(rc == SUCCESS || rc == RECEIVE_FAILED || rc == DISCONNECT || rc == PARAM_ERR ||
                   rc == OPERATION_NOT_ALLOWED || rc == EXCEPTION);
    QOR_FUZZ_CHECK(get_connection_status(handle) == SUCCESS);
    return 0;
}
