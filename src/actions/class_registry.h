// ClassRegistry: the classes that `Object.registerClass` ties to names, one set per security
// domain. Clip attachment and the value encoding look a name up here to find the constructor
// of the objects they make.
//
// Registrations live in native memory registered with the collector as a root area, so every
// registered constructor stays alive until its registration is replaced or removed.
#pragma once

#include <cstdint>
#include <vector>

#include "actions/name_table.h"
#include "actions/script_object.h"
#include "gc/gc.h"

namespace vexel::actions {

class ClassRegistry {
public:
    // Registrations across all domains; past it new names are refused.
    static constexpr size_t kMaxRegistrations = 1u << 16;

    explicit ClassRegistry(Collector& collector);
    ClassRegistry(const ClassRegistry&) = delete;
    ClassRegistry& operator=(const ClassRegistry&) = delete;

    // Ties the name to the constructor in the domain, replacing an earlier registration of the
    // name (compared by `nameCase`); a null constructor removes it. False when a new name could
    // not be kept.
    bool registerClass(uint32_t domain, ScriptName* name, ScriptObject* constructor, NameCase nameCase);
    // The constructor registered under the name in the domain, or null.
    ScriptObject* find(uint32_t domain, const ScriptName* name, NameCase nameCase) const;
    size_t size() const { return m_entries.size(); }
    // Forgets every registration (player reset).
    void clear();

private:
    struct Entry {
        ScriptName* name;
        ScriptObject* constructor;
        uint32_t domain;
    };
    int64_t indexOf(uint32_t domain, const ScriptName* name, NameCase nameCase) const;
    void syncRoot();

    std::vector<Entry> m_entries;
    GcRootArea m_root;
};

} // namespace vexel::actions
