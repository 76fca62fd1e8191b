/*
 * Feeds blocks to a SerialQueue and checks that they run singly, in order and on the queue's own
 * thread, and that sync can be nested and passes exceptions back.
 */
#include "platform/serial_queue.h"

#include <atomic>
#include <gtest/gtest.h>
#include <vector>

namespace lightwren {
namespace {

TEST(SerialQueueTest, RunsBlocksOneAtATimeInOrderOnItsOwnThread) {
    std::vector<int> order;
    std::atomic<int> running{0};
    bool overlapped = false;
    {
        SerialQueue queue("lightwren.samples");
        for (int i = 0; i < 100; ++i) {
            queue.async([&, i] {
                // fetch_add returns the count before adding, so anything but 0 means another block
                // is still inside.
                overlapped |= running.fetch_add(1) != 0;
                EXPECT_TRUE(queue.isCurrent());
                order.push_back(i);
                running.fetch_sub(1);
            });
        }
        // This empty block runs after the hundred queued before it, so order is complete and no
        // longer written to.
        queue.sync([] {});
        EXPECT_EQ(order.size(), 100u);
    }
    EXPECT_FALSE(overlapped);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
}

TEST(SerialQueueTest, SyncFromTheQueueRunsInlineAndPassesExceptionsBack) {
    SerialQueue queue("test");
    int value = 0;
    // If the inner sync queued its block and waited, the queue would wait for itself forever.
    queue.sync([&] { queue.sync([&] { value = 7; }); });
    EXPECT_EQ(value, 7);
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("x"); }), std::runtime_error);
}

} // namespace
} // namespace lightwren
