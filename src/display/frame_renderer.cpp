// Walking the display list back to front into the rasterizer.
#include "display/frame_renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "display/character_drawer.h"
#include "display/display_list.h"
#include "display/edit_text_drawer.h"
#include "display/instance.h"
#include "movie/character_dictionary.h"
#include "movie/character_entry.h"
#include "movie/movie.h"
#include "movie/movie_definitions.h"
#include "render/bitmap_decoder.h"
#include "render/color_transform_apply.h"
#include "render/edge_list.h"
#include "render/shape_edges.h"
#include "render/shape_parser.h"
#include "render/static_text.h"
#include "render/stroker.h"

namespace vexel {

namespace {

constexpr double kTwipsPerPixel = 20.0;

int32_t saturateToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double rounded = std::nearbyint(value);
    if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(rounded);
}

int16_t saturateToInt16(int32_t value) {
    return static_cast<int16_t>(
        std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// The transform of a parent applied after the child's: multipliers multiply (8.8) and the
// child's addend is scaled by the parent's multiplier before the parent's addend is added.
// Results are clamped to 0..255 once, when the combined transform is applied to a colour.
ColorTransform concatColorTransforms(const ColorTransform& parent, const ColorTransform& child) {
    if (child.isIdentity()) {
        return parent;
    }
    if (parent.isIdentity()) {
        return child;
    }
    auto multiply = [](int16_t outer, int16_t inner) {
        return saturateToInt16((static_cast<int32_t>(outer) * inner) >> 8);
    };
    auto add = [](int16_t outerMultiplier, int16_t outerAddend, int16_t innerAddend) {
        return saturateToInt16(((static_cast<int32_t>(outerMultiplier) * innerAddend) >> 8) + outerAddend);
    };
    ColorTransform result;
    result.redMultiplier = multiply(parent.redMultiplier, child.redMultiplier);
    result.greenMultiplier = multiply(parent.greenMultiplier, child.greenMultiplier);
    result.blueMultiplier = multiply(parent.blueMultiplier, child.blueMultiplier);
    result.alphaMultiplier = multiply(parent.alphaMultiplier, child.alphaMultiplier);
    result.redAddend = add(parent.redMultiplier, parent.redAddend, child.redAddend);
    result.greenAddend = add(parent.greenMultiplier, parent.greenAddend, child.greenAddend);
    result.blueAddend = add(parent.blueMultiplier, parent.blueAddend, child.blueAddend);
    result.alphaAddend = add(parent.alphaMultiplier, parent.alphaAddend, child.alphaAddend);
    result.flags = result.isIdentity() ? 0 : ColorTransform::kHasMultipliers | ColorTransform::kHasAddends;
    return result;
}

// Imported characters draw as the character they stand for.
const CharacterEntry* drawnCharacter(const Instance& instance) {
    CharacterEntry* character = instance.character();
    if (character != nullptr && character->kind == CharacterKind::Imported) {
        character = CharacterDictionary::resolveImports(character);
    }
    return character;
}

bool isShapeLike(const CharacterEntry* character) {
    return character != nullptr &&
           (character->kind == CharacterKind::Shape || character->kind == CharacterKind::MorphShape);
}

// Bitmap fills find their bitmaps in the dictionary of the movie that defines the shape.
class DictionaryBitmaps final : public BitmapSource {
public:
    explicit DictionaryBitmaps(const Movie* movie) : m_movie(movie) {}
    const CharacterEntry* findBitmap(uint16_t id) override {
        return m_movie != nullptr
                   ? m_movie->definitions().dictionary().lookupCharacter(id, CharacterKind::Bitmap)
                   : nullptr;
    }
    bool makeReady(const CharacterEntry& bitmap) override { return decodeBitmapCharacter(bitmap) != nullptr; }

private:
    const Movie* m_movie;
};

// Static text draws the glyph outlines of its records through the shape machinery.
class StaticTextDrawer final : public CharacterDrawer {
public:
    bool build(const Instance&, const CharacterEntry& character, const ShapeBuildParams& params,
               ShapeEdges& out) override {
        return buildStaticTextEdges(character, params, out);
    }
};

} // namespace

// Twips to device sub-pixels in double precision, and the colour transform, of one instance.
struct FrameRenderer::Transform {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;
    // Float-mode matrices (bytecode movies) keep the device matrix in float mode.
    bool floatMode = false;
    ColorTransform color;

    Transform then(const Instance& instance) const {
        const Matrix& m = instance.matrix();
        const double ma = m.a(), mb = m.b(), mc = m.c(), md = m.d();
        Transform r;
        r.a = a * ma + c * mb;
        r.b = b * ma + d * mb;
        r.c = a * mc + c * md;
        r.d = b * mc + d * md;
        r.tx = a * m.tx + c * m.ty + tx;
        r.ty = b * m.tx + d * m.ty + ty;
        r.floatMode = floatMode || m.mode == Matrix::Mode::Float;
        r.color = concatColorTransforms(color, instance.colorTransform());
        return r;
    }

    Matrix deviceMatrix() const {
        if (floatMode) {
            return Matrix::fromFloat(a, b, c, d, saturateToInt32(tx), saturateToInt32(ty));
        }
        auto fixed = [](double v) { return saturateToInt32(v * 65536.0); };
        return Matrix::fromFixed(fixed(a), fixed(b), fixed(c), fixed(d), saturateToInt32(tx),
                                 saturateToInt32(ty));
    }
};

// The built edges of one instance with everything the build depended on.
struct FrameRenderer::InstanceCache {
    ShapeEdges edges;
    const CharacterEntry* character = nullptr;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    Matrix deviceMatrix;
    ColorTransform color;
    bool clipLayer = false;
    int32_t factor = 0;
    uint8_t rootVersion = 0;
    uint8_t format = 0;
    uint64_t stamp = 0;
    // A drawer's content stamp at the build (0 for shapes).
    uint64_t content = 0;

    bool matches(const CharacterEntry& c, const Matrix& m, const ColorTransform& t, bool clip, int32_t f,
                 uint8_t version, uint8_t targetFormat, uint64_t contentStamp) const {
        return character == &c && data == c.data.data() && dataSize == c.data.size() && deviceMatrix == m &&
               color == t && clipLayer == clip && factor == f && rootVersion == version &&
               format == targetFormat && content == contentStamp;
    }
};

// One mask of the frame: the edges of every shape under the mask instance, added to the
// rasterizer as one object. Each shape's edges point at a clip-mask style of its own, a member of
// the layer's group style, so the mask's area is the union of the shapes' areas (overlaps do not
// cancel); clip chains name the group style.
struct FrameRenderer::MaskLayer {
    EdgeList edges;
    FillStyle style;
    std::vector<std::unique_ptr<FillStyle>> members;
};

std::optional<RenderQuality> renderQualityFromName(std::string_view name) {
    auto equals = [name](std::string_view word) {
        return name.size() == word.size() &&
               std::equal(name.begin(), name.end(), word.begin(), [](char a, char b) {
                   return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
               });
    };
    if (equals("low")) {
        return RenderQuality::Low;
    }
    if (equals("medium")) {
        return RenderQuality::Medium;
    }
    if (equals("high")) {
        return RenderQuality::High;
    }
    if (equals("best")) {
        return RenderQuality::Best;
    }
    return std::nullopt;
}

FrameRenderer::FrameRenderer() {
    setDrawer(CharacterKind::StaticText, std::make_shared<StaticTextDrawer>());
    // Without a clock a focused field's caret shows steadily; a window host installs its own
    // drawer with the clock for the blink.
    setDrawer(CharacterKind::EditText, std::make_shared<EditTextDrawer>());
}

FrameRenderer::~FrameRenderer() = default;

void FrameRenderer::setWorkers(RenderWorkers* pool, int32_t maxWorkers) {
    m_rasterizer.setWorkers(pool, maxWorkers);
}

void FrameRenderer::setDrawer(CharacterKind kind, std::shared_ptr<CharacterDrawer> drawer) {
    if (drawer) {
        m_drawers[static_cast<uint8_t>(kind)] = std::move(drawer);
    } else {
        m_drawers.erase(static_cast<uint8_t>(kind));
    }
}

CharacterDrawer* FrameRenderer::drawerFor(CharacterKind kind) const {
    const auto found = m_drawers.find(static_cast<uint8_t>(kind));
    return found != m_drawers.end() ? found->second.get() : nullptr;
}

bool FrameRenderer::isDrawable(const CharacterEntry* character) const {
    return isShapeLike(character) || (character != nullptr && drawerFor(character->kind) != nullptr);
}

bool FrameRenderer::render(const DisplayList& displayList, const RasterTarget& target,
                           const FrameSettings& settings) {
    m_stats = Stats{};
    ++m_frameStamp;
    m_factor = factorFor(settings.quality);
    m_rootVersion = settings.rootVersion;
    m_format = static_cast<uint8_t>(target.format);

    std::optional<PixelRect> dirty;
    for (const PixelRect& rect : settings.dirty) {
        if (rect.left >= rect.right || rect.top >= rect.bottom) {
            continue;
        }
        if (!dirty) {
            dirty = rect;
        } else {
            dirty->left = std::min(dirty->left, rect.left);
            dirty->top = std::min(dirty->top, rect.top);
            dirty->right = std::max(dirty->right, rect.right);
            dirty->bottom = std::max(dirty->bottom, rect.bottom);
        }
    }
    if (!settings.dirty.empty() && !dirty) {
        return false;
    }

    const std::optional<Color> background = displayList.backgroundColor();
    RasterTarget frameTarget = target;
    frameTarget.backdrop = background ? TargetBackdrop::KeepPixels : TargetBackdrop::StartsTransparent;
    m_rasterizer.setMovieVersion(settings.rootVersion);
    m_rasterizer.setStageQuality(static_cast<uint8_t>(settings.quality), BitmapSmoothing::Allowed);
    m_rasterizer.setFillPreparer(&m_preparation);
    if (!m_rasterizer.setTarget(frameTarget, dirty ? &*dirty : nullptr, m_factor)) {
        return false;
    }
    if (background) {
        m_rasterizer.setBackground(*background);
    }

    // The stage mapping without scaling: the stage's top-left corner at the origin, 20 twips to
    // the pixel, times the anti-aliasing factor.
    Transform stage;
    const double scale = m_factor / kTwipsPerPixel;
    stage.a = scale;
    stage.d = scale;
    if (!settings.stageRect.isEmpty()) {
        stage.tx = -static_cast<double>(settings.stageRect.xmin) * scale;
        stage.ty = -static_cast<double>(settings.stageRect.ymin) * scale;
    }
    if (settings.stageTransform) {
        stage.a = settings.stageTransform->scaleX;
        stage.d = settings.stageTransform->scaleY;
        stage.tx = settings.stageTransform->translateX;
        stage.ty = settings.stageTransform->translateY;
    }
    std::vector<FillStyle*> chain;
    drawChildren(displayList.root(), stage, chain, 0);
    m_rasterizer.render();

    // The rasterizer has read the mask styles and blend tables: they can go.
    m_masks.clear();
    m_blendTables.clear();
    m_blendChain.clear();
    dropStaleCaches();
    return true;
}

void FrameRenderer::drawChildren(const Instance& parent, const Transform& transform,
                                 std::vector<FillStyle*>& chain, int depth) {
    struct ActiveMask {
        int32_t clipDepth;
        FillStyle* style;
    };
    const size_t inherited = chain.size();
    std::vector<ActiveMask> masks;
    for (const std::unique_ptr<Instance>& child : parent.children()) {
        // A mask limits its later siblings up to its clip depth.
        const auto expired = [&child](const ActiveMask& mask) { return mask.clipDepth < child->depth(); };
        if (std::any_of(masks.begin(), masks.end(), expired)) {
            masks.erase(std::remove_if(masks.begin(), masks.end(), expired), masks.end());
            chain.resize(inherited);
            for (const ActiveMask& mask : masks) {
                chain.push_back(mask.style);
            }
        }
        if (child->clipDepth() != 0) {
            FillStyle* style = addMask(*child, transform, depth + 1);
            masks.push_back(ActiveMask{child->clipDepth(), style});
            chain.push_back(style);
            continue;
        }
        drawInstance(*child, transform, chain, depth + 1);
    }
    chain.resize(inherited);
}

void FrameRenderer::drawInstance(const Instance& instance, const Transform& parentTransform,
                                 std::vector<FillStyle*>& chain, int depth) {
    if (depth > kMaxTreeDepth) {
        return;
    }
    Transform transform = parentTransform.then(instance);
    const bool blendGroup = beginBlendGroup(instance, transform);
    const CharacterEntry* character = drawnCharacter(instance);
    if (isDrawable(character)) {
        InstanceCache* cache = builtEdges(instance, *character, transform, false);
        if (cache != nullptr && !cache->edges.edges().empty() &&
            m_rasterizer.addObject(cache->edges.edges().head(), cache->edges.styleHead(), chain, m_blendChain)) {
            ++m_stats.objects;
        }
    }
    // Sprites, level clips and any other instance with children draw them above itself.
    if (!instance.children().empty()) {
        drawChildren(instance, transform, chain, depth);
    }
    if (blendGroup) {
        m_blendChain.pop_back();
    }
}

// An instance placed with a blend mode other than normal is drawn as a group: its shapes and
// children composite together first, the colour transform down to it is applied to that
// composite (so its content gets the transforms below it only), and the result combines with
// what lies below by the blend mode.
bool FrameRenderer::beginBlendGroup(const Instance& instance, Transform& transform) {
    const BlendMode mode = blendModeFromCode(instance.blendMode());
    if (mode == BlendMode::Normal) {
        return false;
    }
    BlendLevel level;
    level.group = ++m_blendGroups;
    level.mode = mode;
    if (!transform.color.isIdentity()) {
        m_blendTables.push_back(
            std::make_unique<ColorTransformTable>(transform.color, ColorTransformTable::Source::MayHaveAlpha));
        level.transform = m_blendTables.back().get();
        transform.color = ColorTransform::identity();
    }
    m_blendChain.push_back(level);
    return true;
}

FillStyle* FrameRenderer::addMask(const Instance& mask, const Transform& parentTransform, int depth) {
    auto layer = std::make_unique<MaskLayer>();
    layer->style.kind = FillKind::ClipMask;
    layer->style.hasTransparency = true;
    collectMaskEdges(mask, parentTransform, *layer, depth);
    // A mask without edges is never added: what it clips stays hidden.
    if (!layer->edges.empty() && !layer->members.empty() &&
        m_rasterizer.addObject(layer->edges.head(), layer->members.front().get())) {
        ++m_stats.objects;
    }
    FillStyle* style = &layer->style;
    m_masks.push_back(std::move(layer));
    return style;
}

void FrameRenderer::collectMaskEdges(const Instance& instance, const Transform& parentTransform,
                                     MaskLayer& layer, int depth) {
    if (depth > kMaxTreeDepth) {
        return;
    }
    // Colours do not matter in a mask; leaving them out keeps its edges when only colours change.
    Transform transform = parentTransform.then(instance);
    transform.color = ColorTransform::identity();
    const CharacterEntry* character = drawnCharacter(instance);
    if (isDrawable(character)) {
        if (InstanceCache* cache = builtEdges(instance, *character, transform, true)) {
            auto member = std::make_unique<FillStyle>();
            member->kind = FillKind::ClipMask;
            member->hasTransparency = true;
            member->maskGroup = &layer.style;
            if (!layer.members.empty()) {
                layer.members.back()->next = member.get();
            }
            FillStyle* memberStyle = member.get();
            layer.members.push_back(std::move(member));
            for (const EdgeRecord* edge = cache->edges.edges().head(); edge != nullptr; edge = edge->next) {
                EdgeRecord* copy = layer.edges.push();
                if (copy == nullptr) {
                    break;
                }
                EdgeRecord* next = copy->next;
                *copy = *edge;
                copy->next = next;
                copy->bucketLink = nullptr;
                copy->fill0 = edge->fill0 != nullptr ? memberStyle : nullptr;
                copy->fill1 = edge->fill1 != nullptr ? memberStyle : nullptr;
            }
        }
    }
    for (const std::unique_ptr<Instance>& child : instance.children()) {
        collectMaskEdges(*child, transform, layer, depth + 1);
    }
}

FrameRenderer::InstanceCache* FrameRenderer::builtEdges(const Instance& instance,
                                                        const CharacterEntry& character,
                                                        const Transform& transform, bool clipLayer) {
    std::unique_ptr<InstanceCache>& slot = m_cache[&instance];
    if (!slot) {
        slot = std::make_unique<InstanceCache>();
    }
    InstanceCache& cache = *slot;
    cache.stamp = m_frameStamp;
    const Matrix device = transform.deviceMatrix();
    const ColorTransform& color = transform.color;
    CharacterDrawer* drawer = isShapeLike(&character) ? nullptr : drawerFor(character.kind);
    const uint64_t content = drawer != nullptr ? drawer->contentStamp(instance, character) : 0;
    if (!cache.matches(character, device, color, clipLayer, m_factor, m_rootVersion, m_format, content)) {
        cache.edges.invalidate();
        cache.character = &character;
        cache.data = character.data.data();
        cache.dataSize = character.data.size();
        cache.deviceMatrix = device;
        cache.color = color;
        cache.clipLayer = clipLayer;
        cache.factor = m_factor;
        cache.rootVersion = m_rootVersion;
        cache.format = m_format;
        cache.content = content;
    }
    const uint16_t ratio = instance.ratio();
    const bool needsBuild = !cache.edges.isBuilt() || (character.kind == CharacterKind::MorphShape &&
                                                       cache.edges.builtRatio() != ratio);
    if (!needsBuild) {
        return &cache;
    }

    DictionaryBitmaps bitmaps(character.owner);
    ShapeBuildParams params;
    params.deviceMatrix = device;
    params.colorTransform = color;
    params.movieVersion = character.owner != nullptr ? character.owner->version() : m_rootVersion;
    params.rootVersion = m_rootVersion;
    params.clipLayer = clipLayer ? ClipLayer::Yes : ClipLayer::No;
    params.antialiasFactor = m_factor;
    params.bitmaps = &bitmaps;
    params.preparer = &m_preparation;
    LineStroker stroker(cache.edges.edges(), StrokerSettings::forShape(params));
    params.stroker = &stroker;
    ++m_stats.builds;
    if (drawer != nullptr) {
        const bool ok = drawer->build(instance, character, params, cache.edges);
        cache.edges.markBuilt(!ok);
        if (!ok) {
            ++m_stats.malformed;
        }
    } else if (!cache.edges.ensureBuilt(character, params, ratio)) {
        ++m_stats.malformed;
    }
    return &cache;
}

void FrameRenderer::dropStaleCaches() {
    std::erase_if(m_cache, [this](const auto& entry) { return entry.second->stamp != m_frameStamp; });
}

} // namespace vexel
