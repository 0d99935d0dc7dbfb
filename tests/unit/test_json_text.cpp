#include <gtest/gtest.h>

#include "api/request.h"
#include "messaging/json_text.h"

namespace {

using qor::api::obj;

TEST(JsonText, RequestTextMatchesControllerForm) {
    const std::vector<std::pair<Json::Value, std::string>> cases = {
        {obj({{"robot", 1}, {"mode", 1}}), "{\"mode\":1,\"robot\":1}\n"},
        {obj({{"status", 3}, {"robot", 2}, {"state", 3}}), "{\"robot\":2,\"state\":3,\"status\":3}\n"},
        {obj({{"v", 50.0}}), "{\"v\":50.0}\n"},
        {obj({{"v", 0.1}}), "{\"v\":0.10000000000000001}\n"},
        {obj({{"v", -2147483648.0}}), "{\"v\":-2147483648.0}\n"},
        {obj({{"b", true}, {"s", "x\"y"}}), "{\"b\":true,\"s\":\"x\\\"y\"}\n"},
        {obj({{"Z", 1}, {"a", 2}}), "{\"Z\":1,\"a\":2}\n"},  // byte order: upper case first
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(qor::json::write(value), text);
}

TEST(JsonText, ReadFirstTakesFirstPresentKeyAndRejectsWrongTypes) {
    Json::Value root;
    ASSERT_TRUE(qor::json::parse("{\"state\":0,\"status\":1}", root));
    int state = -1;
    qor::api::readFirst(root, {"state", "status"}, state);
    EXPECT_EQ(state, 0);

    ASSERT_TRUE(qor::json::parse("{\"other\":4}", root));
    qor::api::readFirst(root, {"state", "status"}, state);
    EXPECT_EQ(state, 0);  // unchanged

    ASSERT_TRUE(qor::json::parse("{\"state\":[1]}", root));
    EXPECT_ANY_THROW(qor::api::readFirst(root, {"state"}, state));
    EXPECT_FALSE(qor::json::parse("{not json", root));
}

}  // namespace
