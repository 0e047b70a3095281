// The collected heap's interface for the script engines, in one include:
//   Collector          the heap (collector.h; its invariants are stated there)
//   GcObject           base of collected types (gc_object.h)
//   GcMember/GcCounted barriered reference fields; GcTaggedSlot for engine value words (gc_member.h)
//   GcRoot/GcRootArea  native holders (gc_root.h)
//   GcWeakRef/GcWeak   weak references (gc_weak.h)
// A collected type:
//
//   class Node final : public GcObject {
//   public:
//       GcMember<Node> next;
//       void visitReferences(GcVisitor& v) const override { gcVisit(v, next); }
//   };
//   GcRoot<Node> head(collector, collector.make<Node>());   // null when memory runs out
//   head->next = collector.make<Node>();                       // the barrier runs here
#pragma once

#include "gc/collector.h"
#include "gc/gc_member.h"
#include "gc/gc_object.h"
#include "gc/gc_root.h"
#include "gc/gc_weak.h"
