// The frame splitter fed a stream of frames cut at arbitrary points: every frame comes out
// whole and in order, a frame with a wrong CRC is dropped, bytes out of step are skipped up
// to the next frame boundary, and nothing is held back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "tests/support/fake_controller.h"
#include "transport/frame_splitter.h"

namespace {

using qor::frame::FrameSplitter;
using qor::test::frameBytes;

struct Split {
    unsigned code;
    std::string payload;
};

struct Fed {
    std::vector<Split> frames;
    std::vector<unsigned> damaged;  // codes reported as damaged
    std::size_t pending = 0;
    std::uint64_t skipped = 0;
    bool lost = false;
};

// Feeds `stream` to a splitter in pieces of at most `piece` bytes (random sizes when `random`).
Fed feed(const std::string& stream, std::size_t piece, bool random) {
    FrameSplitter splitter;
    Fed fed;
    std::mt19937 generator(7);
    for (std::size_t at = 0; at < stream.size();) {
        std::size_t size = random ? std::uniform_int_distribution<std::size_t>(1, piece)(generator) : piece;
        char* space = splitter.space();
        size = std::min({size, stream.size() - at, splitter.spaceSize()});
        std::memcpy(space, stream.data() + at, size);
        splitter.commit(size);
        at += size;
        splitter.split(
            [&](unsigned code, const char* payload, unsigned length) {
                fed.frames.push_back({code, std::string(payload, length)});
                return true;
            },
            [&](unsigned code) { fed.damaged.push_back(code); });
    }
    fed.pending = splitter.pending();
    fed.skipped = splitter.skipped();
    fed.lost = splitter.lost();
    return fed;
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
        const Fed fed = feed(stream, f.piece, f.random);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(fed.pending, 0u) << f.piece;
        const auto& got = fed.frames;
        ASSERT_EQ(got.size(), sent.size()) << f.piece;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].code, sent[i].code) << f.piece << " frame " << i;
            EXPECT_EQ(got[i].payload, sent[i].payload) << f.piece << " frame " << i;
        }
    }
}

// Bytes out of step with the frames: whatever they are and however the stream is cut, the
// frames after them come out, exactly the bytes before the next boundary are dropped, and a
// stream without a boundary within the window is lost rather than read on at the wrong place.
// A damaged frame is reported with its code once the next frame begins right at its end.
TEST(FrameSplitter, FindsTheNextBoundaryAfterBytesOutOfStep) {
    const std::string a = frameBytes(0x2003, "{\"state\":1}\n");
    const std::string b = frameBytes(0x2103, "{\"mode\":2}\n");
    std::string badCrc = frameBytes(0x2603, "{\"speed\":9}\n");
    badCrc.back() ^= 0x5A;
    std::string otherMagic = frameBytes(0x2203, "{\"coord\":1}\n");
    otherMagic[0] = 'X';
    otherMagic[1] = 'Y';
    // Its length field says 50 bytes more, or 5 fewer, than the frame has.
    std::string longer = a;
    longer[3] = static_cast<char>(longer[3] + 50);
    std::string shorter = a;
    shorter[3] = static_cast<char>(shorter[3] - 5);
    std::mt19937 random(99);
    std::string garbage(5000, '\0');
    for (char& c : garbage) c = static_cast<char>(random() % 0x4E);  // never the magic's first byte
    const std::string noBoundary(FrameSplitter::kResyncWindow + 100, '\x01');
    // Frames that all fail their check, more than the window holds: still in step.
    const std::size_t manyBad = FrameSplitter::kResyncWindow / badCrc.size() + 10;
    std::string allBad;
    for (std::size_t i = 0; i < manyBad; ++i) allBad += badCrc;

    struct Case {
        const char* name;
        std::string stream;
        std::vector<unsigned> codes;
        std::uint64_t skipped;
        bool lost;
        std::vector<unsigned> damaged = {};
    };
    const std::vector<Case> cases = {
        {"in step", a + b, {0x2003, 0x2103}, 0, false},
        {"one stray byte (the length reads 0x6600)", "\x01" + a + b, {0x2003, 0x2103}, 1, false},
        {"one stray byte, then many frames", "\x01" + a + b + a + b + a + b, {0x2003, 0x2103, 0x2003, 0x2103, 0x2003, 0x2103}, 1, false},
        {"two stray bytes", std::string("\x00\x4E", 2) + a + b, {0x2003, 0x2103}, 2, false},
        {"three stray bytes (a short length)", std::string("\x01\x02\x00", 3) + a + b + a + b, {0x2003, 0x2103, 0x2003, 0x2103}, 3, false},
        {"stray byte between frames", a + "\x7F" + b, {0x2003, 0x2103}, 1, false},
        {"a frame cut short after its magic", "\x4E\x66" + a + b, {0x2003, 0x2103}, 2, false},
        {"a frame cut short in its header", a.substr(0, 3) + a + b, {0x2003, 0x2103}, 3, false},
        {"garbage run", garbage + a + b, {0x2003, 0x2103}, garbage.size(), false},
        {"bad CRC, then good frames", badCrc + a + b, {0x2003, 0x2103}, badCrc.size(), false, {0x2603}},
        {"two bad CRCs in a row", badCrc + badCrc + a, {0x2003}, 2 * badCrc.size(), false, {0x2603, 0x2603}},
        {"bad CRC at the end", a + badCrc, {0x2003}, badCrc.size(), false},
        {"bad CRCs beyond the window", allBad + a, {0x2003}, allBad.size(), false, std::vector<unsigned>(manyBad, 0x2603)},
        {"another magic, in step", otherMagic + a, {0x2203, 0x2003}, 0, false},
        {"bad CRC, then another magic", badCrc + otherMagic + b, {0x2203, 0x2103}, badCrc.size(), false, {0x2603}},
        {"a length too long", longer + b + a + b, {0x2103, 0x2003, 0x2103}, a.size(), false},
        {"a length too short", shorter + b, {0x2103}, a.size(), false},
        {"no boundary within the window", noBoundary + a, {}, 0, true},
    };
    for (const Case& c : cases) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, c.stream.size()}) {
            if (c.lost && piece == 1) continue;  // the same, only slower
            testing::internal::CaptureStdout();
            const Fed fed = feed(c.stream, piece, false);
            testing::internal::GetCapturedStdout();
            std::vector<unsigned> codes;
            for (const Split& f : fed.frames) codes.push_back(f.code);
            EXPECT_EQ(codes, c.codes) << c.name << ", pieces of " << piece;
            EXPECT_EQ(fed.lost, c.lost) << c.name << ", pieces of " << piece;
            EXPECT_EQ(fed.damaged, c.damaged) << c.name << ", pieces of " << piece;
            if (!c.lost) {
                EXPECT_EQ(fed.skipped, c.skipped) << c.name << ", pieces of " << piece;
                EXPECT_EQ(fed.pending, 0u) << c.name << ", pieces of " << piece;
            }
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
