// Memory blocks: whole 16-byte units, the 16-bit unit limit and the fail hook.
#include "platform/dos/dos.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

struct NormalAllocation {
    ~NormalAllocation() { DosAllocNormal(); }
};

TEST(DosMemory, SizesAndLimits) {
    NormalAllocation restore;
    long before = DosBlocksInUse();
    struct Case {
        uint32_t bytes;
        bool ok;
    };
    const Case cases[] = {
        {0, true},
        {1, true},
        {16, true},
        {17, true},
        {768, true},
        {64000, true},
        {65535u * 16, true},
        {65535u * 16 + 1, false},
        {1048576, false},
        {0xFFFFFFF0u, false},
        {0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        void* block = AllocBlock(c.bytes);
        EXPECT_EQ(block != nullptr, c.ok) << c.bytes;
        if (block == nullptr) continue;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << c.bytes;
        // The whole of the last unit belongs to the block.
        std::memset(block, 0xAB, (c.bytes + 15) / 16 * 16);
        EXPECT_EQ(DosBlocksInUse(), before + 1);
        FreeBlock(block);
    }
    EXPECT_EQ(DosBlocksInUse(), before);
    FreeBlock(nullptr);
    EXPECT_EQ(DosBlocksInUse(), before);
}

TEST(DosMemory, FailHook) {
    NormalAllocation restore;
    long before = DosBlocksInUse();
    struct Case {
        long calls, bytes;
        uint32_t requests[5];
        bool ok[5];
    };
    const Case cases[] = {
        {0, -1, {16, 16, 16, 16, 16}, {false, false, false, false, false}},
        {2, -1, {16, 16, 16, 16, 16}, {true, true, false, false, false}},
        // A request refused for its size is no successful call.
        {2, -1, {16, 0xFFFFFFFFu, 16, 16, 16}, {true, false, true, false, false}},
        {-1, 1000, {768, 300, 232, 1, 0}, {true, false, true, false, true}},
        {3, 100000, {64000, 768, 64000, 768, 16}, {true, true, false, true, false}},
        {-1, -1, {64000, 64000, 64000, 64000, 64000}, {true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        DosFailAllocAfter(c.calls, c.bytes);
        void* blocks[5] = {};
        for (int i = 0; i < 5; ++i) {
            blocks[i] = AllocBlock(c.requests[i]);
            EXPECT_EQ(blocks[i] != nullptr, c.ok[i]) << c.calls << "/" << c.bytes << " #" << i;
        }
        for (void* block : blocks)
            FreeBlock(block);
        EXPECT_EQ(DosBlocksInUse(), before);
    }
    DosAllocNormal();
    void* block = AllocBlock(64000);
    EXPECT_NE(block, nullptr);
    FreeBlock(block);
}

} // namespace
