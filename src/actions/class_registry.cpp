/*
 * Keeps every registration in one flat vector of name, constructor and domain entries, which
 * indexOf scans linearly for both registerClass and find. registerClass adds, replaces or removes
 * an entry. After every change that can move or resize the vector's storage, syncRoot points the
 * collector's root area at the vector's current bytes, so the stored pointers stay visible to the
 * collector.
 */
#include "actions/class_registry.h"

namespace vexel::actions {

ClassRegistry::ClassRegistry(Collector& collector) : m_root(collector, nullptr, 0) {}

int64_t ClassRegistry::indexOf(uint32_t domain, const ScriptName* name, NameCase nameCase) const {
    if (name == nullptr) {
        return -1;
    }
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].domain == domain && m_entries[i].name->matches(name, nameCase)) {
            return static_cast<int64_t>(i);
        }
    }
    return -1;
}

bool ClassRegistry::registerClass(uint32_t domain, ScriptName* name, ScriptObject* constructor,
                                  NameCase nameCase) {
    if (name == nullptr) {
        return false;
    }
    const int64_t index = indexOf(domain, name, nameCase);
    if (index >= 0) {
        // Replacing in place leaves the storage untouched, so the root area needs no update.
        if (constructor != nullptr) {
            m_entries[static_cast<size_t>(index)].constructor = constructor;
        } else {
            m_entries.erase(m_entries.begin() + index);
            syncRoot();
        }
        return true;
    }
    // Removing a name that was never registered still counts as success.
    if (constructor == nullptr) {
        return true;
    }
    if (m_entries.size() >= kMaxRegistrations) {
        return false;
    }
    m_entries.push_back(Entry{name, constructor, domain});
    syncRoot();
    return true;
}

ScriptObject* ClassRegistry::find(uint32_t domain, const ScriptName* name, NameCase nameCase) const {
    const int64_t index = indexOf(domain, name, nameCase);
    return index >= 0 ? m_entries[static_cast<size_t>(index)].constructor : nullptr;
}

void ClassRegistry::clear() {
    m_entries.clear();
    syncRoot();
}

void ClassRegistry::syncRoot() {
    m_root.setRange(m_entries.data(), m_entries.size() * sizeof(Entry));
}

} // namespace vexel::actions
