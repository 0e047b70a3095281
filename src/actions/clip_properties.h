// ClipProperties: the numbered clip properties of GET_PROPERTY / SET_PROPERTY ("_x" 0 ... "_ymouse"
// 21), also reached by name on a clip's object. Geometry, frames, alpha, name and path come from
// the instance; what belongs to the player (visibility, bounds, quality, focus rectangle, sound
// buffer, drag target, mouse, load progress) comes through ClipPropertyHost.
#pragma once

#include <array>
#include <string>

#include "actions/execution_context.h"
#include "base/rect.h"

namespace vexel {
class Instance;
}

namespace vexel::actions {

class ScriptRuntime;

// Quality codes: low 2 bits the quality (0 low, 1 medium, 2 high), bit 3 automatic, bit 4 best.
inline constexpr int kQualityLow = 0;
inline constexpr int kQualityMedium = 1;
inline constexpr int kQualityHigh = 2;
inline constexpr int kQualityAutoLow = 8;
inline constexpr int kQualityAutoMedium = 9;
inline constexpr int kQualityAutoHigh = 10;
inline constexpr int kQualityBest = 18;

// Player state behind the clip properties; the defaults keep everything in this object so the
// table works on its own (tests, tools).
class ClipPropertyHost {
public:
    virtual ~ClipPropertyHost() = default;

    virtual bool isVisible(const Instance& clip) const;
    virtual void setVisible(Instance& clip, bool visible);
    // Bounds in the parent's coordinates, twips (the default knows none: empty).
    virtual Rect boundsInParent(const Instance& clip) const;
    // 1-based count of completely loaded frames of a level's root clip.
    virtual int32_t framesLoaded(const Instance& root) const;
    virtual std::u16string url(const Instance& clip) const;
    virtual std::u16string dropTarget() const { return {}; }
    // The mouse in the clip's coordinates, pixels.
    virtual double mouseX(const Instance& clip) const {
        (void)clip;
        return 0;
    }
    virtual double mouseY(const Instance& clip) const {
        (void)clip;
        return 0;
    }
    virtual int quality() const { return m_quality; }
    virtual void setQuality(int code) { m_quality = code; }
    virtual bool focusRect() const { return m_focusRect; }
    virtual void setFocusRect(bool on) { m_focusRect = on; }
    virtual int soundBufferSeconds() const { return m_soundBuffer; }
    virtual void setSoundBufferSeconds(int seconds) { m_soundBuffer = seconds; }

private:
    int m_quality = kQualityHigh;
    bool m_focusRect = true;
    int m_soundBuffer = 5;
};

class ClipProperties final : public ClipPropertyAccess {
public:
    static constexpr int kCount = 22;
    static constexpr std::array<std::string_view, kCount> kNames = {
        "_x",          "_y",     "_xscale",      "_yscale",    "_currentframe", "_totalframes",  "_alpha",
        "_visible",    "_width", "_height",      "_rotation",  "_target",       "_framesloaded", "_name",
        "_droptarget", "_url",   "_highquality", "_focusrect", "_soundbuftime", "_quality",      "_xmouse",
        "_ymouse",
    };

    // A null host uses a private default one.
    ClipProperties(ScriptRuntime& runtime, ClipPropertyHost* host = nullptr);

    int indexOf(const ScriptName* name, NameCase nameCase) const override;
    ScriptValue get(ExecutionContext& context, Instance& clip, int index) override;
    bool set(ExecutionContext& context, Instance& clip, int index, ScriptValue value) override;

    // A quality name ("LOW" ... "BEST", any ASCII case) as its code, or -1.
    static int qualityCode(std::u16string_view name);

private:
    ScriptRuntime& m_runtime;
    ClipPropertyHost m_defaultHost;
    ClipPropertyHost* m_host;
    std::array<ScriptName*, kCount> m_names{};
};

} // namespace vexel::actions
