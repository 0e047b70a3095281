// EditTextDrawer: draws edit-text instances for the FrameRenderer (see character_drawer.h):
// the field of the instance (editTextFieldOf) through TextFieldDrawer, with the caret while it
// is in the visible half of its blink. The content stamp follows the field's change stamp and
// the blink phase, so the edges are rebuilt exactly when the field or its caret changes.
#pragma once

#include <functional>

#include "display/character_drawer.h"

namespace vexel {

class EditTextDrawer final : public CharacterDrawer {
public:
    // `now` gives the host clock's time in milliseconds for the caret's blink; without one the
    // caret of a focused field shows steadily.
    explicit EditTextDrawer(std::function<double()> now = {}) : m_now(std::move(now)) {}

    uint64_t contentStamp(const Instance& instance, const CharacterEntry& character) const override;
    bool build(const Instance& instance, const CharacterEntry& character, const ShapeBuildParams& params,
               ShapeEdges& out) override;

private:
    bool caretShown(const class TextField& field) const;

    std::function<double()> m_now;
};

} // namespace vexel
