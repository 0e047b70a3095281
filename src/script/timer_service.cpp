/*
 * Holds timer records in a map ordered by identifier and fires the due ones when polled. Adding
 * stamps the record and hands out an ever-growing identifier; the clear functions only set the
 * dead flag, and the records are erased by freeDead, which runs after a full pass or after a
 * domain or total clear made outside a pass. m_firing marks a running pass, so a nested poll
 * returns at once and no erase can invalidate the pass's iterator.
 */
#include "script/timer_service.h"

#include <iterator>

namespace vexel::script {
namespace {

// A fast pass looks at timers whose interval is not longer than the frame period.
bool firesOnFastPass(const TimerRecord& record, double framePeriod) { return !(framePeriod < record.interval); }

} // namespace

uint64_t TimerService::add(std::unique_ptr<TimerRecord> record) {
    if (record == nullptr || m_records.size() >= kMaxRecords) {
        return 0;
    }
    // The counter starts at 1 and only grows, so 0 never names a record and can signal failure.
    const uint64_t identifier = m_nextIdentifier++;
    // The first firing therefore comes one interval after the timer is added.
    record->lastFire = m_clock();
    m_records.emplace(identifier, std::move(record));
    return identifier;
}

bool TimerService::clear(uint64_t identifier, uint32_t callerDomain, const DomainAccess& access) {
    const auto found = m_records.find(identifier);
    if (found == m_records.end() || found->second->dead) {
        return false;
    }
    TimerRecord& record = *found->second;
    // A timer of the caller's own domain is always reachable; for another domain an empty access
    // function means no.
    if (record.domain != callerDomain && !(access && access(record.domain))) {
        return false;
    }
    record.dead = true;
    return true;
}

void TimerService::clearDomain(uint32_t domain) {
    for (auto& [identifier, record] : m_records) {
        if (record->domain == domain) {
            record->dead = true;
        }
    }
    // Dead records still count toward kMaxRecords until freed.
    if (!m_firing) {
        freeDead();
    }
}

void TimerService::clearAll() {
    for (auto& [identifier, record] : m_records) {
        record->dead = true;
    }
    if (!m_firing) {
        freeDead();
    }
}

void TimerService::poll(TimerPass pass, double framePeriodMilliseconds) {
    if (m_firing) {
        return;
    }
    m_firing = true;
    // Records are visited in identifier order; inserting into the map keeps the iterators valid,
    // and nothing is erased while the pass runs.
    const uint64_t lastIdentifier = m_nextIdentifier - 1;
    // Records added by callbacks get identifiers above lastIdentifier, so the bound keeps them out
    // of this pass.
    for (auto entry = m_records.begin(); entry != m_records.end() && entry->first <= lastIdentifier; ++entry) {
        TimerRecord& record = *entry->second;
        if (record.dead || (pass == TimerPass::FastOnly && !firesOnFastPass(record, framePeriodMilliseconds))) {
            continue;
        }
        if (!record.stillWanted()) {
            record.dead = true;
            continue;
        }
        // The clock is read again after the callback: with interval 10, lastFire 100 and now 115
        // the timer fires; if the callback takes 5 ms, lastFire becomes 120 and the next firing is
        // due at 130.
        if (m_clock() >= record.lastFire + record.interval) {
            record.fire();
            record.lastFire = m_clock();
            if (!record.repeat) {
                record.dead = true;
            }
        }
    }
    m_firing = false;
    // A fast pass frees nothing, so records cleared during it wait for the next full pass.
    if (pass == TimerPass::Full) {
        freeDead();
    }
}

bool TimerService::hasFastTimers(double framePeriodMilliseconds) const {
    for (const auto& [identifier, record] : m_records) {
        if (!record->dead && firesOnFastPass(*record, framePeriodMilliseconds)) {
            return true;
        }
    }
    return false;
}

const TimerRecord* TimerService::find(uint64_t identifier) const {
    const auto found = m_records.find(identifier);
    return found != m_records.end() ? found->second.get() : nullptr;
}

void TimerService::freeDead() {
    for (auto entry = m_records.begin(); entry != m_records.end();) {
        // erase returns the following element, which keeps the walk valid while removing.
        entry = entry->second->dead ? m_records.erase(entry) : std::next(entry);
    }
}

} // namespace vexel::script
