// The clip property table.
#include "actions/clip_properties.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "actions/conversions.h"
#include "script/number_text.h"
#include "actions/script_runtime.h"
#include "actions/script_string.h"
#include "actions/target_path.h"
#include "base/fixed_point.h"
#include "display/instance.h"
#include "display/timeline.h"
#include "movie/movie.h"

namespace vexel::actions {
namespace {

// Instance flag bit the default host keeps visibility in (a bit of the scripts' range).
constexpr uint32_t kFlagHiddenByScript = 0x20000000;
// The 16.16 column length is capped before it is multiplied by 100.
constexpr int64_t kMaxScaleLength = 21474836;
// Angles are kept in degrees; dividing by this turns them into radians for cos and sin.
constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

// The order matches kNames and the property numbers, so each enumerator is its name's index: _x is
// 0 and _ymouse is 21.
enum Index {
    kX,
    kY,
    kXScale,
    kYScale,
    kCurrentFrame,
    kTotalFrames,
    kAlpha,
    kVisible,
    kWidth,
    kHeight,
    kRotation,
    kTarget,
    kFramesLoaded,
    kName,
    kDropTarget,
    kUrl,
    kHighQuality,
    kFocusRect,
    kSoundBufTime,
    kQuality,
    kXMouse,
    kYMouse,
};

struct QualityName {
    std::u16string_view name;
    int code;
};
// qualityCode matches against these after upper-casing its input; the codes follow the header's
// bit layout, for example AUTOHIGH 10 is automatic (8) plus high (2).
constexpr QualityName kQualityNames[] = {
    {u"LOW", kQualityLow},         {u"MEDIUM", kQualityMedium},         {u"HIGH", kQualityHigh},
    {u"AUTOLOW", kQualityAutoLow}, {u"AUTOMEDIUM", kQualityAutoMedium}, {u"AUTOHIGH", kQualityAutoHigh},
    {u"BEST", kQualityBest},
};

// Rebuilds the matrix from scales in percent and the angles of the two axes in degrees.
Matrix matrixFrom(const Matrix& old, double xScale, double yScale, double xAngle, double yAngle) {
    // Example: xScale 100 with xAngle 0 gives a = 1, b = 0; yScale 200 with yAngle 90 gives c =
    // -2, d about 0. The translation is kept from the old matrix.
    const double xRadians = xAngle / kDegreesPerRadian;
    const double yRadians = yAngle / kDegreesPerRadian;
    const double a = xScale / 100.0 * std::cos(xRadians);
    const double b = xScale / 100.0 * std::sin(xRadians);
    const double c = -yScale / 100.0 * std::sin(yRadians);
    const double d = yScale / 100.0 * std::cos(yRadians);
    return Matrix::fromFixed(doubleToFixed16(a), doubleToFixed16(b), doubleToFixed16(c), doubleToFixed16(d),
                             old.tx, old.ty);
}

// Length of a matrix column in 16.16, capped.
int64_t columnLength(double first, double second) {
    // The cap keeps length * 100 inside the signed 32-bit range (21474836 * 100 = 2147483600), so
    // the reported scale tops out just under 32768 percent.
    const double length = std::sqrt(first * first + second * second) * 65536.0;
    return length >= double(kMaxScaleLength) ? kMaxScaleLength : static_cast<int64_t>(length);
}

// fmod keeps the sign, then one shift brings the value into -180 to 180: 370 gives 10, 190 gives
// -170, and -190 gives 170.
double normalizedDegrees(double degrees) {
    double reduced = std::fmod(degrees, 360.0);
    if (reduced > 180.0) {
        reduced -= 360.0;
    } else if (reduced < -180.0) {
        reduced += 360.0;
    }
    return reduced;
}

bool isLevelRoot(const Instance& clip) {
    // True only for a clip whose parent has no parent, the root of a level; only such clips ask
    // the host for loaded frames.
    return clip.parent() != nullptr && clip.parent()->parent() == nullptr;
}

void applyMatrix(Instance& clip, const Matrix& matrix) {
    // Every script-driven matrix change also marks the instance as script-controlled.
    clip.setMatrix(matrix);
    clip.setFlag(Instance::kFlagScriptControlled);
}

} // namespace

bool ClipPropertyHost::isVisible(const Instance& clip) const {
    return !clip.hasFlag(kFlagHiddenByScript);
}

void ClipPropertyHost::setVisible(Instance& clip, bool visible) {
    // The instance is marked dirty only when visibility really changes.
    if (visible != isVisible(clip)) {
        if (visible) {
            clip.clearFlag(kFlagHiddenByScript);
        } else {
            clip.setFlag(kFlagHiddenByScript);
        }
        clip.markDirty();
    }
}

Rect ClipPropertyHost::boundsInParent(const Instance& clip) const {
    (void)clip;
    // The default host knows no bounds, so with it _width and _height read as 0 and cannot be set.
    return Rect{};
}

int32_t ClipPropertyHost::framesLoaded(const Instance& root) const {
    return root.timeline() != nullptr ? root.timeline()->frameCount() : 0;
}

std::u16string ClipPropertyHost::url(const Instance& clip) const {
    const Timeline* timeline = clip.timeline();
    return timeline != nullptr ? utf8ToUtf16(timeline->movie().url().text) : std::u16string();
}

ClipProperties::ClipProperties(ScriptRuntime& runtime, ClipPropertyHost* host)
    : m_runtime(runtime), m_host(host != nullptr ? host : &m_defaultHost) {
    for (int i = 0; i < kCount; ++i) {
        m_names[static_cast<size_t>(i)] = runtime.internAscii(kNames[static_cast<size_t>(i)]);
    }
}

int ClipProperties::indexOf(const ScriptName* name, NameCase nameCase) const {
    // Every property name starts with an underscore, so other names are refused before the scan.
    if (name == nullptr || name->text().empty() || name->text()[0] != u'_') {
        return -1;
    }
    for (int i = 0; i < kCount; ++i) {
        const ScriptName* known = m_names[static_cast<size_t>(i)];
        if (known != nullptr && known->matches(name, nameCase)) {
            return i;
        }
    }
    return -1;
}

int ClipProperties::qualityCode(std::u16string_view name) {
    for (const QualityName& quality : kQualityNames) {
        if (quality.name.size() != name.size()) {
            continue;
        }
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            // Only ASCII a to z are upper-cased, so "autoHigh" matches AUTOHIGH; a name of a
            // different length is skipped at once.
            const char16_t c =
                name[i] >= u'a' && name[i] <= u'z' ? static_cast<char16_t>(name[i] - 32) : name[i];
            same = c == quality.name[i];
        }
        if (same) {
            return quality.code;
        }
    }
    return -1;
}

ScriptValue ClipProperties::get(ExecutionContext& context, Instance& clip, int index) {
    const Matrix& matrix = clip.matrix();
    const Timeline* timeline = clip.timeline();
    switch (index) {
    case kX:
        // Translation is held in twips, 20 to a pixel: tx 300 reads as 15.
        return m_runtime.makeNumber(matrix.tx / 20.0);
    case kY:
        return m_runtime.makeNumber(matrix.ty / 20.0);
    case kXScale:
    case kYScale:
        // Version 4 mode reads the scale from the matrix column's length; for example a column
        // (0.6, 0.8) is 65536 in 16.16 and reads as 100.
        if (context.version4Mode) {
            const int64_t length = index == kXScale ? columnLength(matrix.a(), matrix.b())
                                                    : columnLength(matrix.c(), matrix.d());
            return m_runtime.makeNumber(static_cast<double>(length * 100) / 65536.0);
        }
        return m_runtime.makeNumber(index == kXScale ? clip.xScale() : clip.yScale());
    case kCurrentFrame:
        // Timelines count frames from 0 and scripts count them from 1.
        return timeline != nullptr ? m_runtime.makeNumber(timeline->currentFrame() + 1.0)
                                   : ScriptValue::undefined();
    case kTotalFrames:
        return timeline != nullptr ? m_runtime.makeNumber(timeline->frameCount()) : ScriptValue::undefined();
    case kAlpha:
        // The multiplier is 256 for full opacity, so 256 reads as 100 and 128 as 50.
        return m_runtime.makeNumber(clip.colorTransform().alphaMultiplier * 100.0 / 256.0);
    case kVisible:
        return ScriptValue::boolean(m_host->isVisible(clip));
    case kWidth:
    case kHeight: {
        const Rect bounds = m_host->boundsInParent(clip);
        const int64_t twips =
            index == kWidth ? int64_t(bounds.xmax) - bounds.xmin : int64_t(bounds.ymax) - bounds.ymin;
        // Empty or inverted bounds read as 0 rather than as a negative size.
        return m_runtime.makeNumber(twips > 0 ? twips / 20.0 : 0.0);
    }
    case kRotation:
        return m_runtime.makeNumber(normalizedDegrees(clip.rotation()));
    case kTarget:
        return m_runtime.makeString(targetPath(clip, PathForm::Slash));
    case kFramesLoaded:
        if (timeline == nullptr) {
            return ScriptValue::undefined();
        }
        // A level root reports what the host says has loaded, never more than its frame count; any
        // other clip reports all its frames.
        return m_runtime.makeNumber(isLevelRoot(clip)
                                        ? std::min(m_host->framesLoaded(clip), timeline->frameCount())
                                        : timeline->frameCount());
    case kName:
        // An unnamed clip gives the known empty name rather than interning an empty text.
        return clip.name().empty() ? ScriptValue::fromName(m_runtime.known().empty)
                                   : ScriptValue::fromName(m_runtime.intern(utf8ToUtf16(clip.name())));
    case kDropTarget:
        return timeline != nullptr ? m_runtime.makeString(m_host->dropTarget()) : ScriptValue::undefined();
    case kUrl:
        return m_runtime.makeString(m_host->url(clip));
    case kHighQuality: {
        const int quality = m_host->quality();
        // Best (bit 4) gives 2, low quality bits of 0 give 0, anything else 1: AUTOLOW 8 gives 0
        // and AUTOHIGH 10 gives 1.
        return ScriptValue::integer((quality & 16) ? 2 : (quality & 3) == kQualityLow ? 0 : 1);
    }
    case kFocusRect:
        return ScriptValue::integer(m_host->focusRect() ? 1 : 0);
    case kSoundBufTime:
        return ScriptValue::integer(m_host->soundBufferSeconds());
    case kQuality: {
        const int quality = m_host->quality();
        // The automatic bit is dropped: AUTOMEDIUM 9 reads as MEDIUM.
        const char* name = (quality & 16)       ? "BEST"
                           : (quality & 3) == 0 ? "LOW"
                           : (quality & 3) == 1 ? "MEDIUM"
                                                : "HIGH";
        return m_runtime.makeAsciiString(name);
    }
    case kXMouse:
        return m_runtime.makeNumber(m_host->mouseX(clip));
    case kYMouse:
        return m_runtime.makeNumber(m_host->mouseY(clip));
    default:
        return ScriptValue::undefined();
    }
}

bool ClipProperties::set(ExecutionContext& context, Instance& clip, int index, ScriptValue value) {
    if (index < 0 || index >= kCount) {
        return false;
    }
    // _name and _quality take text, so no number conversion is done for them; every other index,
    // read-only ones included, converts first, which for an object can call its valueOf.
    const double number = index == kName || index == kQuality ? 0.0 : toNumber(context, value);
    const bool isNaN = std::isnan(number);
    Matrix matrix = clip.matrix();
    switch (index) {
    case kX:
    case kY: {
        // NaN counts as 0; whole twips, saturated.
        const int32_t twips = script::saturatingInt32((isNaN ? 0.0 : number) * 20.0);
        (index == kX ? matrix.tx : matrix.ty) = twips;
        applyMatrix(clip, matrix);
        return true;
    }
    case kXScale:
    case kYScale: {
        if (isNaN) {
            return false;
        }
        if (context.version4Mode) {
            // Rescale the column, keeping its angle.
            const double first = index == kXScale ? matrix.a() : matrix.c();
            const double second = index == kXScale ? matrix.b() : matrix.d();
            const double length = std::sqrt(first * first + second * second);
            const double scale = number / 100.0;
            double newFirst = index == kXScale ? scale : 0.0;
            double newSecond = index == kXScale ? 0.0 : scale;
            // Example: column (0.6, 0.8) set to 200 becomes (1.2, 1.6); a zero column has no
            // angle, so the scale goes onto its own axis, (s, 0) for _xscale and (0, s) for
            // _yscale.
            if (length > 0) {
                newFirst = first / length * scale;
                newSecond = second / length * scale;
            }
            Matrix fixed = matrix.toFixed();
            (index == kXScale ? fixed.fixedA : fixed.fixedC) = doubleToFixed16(newFirst);
            (index == kXScale ? fixed.fixedB : fixed.fixedD) = doubleToFixed16(newSecond);
            applyMatrix(clip, fixed);
            return true;
        }
        // Outside version 4 mode the stored scales and axis angles are rebuilt into a new matrix,
        // so the angle between the axes survives a scale change.
        const double xScale = index == kXScale ? number : clip.xScale();
        const double yScale = index == kYScale ? number : clip.yScale();
        applyMatrix(clip, matrixFrom(matrix, xScale, yScale, clip.xAxisAngle(), clip.yAxisAngle()));
        return true;
    }
    case kAlpha: {
        // Percent to the 256-based multiplier: 100 gives 256, while 20000 gives 51200 and is
        // clamped to 32767.
        const int32_t multiplier = script::saturatingInt32((isNaN ? 0.0 : number) * 2.56);
        ColorTransform transform = clip.colorTransform();
        transform.alphaMultiplier = static_cast<int16_t>(std::clamp(multiplier, -32768, 32767));
        transform.flags |= ColorTransform::kHasMultipliers;
        clip.setColorTransform(transform);
        clip.setFlag(Instance::kFlagScriptControlled);
        return true;
    }
    case kVisible:
        if (isNaN) {
            return false;
        }
        m_host->setVisible(clip, number != 0);
        return true;
    case kWidth:
    case kHeight: {
        if (isNaN || number < 0) {
            return false;
        }
        const Rect bounds = m_host->boundsInParent(clip);
        const double current =
            (index == kWidth ? double(bounds.xmax) - bounds.xmin : double(bounds.ymax) - bounds.ymin) / 20.0;
        if (current <= 0) {
            return false;
        }
        // Example: a clip 100 pixels wide set to 50 gets factor 0.5, which halves its x scale
        // while the y scale stays.
        const double factor = number / current;
        const double xScale = index == kWidth ? clip.xScale() * factor : clip.xScale();
        const double yScale = index == kHeight ? clip.yScale() * factor : clip.yScale();
        applyMatrix(clip, matrixFrom(matrix, xScale, yScale, clip.xAxisAngle(), clip.yAxisAngle()));
        return true;
    }
    case kRotation: {
        if (isNaN) {
            return false;
        }
        const double rotation = normalizedDegrees(number);
        // Both axes turn by the same amount, so the angle between them is kept: x axis at 30 and y
        // axis at 120, set to 45, turn by 15 and put the y axis at 135.
        const double turn = rotation - clip.xAxisAngle();
        applyMatrix(clip,
                    matrixFrom(matrix, clip.xScale(), clip.yScale(), rotation, clip.yAxisAngle() + turn));
        return true;
    }
    case kName: {
        // Null is refused; other values, undefined included, go through toName.
        if (value.isNull()) {
            return false;
        }
        ScriptName* name = toName(context, value);
        if (name == nullptr) {
            return false;
        }
        clip.setName(utf16ToUtf8(name->text()));
        return true;
    }
    case kHighQuality:
        if (isNaN) {
            return false;
        }
        // Above 1.5 gives best, exactly 0 gives low, anything else high, including 1.5 itself and
        // negative numbers.
        m_host->setQuality(number > 1.5 ? kQualityBest : number == 0 ? kQualityLow : kQualityHigh);
        return true;
    case kFocusRect:
        if (isNaN) {
            return false;
        }
        m_host->setFocusRect(number != 0);
        return true;
    case kSoundBufTime:
        if (isNaN) {
            return false;
        }
        // Saturated to the 32-bit range; no lower bound is applied here.
        m_host->setSoundBufferSeconds(script::saturatingInt32(number));
        return true;
    case kQuality: {
        // An unknown name leaves the quality unchanged and reports failure.
        const int code = qualityCode(toText(context, value));
        if (code < 0) {
            return false;
        }
        m_host->setQuality(code);
        return true;
    }
    default:
        return false; // read-only
    }
}

} // namespace vexel::actions
