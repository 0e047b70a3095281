// ActionListAssembler: one action list assembled line by line, for blocks of other directive
// sets that hold actions (button conditions, event handlers). Lines take the same mnemonics,
// labels and nested blocks (function, with, try) as a `doaction` block.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "vexel-asm/block.h"

namespace vexel::assembler {

class AssemblyContext;

// Whether a finished list gets the end-of-list record (0).
enum class ActionListEnd { Terminated, Open };

class ActionListAssembler {
public:
    ActionListAssembler();
    ~ActionListAssembler();
    ActionListAssembler(const ActionListAssembler&) = delete;
    ActionListAssembler& operator=(const ActionListAssembler&) = delete;

    // An action line (or a label, `action`, `raw`); NotHandled for lines that are none of them.
    // Nested blocks it opens refer to this assembler, which must outlive them.
    Block::LineResult handleLine(AssemblyContext& context, const Statement& statement);
    // Resolves the branches and, for Terminated, appends the end record. False after an error.
    bool finish(AssemblyContext& context, ActionListEnd end = ActionListEnd::Terminated);
    const std::vector<uint8_t>& bytes() const;

private:
    struct Builder;
    std::unique_ptr<Builder> m_builder;
};

// A block of action lines whose finished list (with its end record) is stored into `target`
// when the block ends: a button's condition or release actions, a clip event's actions.
class ActionLinesBlock final : public Block {
public:
    ActionLinesBlock(std::string_view name, std::vector<uint8_t>& target) : m_name(name), m_target(target) {}
    std::string_view name() const override { return m_name; }
    LineResult handleLine(AssemblyContext& context, const Statement& statement) override {
        return m_actions.handleLine(context, statement);
    }
    bool end(AssemblyContext& context) override {
        if (!m_actions.finish(context)) {
            return false;
        }
        m_target = m_actions.bytes();
        return true;
    }

private:
    std::string_view m_name;
    std::vector<uint8_t>& m_target;
    ActionListAssembler m_actions;
};

} // namespace vexel::assembler
