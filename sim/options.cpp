/*
 * Turns the command-line arguments into SimOptions and holds the help text, throwing
 * std::invalid_argument with a message for the user on any bad option or value. Every numeric
 * value goes through parseNumber, which checks the whole text against a closed range; ports,
 * integers and fault code lists are thin wrappers around it. parseOptions walks the arguments
 * once, accepts both "--name value" and "--name=value", and writes each option into the options
 * record or its server and fault parts. Addresses are split at the last colon, so bracketed IPv6
 * addresses keep their inner colons.
 */
#include "sim/options.h"

#include <limits>
#include <stdexcept>

namespace qor::sim {

namespace {

// Builds the uniform error for a bad value without throwing it, so callers can throw it from
// anywhere, including inside a catch handler where it replaces the caught exception.
std::invalid_argument badValue(const std::string& option, const std::string& value, const std::string& expected) {
    return std::invalid_argument("invalid value \"" + value + "\" for " + option + ": expected " + expected);
}

// The bounds pass through unsigned long, so min must not be negative; every call here uses 0 or 1.
// The result fits in int because max does.
int intNumber(const std::string& option, const std::string& text, int min, int max) {
    return static_cast<int>(parseNumber(option, text, static_cast<unsigned long>(min), static_cast<unsigned long>(max)));
}

// Port 0 passes the check, and each service gives 0 its own meaning (the help text: the operating
// system chooses, or the service is off).
unsigned short portNumber(const std::string& option, const std::string& text) {
    return static_cast<unsigned short>(parseNumber(option, text, 0, 65535));
}

// "ADDRESS:PORT" into its parts; an IPv6 address is written in brackets: [::1]:9000. The
// address is empty when the text has none (":PORT" or "PORT").
std::pair<std::string, unsigned short> addressAndPort(const std::string& option, const std::string& text) {
    // The last colon separates the port. "[::1]:9000" splits at the colon before 9000, giving the
    // address "[::1]" and the port "9000".
    const std::size_t colon = text.rfind(':');
    std::string address = colon == std::string::npos ? std::string() : text.substr(0, colon);
    // Brackets are stripped only when they enclose something, so "[::1]" becomes "::1" while "[]"
    // stays as written.
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
    }
    // Without a colon the whole text is the port: "9000" gives an empty address and 9000, and
    // ":9100" also gives an empty address and 9100.
    return {address, portNumber(option, colon == std::string::npos ? text : text.substr(colon + 1))};
}

void listenAddress(const std::string& text, ServerOptions& server) {
    const std::size_t colon = text.rfind(':');
    // Unlike --control, --listen needs an address, so "9000" and ":9000" are refused before
    // splitting; this function does not check the address's syntax.
    if (colon == std::string::npos || colon == 0) throw badValue("--listen", text, "ADDRESS:PORT");
    const auto [address, port] = addressAndPort("--listen", text);
    server.address = address;
    server.commandPort = port;
}

// "[ADDRESS:]PORT": loopback unless an address is named, as the live view.
ControlOptions controlAddress(const std::string& text) {
    // Starts from the address ControlOptions already holds, which stays when the text names none.
    ControlOptions control;
    const auto [address, port] = addressAndPort("--control", text);
    control.port = port;
    if (!address.empty()) {
        asio::error_code ec;
        // Parsed only to validate it: the result is dropped and the text as written is stored, so
        // "[::1]:9100" stores "::1". Anything that is not a numeric address, such as a host name,
        // fails here.
        asio::ip::make_address(address, ec);
        if (ec) throw badValue("--control", text, "[ADDRESS:]PORT");
        control.address = address;
    }
    return control;
}

// Upper bound of the counting fault switches (--drop-after, --bad-crc-every, --mute-after), which
// accept 1 to this.
constexpr int kMaxInt = std::numeric_limits<int>::max();

}  // namespace

// Parses a whole non-negative integer in [min, max] for option `name` and throws badValue with
// "min to max" as the expectation. The prefix chooses the base, as with std::stoul base 0: "0x1F"
// is 31, "010" is octal 8, "10" is 10.
unsigned long parseNumber(const std::string& name, const std::string& text, unsigned long min, unsigned long max) {
    const std::string expected = std::to_string(min) + " to " + std::to_string(max);
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        // A leading sign is refused before std::stoul sees it, because stoul accepts "-1" and
        // negates it in unsigned arithmetic, giving a huge value instead of an error. The throw
        // lands in the catch below.
        if (text.empty() || text[0] == '-' || text[0] == '+') throw std::invalid_argument(text);
        value = std::stoul(text, &used, 0);
    } catch (const std::logic_error&) {
        throw badValue(name, text, expected);
    }
    // `used` stops at the first character stoul could not take, so trailing text such as "12ms" is
    // refused, and so is any value outside the range.
    if (used != text.size() || value < min || value > max) throw badValue(name, text, expected);
    return value;
}

// Splits a comma-separated list of codes 0 to 65535 into a set. Duplicates collapse, so
// "0x10,16,7" gives {7, 16}, and the single word "none" gives the empty set.
std::set<unsigned> parseCodes(const std::string& name, const std::string& text) {
    std::set<unsigned> codes;
    if (text == "none") return codes;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // When no comma remains, the piece runs to the end of the text. An empty piece, from
        // "1,,2" or a trailing comma, fails in parseNumber.
        const std::string code = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        try {
            codes.insert(static_cast<unsigned>(parseNumber(name, code, 0, 0xFFFF)));
        } catch (const std::invalid_argument&) {
            // The error names the whole list rather than the bad piece, and its expectation
            // describes the list format.
            throw badValue(name, text, "codes 0 to 65535 (0x0 to 0xFFFF) separated by commas, or none");
        }
        if (comma == std::string::npos) return codes;
        start = comma + 1;
    }
}

// Reads the arguments left to right. Options that store one value keep the last one given, while
// the code lists of --silent-code, --wrong-types-code and --refuse-code merge every occurrence.
// Any option not listed here throws, so options handled elsewhere must be removed from `args`
// before this call.
SimOptions parseOptions(const std::vector<std::string>& args) {
    SimOptions options;
    ServerOptions& server = options.server;
    Faults& faults = server.faults;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        // Only arguments starting with "--" are split, and only at their first '='. So
        // "--listen=[::1]:9000" keeps its colons in the value, and "-h=1" stays one unknown name.
        if (const std::size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        // Takes the value from the same argument, or else consumes the next one by advancing i so
        // that the loop skips it. The next argument is taken whatever it looks like: "--job-dir
        // --trace" uses "--trace" as the directory.
        const auto next = [&]() -> const std::string& {
            if (!hasValue) {
                if (i + 1 >= args.size()) throw std::invalid_argument(name + " needs a value");
                value = args[++i];
                hasValue = true;
            }
            return value;
        };
        // Flags refuse an inline value, so "--trace=1" is an error instead of being read as true.
        const auto flag = [&] {
            if (hasValue) throw std::invalid_argument(name + " takes no value");
        };
        if (name == "--help" || name == "-h") {
            flag();
            options.help = true;
        } else if (name == "--trace") {
            flag();
            server.trace = true;
        } else if (name == "--listen") {
            listenAddress(next(), server);
        } else if (name == "--servo-port") {
            server.streamingPort = portNumber(name, next());
        } else if (name == "--file-port") {
            server.filePort = portNumber(name, next());
        } else if (name == "--robots") {
            // The help text states these bounds as numbers of its own, so it has to follow any
            // change to kMaxRobots, kMaxRobotType or kMaxRemotePrograms.
            options.robots = intNumber(name, next(), 1, kMaxRobots);
        } else if (name == "--robot-type") {
            options.robotType = intNumber(name, next(), 0, kMaxRobotType);
        } else if (name == "--job-dir") {
            // An empty directory is refused; only "--job-dir=" or an empty next argument can
            // produce one.
            options.jobDir = next();
            if (options.jobDir.empty()) throw badValue(name, options.jobDir, "a directory");
        } else if (name == "--remote-program-num") {
            options.remoteProgramNum = intNumber(name, next(), 1, kMaxRemotePrograms);
        } else if (name == "--file-dir") {
            options.fileDir = next();
            if (options.fileDir.empty()) throw badValue(name, options.fileDir, "a directory");
        } else if (name == "--job-write-delay-ms") {
            // 3600 * 1000 is one hour in milliseconds, the same ceiling as --reply-delay-ms.
            options.jobWriteDelayMs = intNumber(name, next(), 0, 3600 * 1000);
        } else if (name == "--tick-ms") {
            server.tickMs = intNumber(name, next(), 1, 1000);
        } else if (name == "--reply-delay-ms") {
            faults.replyDelayMs = intNumber(name, next(), 0, 3600 * 1000);
        } else if (name == "--silent-code") {
            // merge moves the parsed codes into the set, so repeating the option adds to the list
            // rather than replacing it. "none" adds nothing and cannot clear codes given earlier.
            faults.silentCodes.merge(parseCodes(name, next()));
        } else if (name == "--drop-after") {
            faults.dropAfter = intNumber(name, next(), 1, kMaxInt);
        } else if (name == "--bad-crc-every") {
            faults.badCrcEvery = intNumber(name, next(), 1, kMaxInt);
        } else if (name == "--wrong-types-code") {
            faults.wrongTypesCodes.merge(parseCodes(name, next()));
        } else if (name == "--refuse-code") {
            faults.refuseCodes.merge(parseCodes(name, next()));
        } else if (name == "--mute-after") {
            faults.muteAfter = intNumber(name, next(), 1, kMaxInt);
        } else if (name == "--control") {
            // A repeated --control replaces the earlier one. Giving it at all switches the control
            // port on, because the optional becomes set.
            options.control = controlAddress(next());
        } else {
            // The message quotes only the name part, without any "=value".
            throw std::invalid_argument("unknown option \"" + name + "\" (see --help)");
        }
    }
    return options;
}

// The help is a fixed raw string. The defaults, ranges and limits it lists are written out here,
// not taken from the code, so each must be changed along with the value it describes.
std::string helpText() {
    return R"(Usage: qor-sim [options]

A virtual robot controller: serves the controller's command protocol so that client
programs and tests can run without a robot.

Services:
  --listen ADDRESS:PORT    command service address and port (default 127.0.0.1:9000);
                           port 0 lets the operating system choose. An IPv6 address is
                           written in brackets: [::1]:9000. The servo-streaming and file
                           services listen on the same address.
  --servo-port PORT        servo-streaming service port (default 7000; 0 switches it off)
  --file-port PORT         file service port (default 5000; 0 switches it off)
  --control [ADDRESS:]PORT the control port, which changes the fault switches while the
                           simulator runs (off by default; 0 lets the operating system
                           choose). "--control 0" and "--control :9100" listen on 127.0.0.1
                           only; another address lets every host that reaches it change
                           the faults. One command a line, one answer a line:
                             get             the switches as one JSON object
                             set NAME VALUE  a switch, named as its option below without
                                             "--"; numbers 0 and code lists "none" switch
                                             it off; "mute on|off" silences every command
                                             connection; answers "ok" or "error REASON"
                             reset           every switch back to its value at startup
                             trace [N]       the last N (at most 256) requests received,
                                             as a JSON array; "trace clear" forgets them
                             help            the commands
                           Lines of at most 1024 bytes (a carriage return included), at
                           most 8 clients at a time.
  The line "qor-sim listening on ADDRESS command=PORT servo=PORT file=PORT" on standard
  output gives the ports in use ("off" for a service that is off), followed by
  " control=PORT" when the control port is on (on its own address).
  Listening ports are bound with address reuse: a simulator started again at once after
  being killed gets the same ports.

Controller:
  --robots N               number of robots, 1 to 4 (default 1)
  --robot-type N           kinematic robot type of every robot, 0 to 24 (default 1)
  --job-dir DIR            directory of the job files, DIR/R<robot>/<name>.JBR (default
                           qor-sim-jobs in the system's temporary directory); job names
                           that hold '/', '\', ".." or NUL are refused (warning 1101)
  --remote-program-num N   report N remote programs (1 to 99): program lists are arrays
                           of N entries, and a written count (10 to 99) changes N.
                           Without it the controller reports no count and keeps ten
                           programs under numbered keys ("program1".."program10")
  --file-dir DIR           directory of the other files of the file service (default
                           qor-sim-files in the system's temporary directory):
                           DIR/robot/qor2.out (the controller program), DIR/log/logInfo.N,
                           DIR/config/NAME (the configuration files, listed by name); the
                           program, three logs and two configuration files are created
                           when missing. Paths outside DIR and the job directory are refused
  --job-write-delay-ms N   longest the edits of a job wait in memory before its file is
                           written, 0 to 3600000 ms (default 200); see Job programs
  --tick-ms N              period of the simulation clock that advances motion and
                           running programs, 1 to 1000 ms (default 10)

Diagnostics:
  --trace                  print every frame received and sent, one line each:
                           "[SERVICE#CONNECTION] recv|send CODE JSON" (a line is cut
                           after 4096 bytes); frames with a wrong CRC are reported here
                           only
  Output is written by a thread of its own and never holds up clients: when standard
  output or error is not read fast enough, up to 1 MiB of lines waits, further lines are
  dropped and reported as "qor-sim: N log lines dropped".
  -h, --help               print this text and exit

Fault injection (codes are decimal or hexadecimal with 0x; CODES is one code or several
separated by commas; every switch can also be changed while running, see --control):
  --reply-delay-ms N       send every reply and notification N ms late
  --silent-code CODES      carry out requests of CODES but never answer them (repeatable)
  --drop-after N           close each connection after answering its Nth frame
  --bad-crc-every N        send every Nth frame of a connection with a wrong CRC
  --wrong-types-code CODES answer requests of CODES with every reply value wrapped in an
                           object, e.g. {"state":{"value":1}} (repeatable)
  --refuse-code CODES      do not carry out requests of CODES; answer them with warning
                           1005 "request CODE refused" instead of a reply (repeatable)
  --mute-after N           each command connection answers its first N requests, then
                           nothing: what it is sent is read and dropped, no notification
                           reaches it, and it stays open (a controller that hangs with its
                           connections up; SIGSTOP freezes the whole simulator likewise)

Servo states (reply key "state"):
  0 stopped   servo disabled
  1 ready     servo power off (the state at start)
  2 error     an error is pending; cleared with the clear-error request (back to 1)
  3 running   servo power on; the robot may move
  The servo state can be set to 0 or 1 from 0 or 1 only; the deadman switch (servo power)
  moves every robot without a pending error to 3 (on) or 1 (off).
Settings: speed 0..103, mode 0..2 (teach, remote, run), coordinate system 0..4
  (joint, base, tool, user, world), teach type 0..1 (pendant, drag).
Motion: moves, circles, splines, jogging, go home (0 0 90 0 -90 0 0) and go to the reset
  position (zeros) move the robot on the simulation clock, in straight lines through
  their points; on each segment every axis arrives at the same time. There are no
  kinematics: a position is the same list of values in every coordinate system. A joint
  "vel" of 100 is 250 units/s, a linear "vel" is in units/s; jogging runs at 10 % and
  going home at 20 % of the joint speed; the speed setting scales them all. Running
  state ("status"): 0 idle, 1 moving. A new motion replaces the one under way; servo
  power off or an error stops it; motion without servo power is an error (state 2).
Servo streaming (servo port, request 0x9521): each target is reached at its "timeStamp",
  in seconds from the start of the stream; a batch with "clearBuffer", or one that
  arrives when no stream runs, starts a stream from where the robot stands.
Frames and global data: tool and user frames are stored per robot and number, global
  positions and variables by name for the whole controller. A user frame is computed
  from its calibration points "O", "X" and "Y" (their first three values as X, Y, Z);
  tool calibrations check their points but leave the tool frame as it is (1006).
Kinematics: the kinematic parameters in the layout of the robot type, and joint
  parameters and single-turn encoder values for the type's number of axes.
IO: 16 digital outputs and inputs, 8 analog outputs (-10..10) and inputs, ports from 1;
  inputs read 0 unless forced (a forced input reads as forced). A job line that sets a
  digital output (instruction type 16) sets it when the line runs. IO reset tables (128
  entries, types 1..3), alarm messages, remote parameters, inputs, status outputs and
  programs, hardware enable inputs and safety IO (quick-stop time 50..200) are stored and
  read back.
Job programs: each robot has its own job files and one open job; an inserted line takes
  the line number it names (1 to lines + 1) and moves the lines after it down. Running
  needs servo power; a motion line moves the robot to its target (a line without a
  usable target takes 0.1 s), a timer line waits its time, any other line one clock tick.
  While a program runs the running state is 1 and its job cannot be edited or replaced.
  The open job is edited in memory and its file written by a thread of its own: at the
  latest --job-write-delay-ms after its first unwritten edit, and at once when another job
  is opened, on a job sync request, before the file service reads or replaces the file,
  and when the simulator stops. A write that fails is reported (1104, to every command
  client) and tried again each second; the edits stay. A job file changed by other ways is
  read again on the next request, unless edits of the simulator's own wait to be written.

Notifications ({"kind", "data", "code"}):
  0x2B03 warning, kind 1: 1001 unsupported request, 1002 malformed request, 1003 unknown
         robot, 1004 value out of range, 1005 refused in the current state, 1006 not simulated,
         1007 no global position or variable of that name, 1008 the reply would not fit
         into one frame (also: a job line too long to be read back is not stored)
         job requests: 1101 job name refused, 1102 no such job (or none open), 1103 job
         exists, 1104 job file unreadable or unwritable
  0x2B04 error, kind 2, sent to every command client: 2001 motion while servo power is off
  A notification's text is cut after 512 bytes.

Limits: a connection whose unsent frames pass 1 MiB is not read until they are under
256 KiB again (a client that does not read its replies is held back); one that would pass
8 MiB (frames it did not ask for) is closed. After a failed accept (e.g. no descriptor
left) the simulator waits 100 ms before accepting again. Files of the file service are at
most 64 MiB; an upload goes to a temporary file beside its target and replaces it once
complete, and the uploads in progress may announce 256 MiB together (a further one is
refused). A connection's transfers end when it closes.

Stops cleanly on SIGINT or SIGTERM. Exit status: 0 after a clean stop, 1 when a port
cannot be bound, 2 for an invalid command line.
)";
}

}  // namespace qor::sim
