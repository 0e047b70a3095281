// The timer service on a hand-moved clock: identifiers, due tests, fast and full passes, one-shot
// records, clearing from inside a callback, records added during a pass, and dead targets.
#include "script/timer_service.h"

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace vexel::script {
namespace {

class TimerServiceTest : public testing::Test {
protected:
    // A record that writes its name and the clock into the log when it fires and then runs
    // an optional action.
    class LogRecord final : public TimerRecord {
    public:
        LogRecord(TimerServiceTest& test, int name) : m_test(test), m_name(name) {}
        void fire() override {
            m_test.fired.push_back({m_name, m_test.now});
            if (onFire) {
                onFire();
            }
        }
        bool stillWanted() override { return wanted; }
        std::function<void()> onFire;
        bool wanted = true;

    private:
        TimerServiceTest& m_test;
        int m_name;
    };

    struct Firing {
        int name;
        double time;
        bool operator==(const Firing&) const = default;
    };

    LogRecord* add(int name, double interval, bool repeat = true, uint64_t* identifier = nullptr) {
        auto record = std::make_unique<LogRecord>(*this, name);
        record->interval = interval;
        record->repeat = repeat;
        LogRecord* raw = record.get();
        const uint64_t id = service.add(std::move(record));
        if (identifier != nullptr) {
            *identifier = id;
        }
        return raw;
    }

    // Full passes at each time.
    void fullPassesAt(std::initializer_list<double> times) {
        for (double time : times) {
            now = time;
            service.poll(TimerPass::Full, kFramePeriod);
        }
    }

    static constexpr double kFramePeriod = 50.0;
    double now = 0.0;
    std::vector<Firing> fired;
    TimerService service{[this] { return now; }};
};

TEST_F(TimerServiceTest, IdentifiersCountFromOneAndAreNeverReused) {
    uint64_t first = 0;
    uint64_t second = 0;
    uint64_t third = 0;
    add(1, 100, true, &first);
    add(2, 100, true, &second);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_TRUE(service.clear(first, 0));
    EXPECT_FALSE(service.clear(first, 0)); // already dead
    EXPECT_FALSE(service.clear(99, 0));
    fullPassesAt({10});
    EXPECT_EQ(service.size(), 1u);
    add(3, 100, true, &third);
    EXPECT_EQ(third, 3u);
    EXPECT_EQ(service.add(nullptr), 0u);
}

TEST_F(TimerServiceTest, FiresWhenDueMeasuredFromTheLastFiring) {
    add(1, 100);
    fullPassesAt({50, 100, 150, 230, 300, 330});
    // Due at 100; then 100 after 100 (200, seen at 230); then 100 after 230 (seen at 330).
    EXPECT_EQ(fired, (std::vector<Firing>{{1, 100}, {1, 230}, {1, 330}}));
}

TEST_F(TimerServiceTest, OneShotRecordsFireOnceAndAreFreedByTheFullPass) {
    add(1, 0, false);
    fullPassesAt({0, 10, 20});
    EXPECT_EQ(fired, (std::vector<Firing>{{1, 0}}));
    EXPECT_EQ(service.size(), 0u);
}

TEST_F(TimerServiceTest, FastPassesLookOnlyAtIntervalsUpToTheFramePeriod) {
    add(1, 20);  // fast
    add(2, 50);  // equal to the frame period: fast too
    add(3, 120); // frame passes only
    EXPECT_TRUE(service.hasFastTimers(kFramePeriod));
    for (double time : {20.0, 50.0, 120.0}) {
        now = time;
        service.poll(TimerPass::FastOnly, kFramePeriod);
    }
    EXPECT_EQ(fired, (std::vector<Firing>{{1, 20}, {1, 50}, {2, 50}, {1, 120}, {2, 120}}));
    fired.clear();
    now = 120;
    service.poll(TimerPass::Full, kFramePeriod);
    EXPECT_EQ(fired, (std::vector<Firing>{{3, 120}}));
}

TEST_F(TimerServiceTest, ACallbackMayClearItselfAndOthers) {
    uint64_t first = 0;
    uint64_t second = 0;
    LogRecord* record = add(1, 10, true, &first);
    add(2, 10, true, &second);
    record->onFire = [&] {
        EXPECT_TRUE(service.isFiring());
        EXPECT_TRUE(service.clear(first, 0));
        EXPECT_TRUE(service.clear(second, 0));
    };
    now = 10;
    service.poll(TimerPass::FastOnly, kFramePeriod);
    // Both are dead but kept until a full pass; the second never fired.
    EXPECT_EQ(fired, (std::vector<Firing>{{1, 10}}));
    EXPECT_EQ(service.size(), 2u);
    fullPassesAt({20});
    EXPECT_EQ(service.size(), 0u);
}

TEST_F(TimerServiceTest, RecordsAddedDuringAPassWaitForTheNextOne) {
    // A zero-interval timeout that adds another one each time fires once per pass, not forever.
    std::function<void()> chain;
    int added = 0;
    chain = [&] {
        ++added;
        add(100 + added, 0, false)->onFire = chain;
    };
    add(100, 0, false)->onFire = chain;
    fullPassesAt({0, 1, 2});
    EXPECT_EQ(fired, (std::vector<Firing>{{100, 0}, {101, 1}, {102, 2}}));
}

TEST_F(TimerServiceTest, RecordsThatLostTheirTargetDieUnfired) {
    LogRecord* record = add(1, 0);
    record->wanted = false;
    fullPassesAt({5});
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(service.size(), 0u);
}

TEST_F(TimerServiceTest, ClearingRespectsDomains) {
    uint64_t identifier = 0;
    add(1, 10, true, &identifier);
    EXPECT_FALSE(service.clear(identifier, 7));
    EXPECT_FALSE(service.clear(identifier, 7, [](uint32_t) { return false; }));
    EXPECT_TRUE(service.clear(identifier, 7, [](uint32_t domain) { return domain == 0; }));

    add(2, 10)->domain = 3;
    add(3, 10);
    service.clearDomain(3);
    EXPECT_EQ(service.size(), 1u);
    service.clearAll();
    EXPECT_EQ(service.size(), 0u);
}

TEST_F(TimerServiceTest, TheServiceRefusesRecordsPastItsCapacity) {
    for (size_t i = 0; i < TimerService::kMaxRecords; ++i) {
        ASSERT_NE(service.add(std::make_unique<LogRecord>(*this, 0)), 0u);
    }
    EXPECT_EQ(service.add(std::make_unique<LogRecord>(*this, 0)), 0u);
}

} // namespace
} // namespace vexel::script
