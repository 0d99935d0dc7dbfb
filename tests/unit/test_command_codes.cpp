// The code table: every code once, found by number, and the Wireshark dissector generated from
// the same rows.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>

#include "transport/command_codes.h"

namespace {

using qor::code::Kind;

TEST(CommandCodes, EveryRowIsFoundByItsCode) {
    const qor::code::CodeInfo* previous = nullptr;
    std::size_t rows = 0;
    for (const qor::code::CodeInfo* row = qor::code::begin(); row != qor::code::end(); ++row, ++rows) {
        if (previous) {
            // Strictly increasing codes also rule out duplicate rows.
            EXPECT_LT(previous->code, row->code);
        }
        previous = row;
        // find must return the row's own address, not an equal copy.
        EXPECT_EQ(qor::code::find(row->code), row);
        EXPECT_STRNE(row->name, "") << std::hex << row->code;
        EXPECT_STRNE(row->identifier, "") << std::hex << row->code;
    }
    // The expected total; changing the table means changing this count.
    EXPECT_EQ(rows, 250u);  // 168 requests, 80 replies, 2 notifications
    // Includes 0x12345, which does not fit in 16 bits. Every unknown code gives nullptr and an
    // empty name.
    for (unsigned unknown : {0u, 0x2000u, 0x7ABCu, 0xFFFFu, 0x12345u}) {
        EXPECT_EQ(qor::code::find(unknown), nullptr);
        EXPECT_STREQ(qor::code::name(unknown), "");
    }
}

// Each case ties a named constant to its number and to its row's kind, name and identifier. The
// two BasicGet rows show that identifiers repeat across groups.
TEST(CommandCodes, ConstantsAndNamesComeFromOneRow) {
    struct Case {
        unsigned code;
        unsigned constant;
        Kind kind;
        const char* name;
        const char* identifier;
    };
    const Case cases[] = {
        {0x2002, qor::code::servo::kServoStateGet, Kind::Request, "servo state query", "ServoStateGet"},
        {0x2003, qor::reply::kRecvServoStatus, Kind::Reply, "servo state", "RecvServoStatus"},
        {0x2B03, qor::reply::kWarningMessage, Kind::Notification, "warning notification", "WarningMessage"},
        {0x4802, qor::code::conveyor::kBasicGet, Kind::Request, "conveyor basic parameter query", "BasicGet"},
        {0x4102, qor::code::vision::kBasicGet, Kind::Request, "vision basic parameter query", "BasicGet"},
        {0x5511, qor::code::files::kUploadChunk, Kind::Request, "file upload chunk", "UploadChunk"},
        {0x5534, qor::reply::kRecvAllJobFileName, Kind::Reply, "job file names", "RecvAllJobFileName"},
        {0x9521, qor::code::motion::kServoMove, Kind::Request, "servo move (streaming)", "ServoMove"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.constant, c.code);
        const qor::code::CodeInfo* row = qor::code::find(c.code);
        ASSERT_NE(row, nullptr) << std::hex << c.code;
        EXPECT_EQ(row->kind, c.kind) << std::hex << c.code;
        EXPECT_STREQ(row->name, c.name);
        EXPECT_STREQ(qor::code::name(c.code), c.name);
        EXPECT_STREQ(row->identifier, c.identifier);
    }
    EXPECT_STREQ(qor::code::kindName(Kind::Notification), "notification");
}

// The build writes the dissector's table from the header's text: it must hold exactly the rows
// the library compiles, names and kinds included.
TEST(CommandCodes, TheDissectorHoldsExactlyTheTable) {
    std::ifstream file(QOR_DISSECTOR);
    // QOR_DISSECTOR is the path of the generated file, which the failure message prints.
    ASSERT_TRUE(file) << QOR_DISSECTOR;
    std::stringstream text;
    text << file.rdbuf();
    const std::string lua = text.str();

    using Row = std::tuple<std::string, std::string, std::string>;
    std::map<unsigned, Row> generated;
    // Captures four uppercase hex digits, a lowercase kind, the name and the identifier. A row
    // written in any other layout is not matched, so it shows up as missing in the final
    // comparison.
    static const std::regex rowPattern(R"re(\[0x([0-9A-F]{4})\] = \{ "([a-z]+)", "([^"]*)", "([A-Za-z0-9]+)" \},)re");
    for (std::sregex_iterator it(lua.begin(), lua.end(), rowPattern), end; it != end; ++it) {
        const unsigned code = static_cast<unsigned>(std::stoul((*it)[1], nullptr, 16));
        // emplace reports false when a code appears twice in the file.
        EXPECT_TRUE(generated.emplace(code, Row{(*it)[2], (*it)[3], (*it)[4]}).second) << "twice: " << (*it)[1];
    }
    std::map<unsigned, Row> table;
    for (const qor::code::CodeInfo* row = qor::code::begin(); row != qor::code::end(); ++row) {
        // The kind goes through kindName so that it compares with the kind text written in the
        // file.
        table.emplace(row->code, Row{qor::code::kindName(row->kind), row->name, row->identifier});
    }
    // Map equality fails on any missing code, any extra code or any differing field.
    EXPECT_EQ(generated, table);
}

}  // namespace
