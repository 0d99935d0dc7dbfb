// The frame splitter fed a stream of frames cut at arbitrary points: every frame comes out
// whole and in order, a frame with a wrong CRC is dropped, and nothing is held back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/support/fake_controller.h"
#include "transport/frame_splitter.h"

namespace {

using qor::frame::FrameSplitter;

struct Split {
    unsigned code;
    std::string payload;
};

// Feeds `stream` to a splitter in pieces of at most `piece` bytes (random sizes when `random`).
std::vector<Split> feed(const std::string& stream, std::size_t piece, bool random) {
    FrameSplitter splitter;
    std::vector<Split> out;
    std::mt19937 generator(7);
    for (std::size_t at = 0; at < stream.size();) {
        std::size_t size = random ? std::uniform_int_distribution<std::size_t>(1, piece)(generator) : piece;
        char* space = splitter.space();
        size = std::min({size, stream.size() - at, splitter.spaceSize()});
        std::memcpy(space, stream.data() + at, size);
        splitter.commit(size);
        at += size;
        splitter.split([&](unsigned code, const char* payload, unsigned length) {
            out.push_back({code, std::string(payload, length)});
            return true;
        });
    }
    EXPECT_EQ(splitter.pending(), 0u);
    return out;
}

TEST(FrameSplitter, StreamsCutAnywhereComeOutWhole) {
    std::vector<Split> sent;
    std::string stream;
    for (unsigned i = 0; i < 200; ++i) {
        const std::size_t size = i == 100 ? 65535 : 1 + (i * 37) % 300;
        Split frame{0x2000 + i, std::string(size, static_cast<char>('a' + i % 26))};
        std::string bytes = qor::test::frameBytes(frame.code, frame.payload);
        if (i % 50 == 49) {
            bytes.back() ^= 0x5A;  // wrong CRC: dropped
        } else {
            sent.push_back(frame);
        }
        stream += bytes;
    }
    struct Feeding {
        std::size_t piece;
        bool random;
    };
    for (const Feeding f : {Feeding{1, false}, {5, false}, {6, false}, {7, false}, {4096, false},
                            {FrameSplitter::kReadChunk, false}, {13, true}, {70000, true}}) {
        testing::internal::CaptureStdout();
        const auto got = feed(stream, f.piece, f.random);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(got.size(), sent.size()) << f.piece;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].code, sent[i].code) << f.piece << " frame " << i;
            EXPECT_EQ(got[i].payload, sent[i].payload) << f.piece << " frame " << i;
        }
    }
}

TEST(FrameSplitter, StoppingEarlyKeepsTheRest) {
    FrameSplitter splitter;
    const std::string two = qor::test::frameBytes(1, "a") + qor::test::frameBytes(2, "b");
    char* space = splitter.space();
    ASSERT_GE(splitter.spaceSize(), two.size());
    std::memcpy(space, two.data(), two.size());
    splitter.commit(two.size());
    std::vector<unsigned> codes;
    splitter.split([&](unsigned code, const char*, unsigned) {
        codes.push_back(code);
        return false;
    });
    EXPECT_EQ(codes, std::vector<unsigned>{1});
    EXPECT_EQ(splitter.pending(), two.size() / 2);
    splitter.split([&](unsigned code, const char*, unsigned) {
        codes.push_back(code);
        return true;
    });
    EXPECT_EQ(codes, (std::vector<unsigned>{1, 2}));
    splitter.space();
    EXPECT_GE(splitter.spaceSize(), FrameSplitter::kReadChunk);
}

}  // namespace
