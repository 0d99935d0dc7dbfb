/*
 * Checks the JSON text layer. write() must match jsoncpp's FastWriter byte for byte.
 * writeRequest() writes that same text but also reports any number that is not finite. parse()
 * returns false on malformed text and throws only past 1000 levels of nesting. readFirst() takes
 * the first listed key that is present.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "api/request.h"
#include "messaging/json_text.h"

namespace {

using qor::api::obj;

// Each expected text shows one rule: keys come out sorted whatever the insertion order, whole
// doubles keep a trailing .0, 0.1 gets 17 significant digits so it reads back as the same double,
// quotes are escaped, and the text ends with a newline.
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

// The request writer must produce jsoncpp FastWriter's text exactly, whatever the values.
TEST(JsonText, WriterMatchesFastWriterByteForByte) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // FastWriter is deprecated in jsoncpp, so the warning is silenced around this one declaration;
    // it serves only to produce the reference text.
    Json::FastWriter reference;
#pragma GCC diagnostic pop
    // A fixed seed builds the same values on every run, so a mismatch can be reproduced.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> uniform(-1e6, 1e6);
    Json::Value doubles(Json::arrayValue);
    for (int i = 0; i < 2000; ++i) {
        doubles.append(uniform(random));
        // Scaling by 2 to the power -100 through 99 reaches magnitudes far outside the uniform
        // range.
        doubles.append(std::ldexp(uniform(random), static_cast<int>(random() % 200) - 100));
    }
    // Multiples of small powers of two have short exact expansions (10.5, 90.25, 0.375), up to
    // 17 digits and past them: the writer takes a shorter road for those.
    for (int i = 0; i < 4000; ++i) {
        // Shifting a 64-bit draw right by 0 to 63 bits gives whole numbers of every width; those
        // wider than 53 bits round when converted to double.
        const auto whole = static_cast<double>(random() >> (random() % 64));
        const double sign = (random() & 1) != 0 ? -1.0 : 1.0;
        // Dividing by 2^0 to 2^29 keeps the decimal expansion finite, for example 21 / 2^1 = 10.5.
        doubles.append(sign * std::ldexp(whole, -static_cast<int>(random() % 30)));
    }
    for (double d : {0.5, -0.375, 1e-4, 0.0001220703125, 0.00048828125, 999999999999999.5, 99999999999999.75,
                     12345678901234.5625, 0.1000000000000000055511151231257827, 1.0000000000000002}) {
        doubles.append(d);
    }
    // Covers negative zero, the smallest subnormal, the largest finite double, NaN and both
    // infinities.
    for (double d : {0.0, -0.0, 1.0, 50.0, 0.1, 1e17, 1e16, 123456789012345678.0, 1e-5, 5e-324, 1.7976931348623157e308,
                     std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        doubles.append(d);
    }
    Json::Value mixed(Json::objectValue);
    mixed["doubles"] = doubles;
    mixed["ints"].append(std::numeric_limits<Json::Int64>::min());
    mixed["ints"].append(std::numeric_limits<Json::UInt64>::max());
    mixed["ints"].append(-1);
    mixed["text"].append("plain");
    mixed["text"].append("quote \" and \\ backslash\n\t\x01");
    mixed["text"].append("\xC3\xA9t\xC3\xA9 \xE6\x95\xB0");
    // The eleven bytes include both the embedded NUL and the literal's terminating NUL, so the
    // writer must not stop at either.
    mixed["text"].append(std::string("nul\0inside", 11));
    mixed["empty"] = Json::Value(Json::objectValue);
    mixed["list"] = Json::Value(Json::arrayValue);
    mixed["null"] = Json::Value();
    mixed["b"] = false;
    mixed["\xC3\xA9key"] = 1;
    mixed["Key"] = true;
    EXPECT_EQ(qor::json::write(mixed), reference.write(mixed));
}

TEST(JsonText, RequestWriterRefusesNumbersThatAreNotFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Json::Value list(Json::arrayValue);
    list.append(1.0);
    list.append(obj({{"deep", -inf}}));
    const std::vector<std::pair<Json::Value, bool>> cases = {
        {obj({{"v", 1.5}, {"max", std::numeric_limits<double>::max()}}), true},
        {obj({{"v", nan}}), false},
        {obj({{"v", inf}}), false},
        {obj({{"pos", list}}), false},  // found however deep it sits
    };
    // The text is written in full even when the request is refused, and it equals write()'s output
    // either way.
    for (const auto& [value, finite] : cases) {
        std::string text;
        EXPECT_EQ(qor::json::writeRequest(value, text), finite) << text;
        EXPECT_EQ(text, qor::json::write(value));
    }
}

TEST(JsonText, ParseThrowsOnlyForTextNestedTooDeeply) {
    Json::Value root;
    // 1000 nested arrays is the deepest accepted; 1001 or more throw Json::Exception instead of
    // returning false.
    EXPECT_NO_THROW(qor::json::parse(std::string(1000, '[') + std::string(1000, ']'), root));
    for (std::size_t depth : {1001u, 5000u}) {
        EXPECT_THROW(qor::json::parse(std::string(depth, '[') + std::string(depth, ']'), root), Json::Exception) << depth;
    }
}

TEST(JsonText, ReadFirstTakesFirstPresentKeyAndRejectsWrongTypes) {
    Json::Value root;
    ASSERT_TRUE(qor::json::parse("{\"state\":0,\"status\":1}", root));
    int state = -1;
    // "state" comes first in the list, so its 0 wins over the 1 under "status".
    qor::api::readFirst(root, {"state", "status"}, state);
    EXPECT_EQ(state, 0);

    ASSERT_TRUE(qor::json::parse("{\"other\":4}", root));
    qor::api::readFirst(root, {"state", "status"}, state);
    EXPECT_EQ(state, 0);  // unchanged

    ASSERT_TRUE(qor::json::parse("{\"state\":[1]}", root));
    // An array where an int is expected throws, whereas a missing key leaves the target unchanged.
    EXPECT_ANY_THROW(qor::api::readFirst(root, {"state"}, state));
    EXPECT_FALSE(qor::json::parse("{not json", root));
}

}  // namespace
