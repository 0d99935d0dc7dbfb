// Host motion queue family: the queue mode of each robot (switched and read, both answered
// with the mode), batches of instructions appended to the robot's queue, and suspending,
// restarting and stopping its execution. The queue runs on the simulation clock.
#include <memory>

#include "sim/dispatch.h"
#include "sim/queue_runner.h"

namespace qor::sim {

namespace {

// Request codes and their reply.
constexpr unsigned kModeSet = 0x50B1;
constexpr unsigned kModeGet = 0x50B2;
constexpr unsigned kModeReply = 0x50B3;
constexpr unsigned kBatch = 0x50B4;
constexpr unsigned kSuspend = 0x50B7;
constexpr unsigned kRestart = 0x50B8;
constexpr unsigned kStop = 0x50B9;
constexpr unsigned kStopNotPowerOff = 0x50BA;

using QueueHandler = void (*)(QueueRunner&, Controller&, const Json::Value&, Outbox&);

void reportMode(QueueRunner& queues, int robot, Outbox& out) {
    out.reply(kModeReply, member("open", queues.queue(robot).open));
}

void setMode(QueueRunner& queues, Controller& c, const Json::Value& r, Outbox& out) {
    const int robot = robotArg(c, r);
    queues.setOpen(c, robot, boolArg(r, "open"));
    reportMode(queues, robot, out);
}

void getMode(QueueRunner& queues, Controller& c, const Json::Value& r, Outbox& out) {
    reportMode(queues, robotArg(c, r), out);
}

void batch(QueueRunner& queues, Controller& c, const Json::Value& r, Outbox&) {
    const int robot = robotArg(c, r);
    // A batch of no instructions carries no "data".
    queues.append(robot, r.isMember("data") ? r["data"] : Json::Value(Json::arrayValue));
}

void suspend(QueueRunner& queues, Controller& c, const Json::Value& r, Outbox&) { queues.suspend(c, robotArg(c, r)); }
void restart(QueueRunner& queues, Controller& c, const Json::Value& r, Outbox&) { queues.restart(robotArg(c, r)); }
void stop(QueueRunner& queues, Controller& c, const Json::Value& r, Outbox&) { queues.stop(c, robotArg(c, r), true); }
void stopKeepingPower(QueueRunner& queues, Controller& c, const Json::Value& r, Outbox&) {
    queues.stop(c, robotArg(c, r), false);
}

}  // namespace

void registerQueueHandlers(HandlerTables& tables) {
    const auto queues = std::make_shared<QueueRunner>();
    const auto add = [&](unsigned code, QueueHandler handler) {
        tables.command.add(code, [queues, handler](Controller& c, const Json::Value& r, Outbox& out) {
            handler(*queues, c, r, out);
        });
    };
    add(kModeSet, setMode);
    add(kModeGet, getMode);
    add(kBatch, batch);
    add(kSuspend, suspend);
    add(kRestart, restart);
    add(kStop, stop);
    add(kStopNotPowerOff, stopKeepingPower);
    tables.tickers.push_back([queues](Controller& c, double seconds, Outbox&) { queues->advance(c, seconds); });
    tables.queues = queues;
}

}  // namespace qor::sim
