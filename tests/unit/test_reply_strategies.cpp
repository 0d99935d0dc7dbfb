#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "messaging/message_manager.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(MessageManager, HoldsEveryReplyCodeWithItsClass) {
    MessageManager manager;
    EXPECT_EQ(manager.size(), 82u);
    EXPECT_NE(dynamic_cast<RecvServoStatus*>(manager.find(0x2003)), nullptr);
    EXPECT_NE(dynamic_cast<RecvDeadmanStatus*>(manager.find(0x2303)), nullptr);
    EXPECT_NE(dynamic_cast<RecvAllJobFileName*>(manager.find(0x5534)), nullptr);
    EXPECT_NE(dynamic_cast<RecvStaticSearchData*>(manager.find(0x930E)), nullptr);
    auto* warning = dynamic_cast<ReceiveSystemMessage*>(manager.find(0x2B03));
    auto* error = dynamic_cast<ReceiveSystemMessage*>(manager.find(0x2B04));
    ASSERT_NE(warning, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(warning, error);
    for (unsigned laser : {0x4403u, 0x4406u, 0x4409u, 0x440Cu}) {
        MessageBaseStrategy* s = manager.find(laser);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(typeid(*s), typeid(MessageBaseStrategy));
    }
    EXPECT_EQ(manager.find(0x4401), nullptr);  // a request code has no store
    EXPECT_EQ(manager.find(0x2002), nullptr);
}

TEST(ReplyWaiting, TimesOutWithoutDelivery) {
    RecvServoStatus store;
    const auto start = Clock::now();
    EXPECT_FALSE(store.waitForDelivery(100, nullptr));
    EXPECT_GE(Clock::now() - start, 100ms);
    EXPECT_FALSE(store.waitForDelivery(-1, nullptr));
}

TEST(ReplyWaiting, EarlierDeliveryIsConsumedOnceWithLatestText) {
    RecvServoStatus store;
    store.processingData("{\"state\":1}");
    store.processingData("{\"state\":2}");
    std::string text;
    ASSERT_TRUE(store.waitForDelivery(1000, &text));
    EXPECT_EQ(text, "{\"state\":2}");
    EXPECT_FALSE(store.waitForDelivery(50, &text));  // consumed
    EXPECT_EQ(store.storedText(), "{\"state\":2}");   // the text is kept
    // A negative timeout still takes a delivery that is already there.
    store.processingData("late");
    EXPECT_TRUE(store.waitForDelivery(-1, &text));
    EXPECT_EQ(text, "late");
}

TEST(ReplyWaiting, ZeroTimeoutWaitsUntilDelivery) {
    RecvServoStatus store;
    std::thread deliverer([&] {
        std::this_thread::sleep_for(50ms);
        store.processingData("x");
    });
    std::string text;
    EXPECT_TRUE(store.waitForDelivery(0, &text));
    EXPECT_EQ(text, "x");
    deliverer.join();
}

// The notification callback can only be a plain function: record through a global.
std::vector<std::tuple<int, std::string, int>> gNotifications;
void recordNotification(int kind, const char* data, int code) { gNotifications.emplace_back(kind, data, code); }

TEST(ReceiveSystemMessage, PassesWellFormedNotificationsOnly) {
    ReceiveSystemMessage store;
    gNotifications.clear();
    store.processingData("{\"code\":1001,\"data\":\"abc\",\"kind\":2}");  // before registration: dropped
    store.setCallback(&recordNotification);
    const std::vector<std::string> ignored = {
        "{\"data\":\"abc\",\"kind\":2}",                    // no "code"
        "{\"code\":\"x\",\"data\":\"abc\",\"kind\":2}",      // "code" not an integer
        "{\"code\":1,\"data\":[1],\"kind\":2}",              // "data" an array
        "{\"code\":1,\"data\":\"a\",\"kind\":{}}",           // "kind" an object
        "[1,2,3]", "not json", "",
    };
    for (const auto& text : ignored) store.processingData(text);
    store.processingData("{\"code\":1001,\"data\":\"abc\",\"kind\":2,\"extra\":true}");
    ASSERT_EQ(gNotifications.size(), 1u);
    EXPECT_EQ(gNotifications[0], std::make_tuple(2, std::string("abc"), 1001));
    EXPECT_FALSE(store.waitForDelivery(-1, nullptr));  // notifications are never stored
}

TEST(ReplyWaiting, DiscardedDeliveryNeverAnswersALaterWait) {
    RecvServoStatus store;
    store.processingData("{\"state\":5}");
    store.discardDelivery();
    EXPECT_FALSE(store.waitForDelivery(30, nullptr));
    store.processingData("{\"state\":6}");  // delivered after the discard: taken
    std::string text;
    EXPECT_TRUE(store.waitForDelivery(30, &text));
    EXPECT_EQ(text, "{\"state\":6}");
}

TEST(ReplyWaiting, AbortEndsEveryWaitAtOnceUntilResumed) {
    RecvServoStatus store;
    std::vector<std::thread> waiters;
    std::atomic<int> failed{0};
    for (int timeoutMs : {0, 60000}) {  // without limit, and long
        waiters.emplace_back([&, timeoutMs] { failed += store.waitForDelivery(timeoutMs, nullptr) ? 0 : 1; });
    }
    std::this_thread::sleep_for(50ms);
    const auto start = Clock::now();
    store.abortWaits();
    for (auto& w : waiters) w.join();
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_EQ(failed, 2);
    EXPECT_FALSE(store.waitForDelivery(0, nullptr));  // later waits fail at once too
    store.processingData("in before the wait");     // ...but a delivery already there is taken
    EXPECT_TRUE(store.waitForDelivery(0, nullptr));
    store.resumeWaits();
    EXPECT_FALSE(store.waitForDelivery(30, nullptr));
}

// A reply waited for in vain is owed: the next delivery of its code is that reply, and is
// dropped; only then are deliveries taken again. Owed replies are counted off in order and
// forgotten when the connection opens again; an aborted wait owes nothing.
TEST(ReplyWaiting, ReplyOwedByAWaitThatGaveUpIsDroppedWhenItComes) {
    using Wait = MessageBaseStrategy::Wait;
    RecvServoStatus store;
    std::string text;
    EXPECT_EQ(store.awaitReply(10, text), Wait::TimedOut);
    EXPECT_EQ(store.awaitReply(-1, text), Wait::TimedOut);
    EXPECT_EQ(store.owedReplies(), 2u);
    store.processingData("late 1");
    store.processingData("late 2");
    EXPECT_EQ(store.owedReplies(), 0u);
    EXPECT_FALSE(store.waitForDelivery(-1, &text));  // both dropped
    store.processingData("own");
    EXPECT_EQ(store.awaitReply(10, text), Wait::Delivered);
    EXPECT_EQ(text, "own");

    EXPECT_EQ(store.awaitReply(10, text), Wait::TimedOut);
    store.resumeWaits();  // a connection opened again owes nothing
    EXPECT_EQ(store.owedReplies(), 0u);
    store.processingData("first of the new connection");
    EXPECT_EQ(store.awaitReply(10, text), Wait::Delivered);

    std::thread closer([&] {
        std::this_thread::sleep_for(30ms);
        store.abortWaits();
    });
    EXPECT_EQ(store.awaitReply(60000, text), Wait::Aborted);
    closer.join();
    EXPECT_EQ(store.owedReplies(), 0u);
}

// A reply that came but failed its check is a reply all the same: it pays an owed one, or, when
// the current request's wait runs out, that request owes nothing; a reply that does come in
// time is still taken. One that came before the request was sent is forgotten with the discard.
TEST(ReplyWaiting, DamagedReplyPaysWhatIsOwedOrWhatTheWaitWouldOwe) {
    using Wait = MessageBaseStrategy::Wait;
    RecvServoStatus store;
    std::string text;
    EXPECT_EQ(store.awaitReply(10, text), Wait::TimedOut);
    store.damagedDelivery();  // the late reply, damaged
    EXPECT_EQ(store.owedReplies(), 0u);
    store.processingData("own");
    EXPECT_EQ(store.awaitReply(10, text), Wait::Delivered);

    store.damagedDelivery();  // during the wait of the next request
    EXPECT_EQ(store.awaitReply(10, text), Wait::Damaged);
    EXPECT_EQ(store.owedReplies(), 0u);
    store.processingData("next");
    EXPECT_EQ(store.awaitReply(10, text), Wait::Delivered);
    EXPECT_EQ(text, "next");

    store.damagedDelivery();  // before the request
    store.discardDelivery();
    EXPECT_EQ(store.awaitReply(10, text), Wait::TimedOut);
}

// One wait for several reply codes: the first code delivered ends it (the earlier listed one
// when both are there), a delivery during the wait wakes it at once, and aborting ends it.
TEST(MessageManager, WaitForAnyOfSeveralCodes) {
    MessageManager manager;
    std::string text;
    MessageBaseStrategy* data = manager.find(0x5521);
    MessageBaseStrategy* finish = manager.find(0x5522);
    EXPECT_EQ(manager.waitAny({0x5521, 0x5522}, -1, text), nullptr);
    EXPECT_EQ(manager.waitAny({0x5521, 0x5522}, 20, text), nullptr);
    finish->processingData("end");
    data->processingData("chunk");
    EXPECT_EQ(manager.waitAny({0x5521, 0x5522}, 20, text), data);
    EXPECT_EQ(text, "chunk");
    EXPECT_EQ(manager.waitAny({0x5521, 0x5522}, 20, text), finish);
    EXPECT_EQ(text, "end");

    std::thread deliverer([&] {
        std::this_thread::sleep_for(50ms);
        finish->processingData("later");
    });
    EXPECT_EQ(manager.waitAny({0x5521, 0x5522}, 0, text), finish);  // without limit
    deliverer.join();
    EXPECT_EQ(text, "later");

    std::thread closer([&] {
        std::this_thread::sleep_for(50ms);
        manager.abortWaits();
    });
    EXPECT_EQ(manager.waitAny({0x5521, 0x5522}, 60000, text), nullptr);
    closer.join();
    EXPECT_EQ(manager.waitAny({0x5521, 0x5522}, 0, text), nullptr);  // at once while aborted
    manager.resumeWaits();
    data->processingData("again");
    EXPECT_EQ(manager.waitAny({0x5522, 0x5521}, 20, text), data);
}

TEST(RecvAllJobFileName, AccumulatesNamesPerRobotUntilTaken) {
    RecvAllJobFileName store;
    store.startCollecting();
    store.processingData(R"({"robot":1,"listnum":2,"jobfilelist":[{"name":"A"},{"name":"B"}]})");
    store.processingData(R"({"robot":1,"listnum":1,"jobfilelist":[{"name":"C"}]})");
    store.processingData(R"({"robot":3,"listnum":5,"jobfilelist":[{"name":"D"}]})");  // count too large
    store.processingData(R"({"robot":5,"listnum":1,"jobfilelist":[{"name":"E"}]})");  // no such robot
    store.processingData(R"({"robot":2,"listnum":1,"jobfilelist":[{"name":7}]})");    // not a name
    EXPECT_TRUE(store.waitForDelivery(-1, nullptr));
    const auto names = store.takeJobFileNames();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(names[1].empty());
    EXPECT_EQ(names[2], (std::vector<std::string>{"D"}));
    EXPECT_TRUE(store.takeJobFileNames()[0].empty());
}

TEST(RecvAllJobFileName, KeepsNamesOnlyWhileCollectingAndBounded) {
    RecvAllJobFileName store;
    const std::string frame = R"({"robot":1,"listnum":1,"jobfilelist":[{"name":"UNASKED"}]})";
    for (int i = 0; i < 100000; ++i) store.processingData(frame);  // nobody is listing
    EXPECT_EQ(store.storedNameCount(), 0u);
    EXPECT_TRUE(store.waitForDelivery(-1, nullptr));  // the delivery itself is still signalled

    store.startCollecting();
    std::string many = R"({"robot":2,"listnum":1000,"jobfilelist":[)";
    for (int i = 0; i < 1000; ++i) many += std::string(i ? "," : "") + R"({"name":"J)" + std::to_string(i) + "\"}";
    many += "]}";
    for (std::size_t i = 0; i <= RecvAllJobFileName::kMaxNames / 1000; ++i) store.processingData(many);
    EXPECT_EQ(store.storedNameCount(), RecvAllJobFileName::kMaxNames);
    store.stopCollecting();
    store.processingData(frame);
    EXPECT_EQ(store.storedNameCount(), RecvAllJobFileName::kMaxNames);
    const auto names = store.takeJobFileNames();
    EXPECT_EQ(names[1].size(), RecvAllJobFileName::kMaxNames);
    EXPECT_EQ(names[1][1000], "J0");
    EXPECT_EQ(store.storedNameCount(), 0u);

    // Long names are bounded by their bytes as well.
    store.startCollecting();
    const std::string longName(60000, 'N');
    const std::string longFrame = R"({"robot":1,"listnum":1,"jobfilelist":[{"name":")" + longName + "\"}]})";
    for (int i = 0; i < 400; ++i) store.processingData(longFrame);
    EXPECT_EQ(store.storedNameCount(), RecvAllJobFileName::kMaxNameBytes / longName.size());
}

}  // namespace
