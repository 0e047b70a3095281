// Finding the font file for a movie's font name, and the process-wide cache of device fonts.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <utility>

#if defined(VEXEL_HAVE_FONTCONFIG)
#include <fontconfig/fontconfig.h>
#endif

#include "render/device_font.h"

namespace vexel {

namespace {

std::string lowerCase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

bool isReadableFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

constexpr std::string_view kDejaVuDirectory = "/usr/share/fonts/truetype/dejavu/";

// DejaVu file names by family class and style (plain, bold, italic, bold italic).
std::string dejaVuFile(FontFamilyClass family, uint8_t style) {
    static constexpr std::array<std::array<std::string_view, 4>, 3> kFiles = {{
        {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"},
        {"DejaVuSerif.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSerif-Italic.ttf", "DejaVuSerif-BoldItalic.ttf"},
        {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf", "DejaVuSansMono-Oblique.ttf",
         "DejaVuSansMono-BoldOblique.ttf"},
    }};
    const auto& files = kFiles[static_cast<size_t>(family)];
    const size_t index = style & (GlyphSource::kBold | GlyphSource::kItalic);
    std::string styled = std::string(kDejaVuDirectory) + std::string(files[index]);
    if (isReadableFile(styled)) {
        return styled;
    }
    // fonts-dejavu-core has every style; a partial install may still have the plain face.
    std::string plain = std::string(kDejaVuDirectory) + std::string(files[0]);
    return isReadableFile(plain) ? plain : std::string();
}

#if defined(VEXEL_HAVE_FONTCONFIG)
FcConfig* g_fontconfig = nullptr;

// The configuration is loaded once and kept for the life of the process; at exit it is
// destroyed and fontconfig's own caches freed, so leak checkers see nothing left behind.
FcConfig* loadedFontconfig() {
    static FcConfig* config = [] {
        g_fontconfig = FcInitLoadConfigAndFonts();
        if (g_fontconfig != nullptr) {
            std::atexit([] {
                FcConfigDestroy(g_fontconfig);
                g_fontconfig = nullptr;
                FcFini();
            });
        }
        return g_fontconfig;
    }();
    return config;
}

// Asks fontconfig for the best installed match of a family name and style.
std::string fontconfigMatch(std::string_view family, uint8_t style) {
    FcConfig* config = loadedFontconfig();
    if (config == nullptr) {
        return {};
    }
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) {
        return {};
    }
    const std::string familyName(family);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(familyName.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, (style & GlyphSource::kBold) != 0 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, (style & GlyphSource::kItalic) != 0 ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    std::string path;
    if (match != nullptr) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
            path = reinterpret_cast<const char*>(file);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return isReadableFile(path) ? path : std::string();
}
#endif

std::string_view genericFamilyName(FontFamilyClass family) {
    switch (family) {
    case FontFamilyClass::Serif:
        return "serif";
    case FontFamilyClass::Monospace:
        return "monospace";
    case FontFamilyClass::Sans:
        break;
    }
    return "sans-serif";
}

} // namespace

std::optional<FontFamilyClass> familyClassForName(std::string_view name) {
    const std::string lower = lowerCase(name);
    static constexpr std::array<std::pair<std::string_view, FontFamilyClass>, 24> kNames = {{
        {"_sans", FontFamilyClass::Sans},
        {"_serif", FontFamilyClass::Serif},
        {"_typewriter", FontFamilyClass::Monospace},
        {"sans", FontFamilyClass::Sans},
        {"sans-serif", FontFamilyClass::Sans},
        {"serif", FontFamilyClass::Serif},
        {"monospace", FontFamilyClass::Monospace},
        {"arial", FontFamilyClass::Sans},
        {"helvetica", FontFamilyClass::Sans},
        {"verdana", FontFamilyClass::Sans},
        {"tahoma", FontFamilyClass::Sans},
        {"trebuchet ms", FontFamilyClass::Sans},
        {"ms sans serif", FontFamilyClass::Sans},
        {"dejavu sans", FontFamilyClass::Sans},
        {"times", FontFamilyClass::Serif},
        {"times new roman", FontFamilyClass::Serif},
        {"times roman", FontFamilyClass::Serif},
        {"georgia", FontFamilyClass::Serif},
        {"ms serif", FontFamilyClass::Serif},
        {"dejavu serif", FontFamilyClass::Serif},
        {"courier", FontFamilyClass::Monospace},
        {"courier new", FontFamilyClass::Monospace},
        {"lucida console", FontFamilyClass::Monospace},
        {"dejavu sans mono", FontFamilyClass::Monospace},
    }};
    for (const auto& [known, family] : kNames) {
        if (lower == known) {
            return family;
        }
    }
    return std::nullopt;
}

std::string deviceFontPath(std::string_view name, uint8_t style) {
    const std::optional<FontFamilyClass> family = familyClassForName(name);
#if defined(VEXEL_HAVE_FONTCONFIG)
    // Names of the player's own families ask for the generic family; other names are asked as
    // they are, so fontconfig can pick an installed metric-compatible substitute.
    const bool ownName = !name.empty() && name.front() == '_';
    std::string path = fontconfigMatch(family && ownName ? genericFamilyName(*family) : name, style);
    if (!path.empty()) {
        return path;
    }
#else
    (void)genericFamilyName;
#endif
    return dejaVuFile(family.value_or(FontFamilyClass::Sans), style);
}

std::shared_ptr<const DeviceFont> deviceFontFor(std::string_view name, uint8_t style) {
    style &= GlyphSource::kBold | GlyphSource::kItalic;
    const std::string path = deviceFontPath(name, style);
    if (path.empty()) {
        return nullptr;
    }
    static std::mutex mutex;
    // Fonts stay loaded for the life of the process: a handful of files at most.
    static std::map<std::pair<std::string, uint8_t>, std::shared_ptr<const DeviceFont>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto& slot = cache[{path, style}];
    if (!slot) {
        slot = DeviceFont::open(path, {}, style);
    }
    return slot;
}

} // namespace vexel
